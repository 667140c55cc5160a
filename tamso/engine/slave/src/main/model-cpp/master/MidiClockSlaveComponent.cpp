/*
 * Creates the node that follows incoming MIDI clock and tells it when another MIDI source is
 * selected.
 */
#include "tmo/master/MidiClockSlaveComponent.h"

#include "tmo/routing/DirectMidiNoteSource.h"
#include "tmo/master/MidiClockSlaveComponentNode.h"
#include "tmo/engine/NodeReactions.h"
#include "tmo/component/ProcessSettings.h"

namespace tmo::core {

EngineObjectNode* MidiClockSlaveComponent::instantiateNode()
{
    DirectMidiNoteSource* source = getSelectedEngineSource();
    EngineObjectNode* sourceNode = source != nullptr ? source->createNode<EngineObjectNode>() : nullptr;
    const double rate = engineSampleRate();
    auto* node = new MidiClockSlaveComponentNode(this, sourceNode, getOffsetInMilliseconds(), rate > 0 ? rate : 48000.0);
    // Runs after construction because the node finds its input queue while choosing its process
    // function.
    node->updateProcessFunc();
    return node;
}

void MidiClockSlaveComponent::setSelectedEngineSource(DirectMidiNoteSource* target)
{
    // The base setter goes first because the source to send is read back through the getter. With
    // no source a null pointer is still sent, so the node learns that it has none.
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
