#include "tmo/core/OmniNoteSource.h"

#include "tmo/core/OmniNoteSourceNode.h"

namespace tmo::core {

EngineObjectNode* OmniNoteSource::instantiateNode()
{
    return new OmniNoteSourceNode(this);
}

} // namespace tmo::core
