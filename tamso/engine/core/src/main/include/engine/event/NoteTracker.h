#pragma once
// engine::NoteTracker — which keys sound on which MIDI channel: held keys (16 channels x 128 bits), keys the
// sustain pedal holds (16 x 128 bits) and one pedal bit per channel. Processors that pass or block note
// streams keep one so that every note-on they let through gets its note-off. Fixed size; audio thread.
//
// `channels` sums the rest up, one bit per channel with anything on it, and comes first: an idle gate asks
// holdsNotes() every block, and the answer then costs the one cache line the tracker starts on instead of all
// nine. Only the members below change the bits, so the summary stays exact.

#include "engine/event/ChannelKeyBits.h"

#include <cstdint>

namespace engine {

struct NoteTracker {
    std::uint32_t channels = 0; // bit c: channel c holds or sustains a key, or has its pedal down
    std::uint64_t held[16][2] = {};
    std::uint64_t sustained[16][2] = {};
    std::uint32_t pedal = 0;

    // Channels above 15 and keys above 127 are outside the note-event contract; callers check with valid.
    static bool valid(std::int32_t channel, std::int32_t key) noexcept {
        return channel >= 0 && channel < 16 && key >= 0 && key < 128;
    }
    bool isHeld(std::int32_t channel, std::int32_t key) const noexcept {
        return testKeyBit(held, channel, key);
    }
    bool isPedalDown(std::int32_t channel) const noexcept { return (pedal >> channel) & 1; }
    bool anyHeld(std::int32_t channel) const noexcept { return (held[channel][0] | held[channel][1]) != 0; }
    bool isSustained(std::int32_t channel, std::int32_t key) const noexcept {
        return testKeyBit(sustained, channel, key);
    }
    // A held or sustained key on the channel, or its pedal down.
    bool anyOnChannel(std::int32_t channel) const noexcept {
        return anyHeld(channel) || (sustained[channel][0] | sustained[channel][1]) != 0 || isPedalDown(channel);
    }
    // Any bit set: a held or sustained note, or a pedal down.
    bool holdsNotes() const noexcept { return channels != 0; }

    // A note-on: held, and sustained when the channel's pedal is down.
    void noteOn(std::int32_t channel, std::int32_t key) noexcept {
        setKeyBit(held, channel, key, true);
        setSustained(channel, key, isPedalDown(channel));
        channels |= 1u << channel;
    }
    // A note-off: no longer held; sustained while the channel's pedal is down.
    void noteOff(std::int32_t channel, std::int32_t key) noexcept {
        setKeyBit(held, channel, key, false);
        setSustained(channel, key, isPedalDown(channel));
        summarise(channel);
    }
    // Control change 64: down adds the channel's held keys to its sustained keys; up clears both.
    void setPedal(std::int32_t channel, bool down) noexcept {
        if (down) {
            pedal |= 1u << channel;
            sustained[channel][0] |= held[channel][0];
            sustained[channel][1] |= held[channel][1];
        } else {
            pedal &= ~(1u << channel);
            sustained[channel][0] = sustained[channel][1] = 0;
        }
        summarise(channel);
    }
    void clear() noexcept { *this = NoteTracker{}; }

private:
    void summarise(std::int32_t channel) noexcept {
        if (anyOnChannel(channel))
            channels |= 1u << channel;
        else
            channels &= ~(1u << channel);
    }
    void setSustained(std::int32_t channel, std::int32_t key, bool on) noexcept {
        setKeyBit(sustained, channel, key, on);
    }
};

} // namespace engine
