/*
 * Moves a value linearly towards queued targets, either writing one sample per frame (render) or
 * jumping over a span of frames (advance). Both take the due ring entries first and then apply the
 * current step while remaining lasts, and the ring size also selects between two step rules.
 */
#include "engine/event/NoteExpressionRamp.h"

#include "engine/vector/AudioBuffer.h"

#include <algorithm>

namespace engine {

template <std::uint32_t RingSize>
bool NoteExpressionRampT<RingSize>::isIdle() const noexcept {
    // With 64 entries a finished ramp still counts as busy, because render and advance leave step
    // set when remaining reaches 0.
    if constexpr (RingSize == 64)
        return step == 0 && !hasQueued();
    else
        return remaining == 0 && !hasQueued();
}

template <std::uint32_t RingSize>
void NoteExpressionRampT<RingSize>::take(const Entry& entry) noexcept {
    remaining = entry.steps;
    if constexpr (RingSize == 64) {
        if (entry.steps > 0) {
            // From 0 to 1 in 3 steps, this rule moves 0.25 per frame and ends at 0.75; the other
            // one moves a third and ends at 1.
            step = (entry.target - value) / float(entry.steps + 1);
        } else {
            remaining = 0;
            value = entry.target;
            step = 0;
        }
    } else {
        if (entry.steps >= 1) {
            step = (entry.target - value) / float(entry.steps);
        } else {
            remaining = 0;
            value = entry.target;
            step = 0;
        }
    }
}

// Takes every queued entry whose offset the frame has reached, in queue order.
template <std::uint32_t RingSize>
void NoteExpressionRampT<RingSize>::takeDue(std::int32_t frame) noexcept {
    while (hasQueued()) {
        const Entry& entry = entries[std::uint32_t(readIndex) % RingSize];
        if (entry.offset > frame)
            break;
        take(entry);
        readIndex = std::int32_t((std::uint32_t(readIndex) + 1) % RingSize);
    }
}

template <std::uint32_t RingSize>
void NoteExpressionRampT<RingSize>::render(AudioBuffer& output, std::uint32_t frames) noexcept {
    float* out = output.samples();
    if (isIdle()) {
        // An idle ramp writes eight copies of the value whatever the frame count, so the buffer
        // needs room for eight samples.
        std::fill(out, out + 8, value);
        output.layout = 0;
        return;
    }
    output.layout = 1;
    for (std::uint32_t f = 0; f < frames; ++f) {
        takeDue(std::int32_t(f));
        if (remaining > 0) {
            value += step;
            --remaining;
        }
        out[f] = value;
    }
}

template <std::uint32_t RingSize>
void NoteExpressionRampT<RingSize>::advance(std::int32_t from, std::int32_t to) noexcept {
    std::int32_t frame = from;
    while (frame < to) {
        takeDue(frame);
        std::int32_t segmentEnd = to;
        // Stops at the next entry so that its new step applies from its own frame. With 10 steps
        // left and an entry at frame 16, the value moves 10 steps, rests, then takes the entry.
        if (hasQueued())
            segmentEnd = std::clamp(entries[std::uint32_t(readIndex) % RingSize].offset, frame + 1, to);
        std::int32_t moved = std::min(segmentEnd - frame, remaining);
        if (moved > 0) {
            value += step * float(moved);
            remaining -= moved;
        }
        frame = segmentEnd;
    }
}

// The member bodies live in this source file, so these two sizes are the ones other sources can
// link against.
template struct NoteExpressionRampT<64>;
template struct NoteExpressionRampT<8>;

} // namespace engine
