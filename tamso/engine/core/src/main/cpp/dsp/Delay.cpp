/*
 * Delays interleaved audio of 1, 2, 4 or 8 channels by a whole number of frames, using a
 * power-of-two ring. Each block first takes its delayed frames from the ring, fills the rest from
 * the input itself when the delay is shorter than the block, and then stores the input. For
 * compressed input, which holds one repeated frame, it counts how long the value has lasted; once
 * the whole ring holds it, the output is compressed too and the ring is left alone.
 */
#include "engine/dsp/Delay.h"

#include "engine/core/AlignedClass.h"

#include "base/core/Assertions.h"
#include "base/core/String.h"

#include <algorithm>
#include <cstring>
#include <string>

namespace engine {

namespace {

constexpr const char* kSourcePath = "tamso/engine/core/src/main/cpp/dsp/Delay";

// Smallest power of two from 16 up that holds maximumDelay, so that positions can wrap by masking:
// 100 gives 128.
uint ringLength(uint maximumDelay) noexcept {
    uint length = 16;
    while (length < maximumDelay && length < (1u << 31))
        length <<= 1;
    return length;
}

[[gnu::cold, gnu::noinline]] void reportDelayTooLong(uint time, uint length, int line, bool& ignored) {
    const base::core::String condition(
        ("time <= _len (" + std::to_string(time) + " <= " + std::to_string(length) + ")").c_str());
    const base::core::String message;
    const char* function = "void engine::SampleDelay::setDelayTime(uint)";
    base::core::assertionFailed(condition, message, function, kSourcePath, line, &ignored);
    if (ignored)
        base::core::reportIgnoredAssertion(condition, message, function, kSourcePath, line);
}

} // namespace

SampleDelay::SampleDelay(uint channels, uint maximumDelay)
    : channels(channels), _len(ringLength(maximumDelay)), samples(nullptr), sampleCount(_len * channels) {
    const std::size_t bytes = std::size_t(_len) * channels * sizeof(float);
    samples = static_cast<float*>(alignedAllocate(bytes, 32));
    std::memset(samples, 0, bytes);
}

SampleDelay::~SampleDelay() { alignedFree(samples); }

void SampleDelay::setDelayTime(uint time) {
    // One flag for all delays: once it is set, later excessive times are only limited, without a
    // report.
    static bool ignored = false;
    if (time > _len) {
        if (base::core::assertionsEnabled.load(std::memory_order_relaxed) && !ignored)
            reportDelayTooLong(time, _len, __LINE__, ignored);
        // Beyond the ring a block read would run past its end.
        time = _len;
    }
    delay = time;
}

// The channel count becomes a compile-time constant for the copy loops; any other count aborts.
void SampleDelay::process(const AudioBuffer& input, AudioBuffer& output, uint frames) noexcept {
    switch (channels) {
    case 1: processBlock<1>(input, output, frames); break;
    case 2: processBlock<2>(input, output, frames); break;
    case 4: processBlock<4>(input, output, frames); break;
    case 8: processBlock<8>(input, output, frames); break;
    default: base::core::abortWithMessage(base::core::String("Unreachable"), kSourcePath, __LINE__);
    }
}

// Copies the frames that lie in the ring, oldest first, and returns how many: the smaller of delay
// and frames. The caller fills the remainder.
template <uint C>
uint SampleDelay::readDelayed(float* output, uint frames) const noexcept {
    if (delay == 0)
        return 0;
    const uint count = std::min(delay, frames);
    const uint start = (writeIndex - delay) & (_len - 1);
    // The copy splits where the ring wraps: with length 16, index 3, delay 5 and 8 frames, it
    // takes 2 frames from 14 and then 3 from 0.
    const uint first = std::min(count, _len - start);
    std::memcpy(output, samples + std::size_t(start) * C, std::size_t(first) * C * sizeof(float));
    std::memcpy(output + std::size_t(first) * C, samples, std::size_t(count - first) * C * sizeof(float));
    return count;
}

template <uint C>
void SampleDelay::processBlock(const AudioBuffer& input, AudioBuffer& output, uint frames) noexcept {
    const uint mask = _len - 1;
    const float* in = input.samples();
    float* out = output.samples();

    if (!input.isCompressed()) {
        // Per-frame input ends any run of one constant value.
        constantRun = 0;
        output.layout = C;
        const uint k = readDelayed<C>(out, frames);
        // The input is read again below, after output has been written, so the two buffers must
        // not share samples.
        std::memcpy(out + std::size_t(k) * C, in, std::size_t(frames - k) * C * sizeof(float));
        // Only the newest `_len` frames can still be read.
        const uint stored = std::min(frames, _len);
        const float* source = in + std::size_t(frames - stored) * C;
        const uint first = std::min(stored, _len - writeIndex);
        std::memcpy(samples + std::size_t(writeIndex) * C, source, std::size_t(first) * C * sizeof(float));
        std::memcpy(samples, source + std::size_t(first) * C, std::size_t(stored - first) * C * sizeof(float));
        writeIndex = (writeIndex + stored) & mask;
        return;
    }

    float value[C];
    for (uint c = 0; c < C; ++c)
        value[c] = in[c];
    // The frame written last; at index 0 the mask turns -1 into the last position.
    const float* newest = samples + std::size_t((writeIndex - 1) & mask) * C;
    bool same = true;
    for (uint c = 0; c < C; ++c)
        same = same && newest[c] == value[c];

    if (same && constantRun >= _len) {
        // The ring holds nothing but this value: so does the output, and the ring need not change.
        for (uint i = 0; i < 8; ++i)
            out[i] = value[i % C];
        output.layout = 0;
        return;
    }

    output.layout = C;
    const uint k = readDelayed<C>(out, frames);
    for (uint f = k; f < frames; ++f)
        for (uint c = 0; c < C; ++c)
            out[std::size_t(f) * C + c] = value[c];

    // A changed value restarts the run. Otherwise only the part of the ring not yet holding the
    // value needs writing: length 16 and a run of 12 leave 4 frames to store, however long the
    // block.
    const uint run = same ? constantRun : 0;
    const uint toStore = std::min(frames, _len - run);
    for (uint i = 0, position = writeIndex; i < toStore; ++i, position = (position + 1) & mask)
        for (uint c = 0; c < C; ++c)
            samples[std::size_t(position) * C + c] = value[c];
    writeIndex = (writeIndex + toStore) & mask;
    // The sum is taken in 64 bits so that it cannot overflow before being capped at the ring
    // length.
    constantRun = uint(std::min<std::uint64_t>(_len, std::uint64_t(frames) + run));
}

} // namespace engine
