/*
 * Makes a plain AudioDestinationNode, not a class of its own, sized by the model's channel count
 * and with sources listed.
 */
#include "tmo/core/MonitoringRouterAudioDestination.h"

#include "tmo/core/AudioDestinationNode.h"

namespace tmo::core {

EngineObjectNode* MonitoringRouterAudioDestination::instantiateNode()
{
    auto* node = new AudioDestinationNode(this, AudioDestinationNode::channelCountOf(this));
    node->listModelSources();
    return node;
}

} // namespace tmo::core
