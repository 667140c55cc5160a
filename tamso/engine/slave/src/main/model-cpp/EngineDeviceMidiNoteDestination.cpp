/*
 * Makes an EngineDeviceMidiNoteDestinationNode and has it list its model sources before it is
 * handed to the caller.
 */
#include "tmo/core/EngineDeviceMidiNoteDestination.h"

#include "tmo/core/EngineDeviceMidiNoteDestinationNode.h"

namespace tmo::core {

EngineObjectNode* EngineDeviceMidiNoteDestination::instantiateNode()
{
    auto* node = new EngineDeviceMidiNoteDestinationNode(this);
    node->listModelSources();
    return node;
}

} // namespace tmo::core
