/*
 * Makes a new DirectMidiNoteSourceNode for each call, handing it the model object.
 */
#include "tmo/core/DirectMidiNoteSource.h"

#include "tmo/core/DirectMidiNoteSourceNode.h"

namespace tmo::core {

EngineObjectNode* DirectMidiNoteSource::instantiateNode()
{
    return new DirectMidiNoteSourceNode(this);
}

} // namespace tmo::core
