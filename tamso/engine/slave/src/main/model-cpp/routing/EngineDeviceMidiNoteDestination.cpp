#include "tmo/routing/EngineDeviceMidiNoteDestination.h"

#include "tmo/routing/EngineDeviceMidiNoteDestinationNode.h"

namespace tmo::core {

EngineObjectNode* EngineDeviceMidiNoteDestination::instantiateNode()
{
    auto* node = new EngineDeviceMidiNoteDestinationNode(this);
    node->listModelSources();
    return node;
}

} // namespace tmo::core
