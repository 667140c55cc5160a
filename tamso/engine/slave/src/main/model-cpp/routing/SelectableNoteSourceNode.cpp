/*
 * Holds the channel and recording delay of a note source on the engine side, seeded from the model
 * and then changed by messages. A channel change is also announced to the connected destination,
 * and a free function attaches a source node to the node that holds it.
 */
#include "tmo/routing/SelectableNoteSourceNode.h"

#include "engine/core/Arguments.h"
#include "tmo/routing/EngineDeviceMidiNoteDestinationNode.h"
#include "tmo/routing/SelectableNoteSource.h"

namespace tmo::core {

SelectableNoteSourceNode::SelectableNoteSourceNode(EngineObject* source) : NoteSourceNode(source)
{
    if (auto* model = dynamic_cast<SelectableNoteSource*>(source)) {
        midiChannel = model->getMidiChannel();
        recordingDelay = model->getAbsoluteDelayForRecordingCompensation();
    }
}

void SelectableNoteSourceNode::processMessage(engine::uint messageId, const engine::Arguments* arguments)
{
    if (arguments == nullptr || arguments->count < 1) {
        return;
    }
    if (messageId == MIDI_CHANNEL_MESSAGE) {
        setMidiChannel(arguments->getInt(0));
    } else if (messageId == RECORDING_DELAY_MESSAGE) {
        recordingDelay = arguments->getInt(0);
    }
}

void SelectableNoteSourceNode::setMidiChannel(int32_t channel) noexcept
{
    if (channel == midiChannel) {
        return;
    }
    if (connectedDestination != nullptr) {
        // The destination gets both the old and the new channel, so this must run before
        // midiChannel is overwritten.
        connectedDestination->markChannelChange(midiChannel, channel);
    }
    midiChannel = channel;
}

void adoptNoteSourcePart(EngineObjectNode* holder, EngineObjectNode* source, engine::Outport* outport)
{
    if (source == nullptr) {
        return;
    }
    source->partHolder = holder;
    if (auto* selectable = dynamic_cast<SelectableNoteSourceNode*>(source)) {
        selectable->setSourceOutport(outport);
    }
    // Runs last, so the process function is updated with the holder and the outport already in
    // place.
    source->updateProcessFunc();
}

} // namespace tmo::core
