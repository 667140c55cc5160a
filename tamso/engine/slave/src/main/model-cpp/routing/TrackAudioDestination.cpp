/*
 * Makes the node for a track's audio destination and lists the model's sources in it before
 * returning it.
 */
#include "tmo/routing/TrackAudioDestination.h"

#include "tmo/routing/TrackAudioDestinationNode.h"

namespace tmo::core {

EngineObjectNode* TrackAudioDestination::instantiateNode()
{
    auto* node = new TrackAudioDestinationNode(this);
    node->listModelSources();
    return node;
}

} // namespace tmo::core
