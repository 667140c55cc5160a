/*
 * Makes a new MidiClockMasterComponentNode for each call, handing it the model object.
 */
#include "tmo/core/MidiClockMasterComponent.h"

#include "tmo/core/MidiClockMasterComponentNode.h"

namespace tmo::core {

EngineObjectNode* MidiClockMasterComponent::instantiateNode()
{
    return new MidiClockMasterComponentNode(this);
}

} // namespace tmo::core
