#include "tmo/track/PermanentAutomationLane.h"

#include "tmo/sequencer/AutomationLaneNode.h"

namespace tmo::core {

EngineObjectNode* PermanentAutomationLane::instantiateNode()
{
    return new AutomationLaneNode(this);
}

} // namespace tmo::core
