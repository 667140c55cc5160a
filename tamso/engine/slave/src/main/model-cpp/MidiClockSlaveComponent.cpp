#include "tmo/core/MidiClockSlaveComponent.h"

#include "tmo/core/MidiClockSlaveComponentNode.h"

namespace tmo::core {

EngineObjectNode* MidiClockSlaveComponent::instantiateNode()
{
    return new MidiClockSlaveComponentNode(this);
}

} // namespace tmo::core
