#pragma once
// engine::NoteExpressionRamp — turns note-expression events into a per-sample control signal.
//
// Owners queue targets by writing entries[writeIndex] and advancing writeIndex; an entry's offset lies within
// the block in which it is rendered. Per block the owner renders the ramp into a mono buffer, or advances it
// over frames whose output is not needed. Audio thread; never allocates.
//
// Two forms: the 64-entry ring (divides a ramp of n steps into n + 1 parts and is idle while `step` is 0 and
// nothing is queued) and the 8-entry ring of the monophonic pitch (n parts, n below 1 jumps, idle while
// nothing runs and nothing is queued).

#include <cstdint>

namespace engine {

class AudioBuffer;

template <std::uint32_t RingSize>
struct NoteExpressionRampT {
    struct Entry {
        std::int32_t offset; // frame within the block
        float target;
        std::int32_t steps;
    };

    float value;
    float step;             // change per frame while remaining > 0
    std::int32_t remaining; // frames of the running ramp still to go
    Entry entries[RingSize];
    std::int32_t writeIndex;
    std::int32_t readIndex;

    // value as given; no ramp, nothing queued.
    void init(float initialValue) noexcept {
        value = initialValue;
        step = 0;
        remaining = 0;
        writeIndex = 0;
        readIndex = 0;
    }
    bool hasQueued() const noexcept { return readIndex != writeIndex; }
    // Queues a target at `offset` reached over `steps` frames (0 = at once).
    void queue(std::int32_t offset, float target, std::int32_t steps) noexcept {
        entries[std::uint32_t(writeIndex) % RingSize] = {offset, target, steps};
        writeIndex = std::int32_t((std::uint32_t(writeIndex) + 1) % RingSize);
    }
    bool isIdle() const noexcept;
    // Writes `frames` frames into the mono float buffer (compressed when idle).
    void render(AudioBuffer& output, std::uint32_t frames) noexcept;
    // The same sequence over frames [from, to) without writing.
    void advance(std::int32_t from, std::int32_t to) noexcept;

private:
    void take(const Entry& entry) noexcept;
    void takeDue(std::int32_t frame) noexcept;
};

using NoteExpressionRamp = NoteExpressionRampT<64>;
using MonoPitchRamp = NoteExpressionRampT<8>;

extern template struct NoteExpressionRampT<64>;
extern template struct NoteExpressionRampT<8>;

} // namespace engine
