#include "tmo/routing/EngineHardwareAudioDestination.h"

#include "tmo/routing/EngineHardwareAudioDestinationNode.h"

namespace tmo::core {

EngineObjectNode* EngineHardwareAudioDestination::instantiateNode()
{
    auto* node = new EngineHardwareAudioDestinationNode(this, AudioDestinationNode::channelCountOf(this));
    node->listModelSources();
    return node;
}

} // namespace tmo::core
