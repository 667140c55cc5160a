#include "tmo/core/EngineHardwareAudioDestination.h"

#include "tmo/core/EngineHardwareAudioDestinationNode.h"

namespace tmo::core {

EngineObjectNode* EngineHardwareAudioDestination::instantiateNode()
{
    return new EngineHardwareAudioDestinationNode(this);
}

} // namespace tmo::core
