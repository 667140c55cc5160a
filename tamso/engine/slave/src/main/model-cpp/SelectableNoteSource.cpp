/*
 * Makes a new SelectableNoteSourceNode for each call, handing it the model object.
 */
#include "tmo/core/SelectableNoteSource.h"

#include "tmo/core/SelectableNoteSourceNode.h"

namespace tmo::core {

EngineObjectNode* SelectableNoteSource::instantiateNode()
{
    return new SelectableNoteSourceNode(this);
}

} // namespace tmo::core
