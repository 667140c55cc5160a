#pragma once

// SelectableNoteSourceNode: notes that a track or device offers to routing
// (a track's post-FX notes, with and without delay; a device's note output).
// It does no processing: its owner points it at the outport it exposes
// (`setSourceOutport`); without one it carries no notes.
//
// Messages: 0 the MIDI channel (-1 each note keeps its own; a change marks
// the connected device destination's dirty channels), 1 the recording delay.
//
// Made on the "Object Manager" thread; pointed and read on the audio thread.

#include <cstdint>

#include "tmo/routing/NoteSourceNode.h"

namespace tmo::core {

class EngineDeviceMidiNoteDestinationNode;

class SelectableNoteSourceNode : public NoteSourceNode {
public:
    enum Message : uint32_t { MIDI_CHANNEL_MESSAGE = 0, RECORDING_DELAY_MESSAGE = 1 };

    // Reads the model's channel and delay when it has a selectable note source.
    explicit SelectableNoteSourceNode(EngineObject* source);

    // `outport` null: no notes.
    void setSourceOutport(engine::Outport* outport) noexcept { noteOutport = outport; }
    void processMessage(engine::uint messageId, const engine::Arguments* arguments) override;
    int32_t getRecordingCompensationDelay(uint32_t callerDelay) const override { return recordingDelay; }

    // Audio thread. Nothing when unchanged; else marks the connected
    // destination and stores the channel.
    void setMidiChannel(int32_t channel) noexcept;

    int32_t midiChannel = -1;
    // The device destination that reads this source, set and cleared by it.
    EngineDeviceMidiNoteDestinationNode* connectedDestination = nullptr;
    int32_t recordingDelay = 0;
};

// Model thread. Makes `source` (null does nothing) a part of `holder`; a
// selectable source exposes `outport`. The holder deletes it with
// deleteHeldPart.
void adoptNoteSourcePart(EngineObjectNode* holder, EngineObjectNode* source, engine::Outport* outport);

} // namespace tmo::core
