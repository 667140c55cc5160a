#pragma once

// MIDI clock and timecode as note events: what the clock master and the
// timecode node write into their outports for a MIDI destination to send.
// A short message is a MIDI-message event (its word status | data1 << 8 |
// data2 << 16, channel 0 for system messages); a SysEx message is a data
// event holding its byte count and up to 16 bytes. Events are stamped with
// the frame x 256; several at one frame keep their order.
// Audio thread; allocates nothing.

#include <cstdint>
#include <cstring>

#include "engine/event/EventBuffer.h"
#include "engine/event/Events.h"

namespace tmo::core::midiclock {

inline void appendMessage(engine::EventBufferBase& buffer, int32_t frame, uint8_t status, uint8_t data1 = 0,
                          uint8_t data2 = 0)
{
    engine::NoteEvent event{};
    event.time = frame * 256;
    event.type = engine::NoteEvent::midiMessage;
    event.noteId = int32_t(uint32_t(status) | uint32_t(data1) << 8 | uint32_t(data2) << 16);
    buffer.append(event);
}

// `size` at most 16.
inline void appendSysex(engine::EventBufferBase& buffer, int32_t frame, const uint8_t* bytes, int32_t size)
{
    engine::NoteEvent event{};
    event.time = frame * 256;
    event.type = engine::NoteEvent::dataEvent;
    auto* raw = reinterpret_cast<std::byte*>(&event);
    std::memcpy(raw + 28, &size, sizeof size);
    std::memcpy(raw + 32, bytes, std::size_t(size));
    buffer.append(event);
}

} // namespace tmo::core::midiclock
