#include "tmo/core/MidiClockSlaveComponent.h"

#include "tmo/core/DirectMidiNoteSource.h"
#include "tmo/core/MidiClockSlaveComponentNode.h"
#include "tmo/core/NodeReactions.h"

namespace tmo::core {

EngineObjectNode* MidiClockSlaveComponent::instantiateNode()
{
    return new MidiClockSlaveComponentNode(this);
}

void MidiClockSlaveComponent::setSelectedEngineSource(DirectMidiNoteSource* target)
{
    MidiClockSlaveComponentBase::setSelectedEngineSource(target);
    reactions::Message message(*this, 0);
    if (!message.deliverable()) {
        return; // no node is made for a message that goes nowhere
    }
    DirectMidiNoteSource* source = getSelectedEngineSource();
    message.addPointer(source != nullptr ? source->createNode<EngineObjectNode>() : nullptr);
    message.send();
}

} // namespace tmo::core
