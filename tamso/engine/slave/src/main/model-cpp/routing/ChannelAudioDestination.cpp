#include "tmo/routing/ChannelAudioDestination.h"

#include "tmo/routing/AudioDestinationNode.h"

namespace tmo::core {

EngineObjectNode* ChannelAudioDestination::instantiateNode()
{
    auto* node = new AudioDestinationNode(this, AudioDestinationNode::channelCountOf(this));
    node->listModelSources();
    return node;
}

} // namespace tmo::core
