#pragma once
// engine::NoteState — which keys a note holder holds: held and marked bits per channel (16 channels x 128 keys)
// and a word of channel marks. Whenever a held bit is set or cleared, the key's marked bit becomes the channel's
// mark. A channel or key outside its range given to isHeld or setHeld is an invariant broken upstream: it throws
// std::out_of_range ("invalid bitset position"). Plain data; audio thread.
//
// Note destinations, the note sidechain and the selector's note filter keep one for the notes routed through
// them (track, trackAll, appendReleases): those notes come from outside data (keyboards, preview calls, MIDI),
// so events whose channel or key cannot index the state are skipped there, never thrown on.

#include "engine/event/EventBuffer.h"
#include "engine/event/Events.h"

#include <bitset>
#include <cstdint>
#include <stdexcept>

namespace engine {

// Whether `event`'s channel and key can index a note state.
constexpr bool isNoteInRange(const NoteEvent& event) noexcept {
    return event.channel >= 0 && event.channel < 16 && event.key >= 0 && event.key < 128;
}

struct NoteState {
    std::bitset<128> held[16];
    std::bitset<128> marked[16];
    std::uint32_t channelMarks = 0;

    bool isHeld(std::int32_t channel, std::int32_t key) const { return held[checked(channel, 16)][checked(key, 128)]; }
    void setHeld(std::int32_t channel, std::int32_t key, bool value) {
        const std::size_t c = checked(channel, 16);
        const std::size_t k = checked(key, 128);
        held[c][k] = value;
        marked[c][k] = (channelMarks >> c & 1) != 0;
    }
    void clear() noexcept { *this = NoteState(); }
    // Any key held or marked, or any channel marked.
    bool hasActiveNotes() const noexcept {
        if (channelMarks != 0)
            return true;
        for (std::size_t c = 0; c < 16; ++c)
            if (held[c].any() || marked[c].any())
                return true;
        return false;
    }

    // Applies one routed event: a note-on holds its key, a note-off of a held key releases it; other types and
    // events outside the MIDI ranges change nothing. Never throws.
    void track(const NoteEvent& event) noexcept;
    // Tracks every event of a note buffer, in order.
    void trackAll(const EventBufferBase& notes) noexcept;
    // Appends a note-off (time 0, velocity 0.5, other fields zero) for every held key, channel by channel and
    // keys ascending; returns how many. The state is left as it is. Throws BadAllocation when the buffer
    // cannot grow.
    std::uint32_t appendReleases(EventBufferBase& output) const;

private:
    static std::size_t checked(std::int32_t value, std::int32_t size) {
        if (value < 0 || value >= size)
            throw std::out_of_range("invalid bitset position");
        return std::size_t(value);
    }
};

// Orders a note buffer by time, stably: an event moves before another only when its time is strictly smaller,
// so events of equal time keep the order in which they were appended. Audio thread; no allocation.
void sortNotesByTime(EventBufferBase& notes) noexcept;

} // namespace engine
