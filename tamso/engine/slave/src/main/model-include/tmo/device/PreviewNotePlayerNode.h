#pragma once

// PreviewNotePlayerNode: plays the notes the user auditions on a track (a
// clicked key, a previewed note, raw MIDI); its outport 0 carries them into
// the track's device input.
//
// Every message appends one note event at time 0 (0 note-on, 1 note-off,
// 2 raw MIDI, 3-7 the note expressions transpose, amplitude, pan, timbre and
// pressure, clamped to their ranges). The events of one batch of messages are
// emitted in exactly one block; one block after the last message the node
// goes idle (no process function) until the next message.
//
// The values come from the user interface: a channel outside 0..15, a key
// outside 0..127 or raw MIDI whose status is no status byte or whose data
// bytes exceed 127 is dropped (the model side logs it).
//
// Made on the "Object Manager" thread; messages and the block on the audio
// thread.

#include <cstdint>

#include "engine/port/Outport.h"
#include "tmo/component/ComponentNode.h"

namespace engine {
struct Context;
}

namespace tmo::core {

class PreviewNotePlayerNode : public ComponentNode {
public:
    enum Message : uint32_t {
        START_NOTE_MESSAGE = 0,
        STOP_NOTE_MESSAGE = 1,
        SEND_MIDI_MESSAGE = 2,
        TRANSPOSE_MESSAGE = 3,
        AMPLITUDE_MESSAGE = 4,
        PAN_MESSAGE = 5,
        TIMBRE_MESSAGE = 6,
        PRESSURE_MESSAGE = 7,
    };
    static constexpr uint16_t INITIAL_EVENT_CAPACITY = 1024;

    // Throws engine::BadAllocation.
    explicit PreviewNotePlayerNode(EngineObject* player)
        : ComponentNode(player), output(engine::port_type::kNoteEvents, INITIAL_EVENT_CAPACITY)
    {
    }

    // Whether a message's values make an event (see the class note).
    static bool isPlayable(uint32_t messageId, int32_t first, int32_t second, int32_t third) noexcept;

    engine::Outport* getOutport(engine::uint port) override { return port == 0 ? &output : nullptr; }
    void processMessage(engine::uint messageId, const engine::Arguments* arguments) override;
    engine::ProcessableAndProcessFunc chooseProcessFunc(engine::ProcessableOptions* options) override;

    // Audio thread; allocates nothing.
    void process(const engine::Context* context);

    bool isIdle() const noexcept { return idle; }

protected:
    engine::EventOutport output;
    bool bufferConsumed = true;
    // Nothing to play until the first message.
    bool idle = true;
};

} // namespace tmo::core
