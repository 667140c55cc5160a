#pragma once
// engine::NoteState — which keys a note stream holds, per channel, for whoever must release them later (note
// destinations, the note sidechain, the selector's note filter).
//
// Held keys: a note-on sets the key, a note-off of a held key clears it. Marked keys follow the channel marks:
// whenever a held bit changes, the key's marked bit becomes the channel's mark bit. Nothing here sets the
// channel marks; owners that mark channels write `channelMarks` themselves.
//
// Events whose channel lies outside 0..15 or key outside 0..127 index nothing and are skipped: the note state
// is fed from outside data (keyboards, preview calls, MIDI), and a stray value must not write past the sets.
//
// Threads: the audio thread of its owner; no allocation except an output buffer's own growth.

#include "engine/event/ChannelKeyBits.h"
#include "engine/event/EventBuffer.h"
#include "engine/event/Events.h"

#include <cstdint>

namespace engine {

// Whether `event`'s channel and key can index a note state.
constexpr bool isNoteInRange(const NoteEvent& event) noexcept {
    return event.channel >= 0 && event.channel < 16 && event.key >= 0 && event.key < 128;
}

struct NoteState {
    ChannelKeyBits held = {};
    ChannelKeyBits marked = {};
    std::uint32_t channelMarks = 0;

    void reset() noexcept { *this = NoteState{}; }
    // No held or marked key and no channel mark.
    bool isEmpty() const noexcept;
    // Applies one event (note-on, note-off; other types and out-of-range events change nothing).
    void track(const NoteEvent& event) noexcept;
    // Tracks every event of a note buffer, in order.
    void trackAll(const EventBufferBase& notes) noexcept;
    // Appends a note-off (time 0, velocity 0.5, other fields zero) for every held key, channel by channel and
    // keys ascending; returns how many. The state is left as it is. Throws BadAllocation when the buffer
    // cannot grow.
    std::uint32_t appendReleases(EventBufferBase& output) const;
};

// Orders a note buffer by time, stably: an event moves before another only when its time is strictly smaller,
// so events of equal time keep the order in which they were appended. Audio thread; no allocation.
void sortNotesByTime(EventBufferBase& notes) noexcept;

} // namespace engine
