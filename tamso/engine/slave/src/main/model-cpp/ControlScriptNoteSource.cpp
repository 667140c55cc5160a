/*
 * Makes a new ControlScriptNoteSourceNode for each call, handing it the model object.
 */
#include "tmo/core/ControlScriptNoteSource.h"

#include "tmo/core/ControlScriptNoteSourceNode.h"

namespace tmo::core {

EngineObjectNode* ControlScriptNoteSource::instantiateNode()
{
    return new ControlScriptNoteSourceNode(this);
}

} // namespace tmo::core
