/*
 * Returns a new OmniNoteSourceNode bound to this model on each call.
 */
#include "tmo/routing/OmniNoteSource.h"

#include "tmo/routing/OmniNoteSourceNode.h"

namespace tmo::core {

EngineObjectNode* OmniNoteSource::instantiateNode()
{
    return new OmniNoteSourceNode(this);
}

} // namespace tmo::core
