#include "tmo/routing/ControlScriptNoteSource.h"

#include "tmo/routing/ControlScriptNoteSourceNode.h"

namespace tmo::core {

EngineObjectNode* ControlScriptNoteSource::instantiateNode()
{
    return new ControlScriptNoteSourceNode(this);
}

} // namespace tmo::core
