#include "tmo/core/DirectMidiNoteDestination.h"

#include "tmo/core/DirectMidiNoteDestinationNode.h"

namespace tmo::core {

EngineObjectNode* DirectMidiNoteDestination::instantiateNode()
{
    return new DirectMidiNoteDestinationNode(this);
}

} // namespace tmo::core
