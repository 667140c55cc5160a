#include "tmo/routing/DirectMidiNoteSource.h"

#include "tmo/routing/DirectMidiNoteSourceNode.h"

namespace tmo::core {

EngineObjectNode* DirectMidiNoteSource::instantiateNode()
{
    return new DirectMidiNoteSourceNode(this);
}

} // namespace tmo::core
