#pragma once

// VoiceStates: which voices of one root generic module are free, held or
// released. The root owns one record, sized for its voice count; every
// component it executes holds a pointer to it, and the voice allocator of a
// polyphonic instrument reads and writes it while the root runs a block.
//
// Voice numbers are bytes and the released set has 128 bits: a record never
// holds more than MAX_VOICES voices, whatever the model asks for.
//
// Threads: made on the audio thread when the voice count is set (or while the
// root is built on the model thread); read and written on the audio thread
// only. Starts and releases apply at once (`RootGenericModuleNode::setVoiceState`);
// an end is only requested and applies after the block that asked for it.

#include <bitset>
#include <cstdint>
#include <vector>

namespace tmo::core {

class RootGenericModuleNode;

struct VoiceStates {
    static constexpr uint32_t MAX_VOICES = 128;

    enum State : uint8_t {
        FREE = 0,
        HELD = 1,
        RELEASED = 3,
    };

    // All zero, start offsets -1, no active voice (room for `voices`).
    // `voices` is clamped to MAX_VOICES. Not real-time.
    VoiceStates(uint32_t voices, RootGenericModuleNode* owner);

    uint32_t voiceCount() const noexcept { return uint32_t(current.size()); }

    std::vector<uint8_t> current;
    std::vector<uint8_t> requested;
    std::vector<int32_t> releaseOffsets;
    std::vector<uint8_t> activeVoices;
    std::vector<int32_t> startOffsets;
    std::bitset<MAX_VOICES> released;
    std::vector<int32_t> noteIds;
    std::vector<uint8_t> channels;
    std::vector<uint8_t> keys;
    RootGenericModuleNode* owner;
};

} // namespace tmo::core
