#include "tmo/routing/DirectMidiNoteDestination.h"

#include "tmo/routing/DirectMidiNoteDestinationNode.h"

namespace tmo::core {

EngineObjectNode* DirectMidiNoteDestination::instantiateNode()
{
    auto* node = new DirectMidiNoteDestinationNode(this);
    node->listModelSources();
    return node;
}

} // namespace tmo::core
