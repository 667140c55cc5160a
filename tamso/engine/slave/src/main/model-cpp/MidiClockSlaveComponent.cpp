/*
 * Makes the clock slave's node around the node of its selected MIDI source, and sends the node a
 * new source when the selection changes.
 */
#include "tmo/core/MidiClockSlaveComponent.h"

#include "tmo/core/DirectMidiNoteSource.h"
#include "tmo/core/MidiClockSlaveComponentNode.h"
#include "tmo/core/NodeReactions.h"
#include "tmo/core/ProcessSettings.h"

namespace tmo::core {

EngineObjectNode* MidiClockSlaveComponent::instantiateNode()
{
    DirectMidiNoteSource* source = getSelectedEngineSource();
    EngineObjectNode* sourceNode = source != nullptr ? source->createNode<EngineObjectNode>() : nullptr;
    const double rate = engineSampleRate();
    // A rate of zero or below is replaced by 48000, so the node is never built with a rate that is
    // not positive.
    auto* node = new MidiClockSlaveComponentNode(this, sourceNode, getOffsetInMilliseconds(), rate > 0 ? rate : 48000.0);
    node->updateProcessFunc();
    return node;
}

void MidiClockSlaveComponent::setSelectedEngineSource(DirectMidiNoteSource* target)
{
    MidiClockSlaveComponentBase::setSelectedEngineSource(target);
    reactions::Message message(*this, 0);
    if (!message.deliverable()) {
        return; // no node is made for a message that goes nowhere
    }
    // The source is read back after the base setter stored it; a cleared selection sends a null
    // pointer.
    DirectMidiNoteSource* source = getSelectedEngineSource();
    message.addPointer(source != nullptr ? source->createNode<EngineObjectNode>() : nullptr);
    message.send();
}

} // namespace tmo::core
