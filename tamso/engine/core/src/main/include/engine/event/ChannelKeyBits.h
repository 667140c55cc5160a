#pragma once
// engine::ChannelKeyBits — one bit per key (128) for each of the 16 MIDI channels, the set that note trackers,
// converters and voice expanders keep of sounding keys. Callers keep channel and key inside the note-event
// contract (0..15, 0..127).

#include <cstdint>

namespace engine {

using ChannelKeyBits = std::uint64_t[16][2];

inline bool testKeyBit(const ChannelKeyBits& bits, std::int32_t channel, std::int32_t key) noexcept {
    return (bits[channel][key >> 6] >> (key & 63)) & 1;
}

inline void setKeyBit(ChannelKeyBits& bits, std::int32_t channel, std::int32_t key, bool on) noexcept {
    const std::uint64_t bit = std::uint64_t(1) << (key & 63);
    if (on)
        bits[channel][key >> 6] |= bit;
    else
        bits[channel][key >> 6] &= ~bit;
}

} // namespace engine
