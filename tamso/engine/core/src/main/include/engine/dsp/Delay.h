#pragma once
// engine::SampleDelay — a whole-frame delay line for frame-interleaved audio of 1, 2, 4 or 8 channels: the
// fixed-delay processor, delay compensation, the moving-average filter and the time-stretch readers use it.
//
// Aims: output frame t is input frame t - delay for every delay from 0 to the ring length, also when the delay
// is shorter or longer than the block; constant input (silence above all) costs nothing once it fills the
// ring: the output is then a compressed buffer and the ring is left alone.
//
// Invariants: `_len` is a power of two, at least 16; positions are reduced with `_len` - 1; `delay` <= `_len`;
// `constantRun` counts the newest ring frames known to equal the newest one (at most `_len`).
//
// Life cycle: construct with the longest delay the owner needs -> setDelayTime -> process (or push, for a
// one-channel line fed sample by sample) once per block -> destroyed with its owner. A longer delay needs a
// new line. One owner, one thread at a time (the audio thread for processors).

#include "engine/vector/AudioBuffer.h"

#include <cstdint>

namespace engine {

class SampleDelay {
public:
    // A zeroed ring of at least max(maximumDelay, 16) frames, rounded up to a power of two. Not real-time.
    // Throws engine::BadAllocation ("bad allocation").
    SampleDelay(uint channels, uint maximumDelay);
    ~SampleDelay();
    SampleDelay(const SampleDelay&) = delete;
    SampleDelay& operator=(const SampleDelay&) = delete;

    // Sets the delay in frames. A time above the ring length fails the engine assertion "time <= _len" and, when
    // the handler lets the engine go on, is limited to the ring length. The owner's processing thread.
    void setDelayTime(uint time);

    // Delays one block: output frames 0 .. frames - 1 from the ring and the input. `input` and `output` are
    // distinct buffers of this line's channel count. A channel count other than 1, 2, 4, 8 stops the engine
    // ("Unreachable"). Audio thread; never allocates.
    void process(const AudioBuffer& input, AudioBuffer& output, uint frames) noexcept;

    // One-channel lines: returns the sample `delay` pushes old (0 while `zeroCount` is above 0, which the call
    // then decrements; `x` itself for a delay of 0), stores `x` and advances. Audio or analysis thread; never
    // allocates.
    float push(float x) noexcept {
        const uint mask = _len - 1;
        float y;
        if (zeroCount > 0) {
            --zeroCount;
            y = 0.0f;
        } else {
            y = delay == 0 ? x : samples[(writeIndex - delay) & mask];
        }
        samples[writeIndex] = x;
        writeIndex = (writeIndex + 1) & mask;
        constantRun = 0;
        return y;
    }

    uint length() const noexcept { return _len; }

    uint channels;
    uint _len;
    float* samples;
    uint sampleCount;
    uint delay = 0;
    uint writeIndex = 0;
    uint constantRun = 0;
    // Pushes that still read as zero; 0 unless the owner sets it.
    uint zeroCount = 0;

private:
    template <uint C>
    void processBlock(const AudioBuffer& input, AudioBuffer& output, uint frames) noexcept;
    template <uint C>
    uint readDelayed(float* output, uint frames) const noexcept;
};

} // namespace engine
