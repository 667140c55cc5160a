/*
 * Makes a new MidiTimecodeComponentNode for each call, handing it the model object.
 */
#include "tmo/core/MidiTimecodeComponent.h"

#include "tmo/core/MidiTimecodeComponentNode.h"

namespace tmo::core {

EngineObjectNode* MidiTimecodeComponent::instantiateNode()
{
    return new MidiTimecodeComponentNode(this);
}

} // namespace tmo::core
