/*
 * Makes a TrackAudioDestinationNode and lists its model sources before returning it.
 */
#include "tmo/core/TrackAudioDestination.h"

#include "tmo/core/TrackAudioDestinationNode.h"

namespace tmo::core {

EngineObjectNode* TrackAudioDestination::instantiateNode()
{
    auto* node = new TrackAudioDestinationNode(this);
    node->listModelSources();
    return node;
}

} // namespace tmo::core
