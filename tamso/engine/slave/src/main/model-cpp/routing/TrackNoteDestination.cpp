/*
 * Makes the node for a track's note destination and lists the model's sources in it before
 * returning it.
 */
#include "tmo/routing/TrackNoteDestination.h"

#include "tmo/routing/NoteDestinationNode.h"

namespace tmo::core {

EngineObjectNode* TrackNoteDestination::instantiateNode()
{
    auto* node = new NoteDestinationNode(this);
    node->listModelSources();
    return node;
}

} // namespace tmo::core
