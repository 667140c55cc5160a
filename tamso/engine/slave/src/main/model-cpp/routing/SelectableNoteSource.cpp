/*
 * Makes the engine node for a selectable note source; the caller receives the new node.
 */
#include "tmo/routing/SelectableNoteSource.h"

#include "tmo/routing/SelectableNoteSourceNode.h"

namespace tmo::core {

EngineObjectNode* SelectableNoteSource::instantiateNode()
{
    return new SelectableNoteSourceNode(this);
}

} // namespace tmo::core
