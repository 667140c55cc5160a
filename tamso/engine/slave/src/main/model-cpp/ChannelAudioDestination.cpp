/*
 * Makes a plain AudioDestinationNode sized by the model's channel count, with its model sources
 * listed before it is returned.
 */
#include "tmo/core/ChannelAudioDestination.h"

#include "tmo/core/AudioDestinationNode.h"

namespace tmo::core {

EngineObjectNode* ChannelAudioDestination::instantiateNode()
{
    auto* node = new AudioDestinationNode(this, AudioDestinationNode::channelCountOf(this));
    node->listModelSources();
    return node;
}

} // namespace tmo::core
