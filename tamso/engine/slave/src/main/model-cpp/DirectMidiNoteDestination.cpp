/*
 * Makes a DirectMidiNoteDestinationNode and has it list its model sources before it is returned.
 */
#include "tmo/core/DirectMidiNoteDestination.h"

#include "tmo/core/DirectMidiNoteDestinationNode.h"

namespace tmo::core {

EngineObjectNode* DirectMidiNoteDestination::instantiateNode()
{
    auto* node = new DirectMidiNoteDestinationNode(this);
    node->listModelSources();
    return node;
}

} // namespace tmo::core
