#pragma once
// The Schroeder all-pass kernels with a long, modulatable delay, for the all-pass and nested all-pass filter
// atoms (their processors own the lines, set the delay in frames from their inputs and call process once per
// block).
//
// Aims: eight frames per step in vector registers, and no wrap test on any read: each ring of `size` floats
// (a power of two) is followed by 8 more that always mirror entries 0 .. 7, so eight consecutive floats can be
// read from any start below `size`. The gain coefficients are audio-rate signals; a compressed operand is read
// as the same eight values for every group.
//
// Blocks are processed in whole groups of eight frames (the buffers' rounded capacity covers the overhang);
// `writeIndex` advances by exactly the frame count. Delays below 8 frames would read values the current group
// has not written yet: owners keep the delay at 8 frames or more.
// Threads: created by the owner on the model side (allocates), run on the audio thread (never allocates).

#include "engine/vector/AlignedArray.h"
#include "engine/vector/AudioBuffer.h"

#include <cstdint>

namespace engine {

class AllpassDelayLine {
public:
    // A zeroed ring of the smallest power of two not below maximumDelaySeconds x rate + 100 frames. Throws
    // engine::BadAllocation.
    AllpassDelayLine(double maximumDelaySeconds, double rate);

    // y = g x w + d with w = x - g x d, d the line's output `delay` frames back, w written to the line (both
    // multiply-adds fused where the build fuses). g, x and y are mono; y becomes uncompressed.
    void process(const AudioBuffer& g, const AudioBuffer& x, AudioBuffer& y, uint frames) noexcept;

    AlignedArray<float> ring;
    std::uint32_t allocated;
    std::uint32_t size;
    std::int32_t delay = 0;
    std::int32_t writeIndex = 0;
};

// An outer all-pass whose delay contains an inner all-pass; both rings share `size` and `writeIndex`.
class NestedAllpassDelayLine {
public:
    // Both rings of `size` (a power of two) + 8 zeroed floats. Throws engine::BadAllocation.
    explicit NestedAllpassDelayLine(std::uint32_t size);

    // v = x - g1 c, y = g1 v + c (c the outer ring `outerDelay` back); h = v - g2 d (d the inner ring
    // `innerDelay` back); the outer ring stores g2 h + d, the inner one h.
    void process(const AudioBuffer& x, AudioBuffer& y, const AudioBuffer& g1, const AudioBuffer& g2,
                 uint frames) noexcept;

    AlignedArray<float> outerRing;
    std::uint32_t outerAllocated;
    AlignedArray<float> innerRing;
    std::uint32_t innerAllocated;
    std::uint32_t size;
    std::int32_t outerDelay = 0;
    std::int32_t innerDelay = 0;
    std::int32_t writeIndex = 0;
};

} // namespace engine
