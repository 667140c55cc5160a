#pragma once
// engine::NoteState — which keys a note holder holds: held and marked bits per channel (16 channels x 128 keys)
// and a word of channel marks. Whenever a held bit is set or cleared, the key's marked bit becomes the channel's
// mark. A channel or key outside its range is an invariant broken upstream: it throws std::out_of_range
// ("invalid bitset position"). Plain data; audio thread.

#include <bitset>
#include <cstdint>
#include <stdexcept>

namespace engine {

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

private:
    static std::size_t checked(std::int32_t value, std::int32_t size) {
        if (value < 0 || value >= size)
            throw std::out_of_range("invalid bitset position");
        return std::size_t(value);
    }
};

} // namespace engine
