/*
 * Builds an AudioDestinationNode with a channel count worked out from this model, and lists its
 * sources before returning it.
 */
#include "tmo/routing/MonitoringRouterAudioDestination.h"

#include "tmo/routing/AudioDestinationNode.h"

namespace tmo::core {

EngineObjectNode* MonitoringRouterAudioDestination::instantiateNode()
{
    auto* node = new AudioDestinationNode(this, AudioDestinationNode::channelCountOf(this));
    node->listModelSources();
    return node;
}

} // namespace tmo::core
