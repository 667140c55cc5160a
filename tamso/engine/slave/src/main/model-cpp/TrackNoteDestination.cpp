/*
 * Makes a general NoteDestinationNode for the track and lists its model sources first.
 */
#include "tmo/core/TrackNoteDestination.h"

#include "tmo/core/NoteDestinationNode.h"

namespace tmo::core {

EngineObjectNode* TrackNoteDestination::instantiateNode()
{
    auto* node = new NoteDestinationNode(this);
    node->listModelSources();
    return node;
}

} // namespace tmo::core
