#include "tmo/core/PermanentAutomationLane.h"

#include "tmo/core/AutomationLaneNode.h"

namespace tmo::core {

EngineObjectNode* PermanentAutomationLane::instantiateNode()
{
    return new AutomationLaneNode(this);
}

} // namespace tmo::core
