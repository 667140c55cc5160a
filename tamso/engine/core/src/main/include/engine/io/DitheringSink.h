#pragma once
// engine::io::DitheringSink — adds triangular dither of the target format's step to the frames it passes on,
// ahead of a writer that reduces them to integers. The frames are copied first (the caller's stay untouched),
// at most 4096 frames per call of the next sink.

#include "engine/io/SampleSink.h"
#include "engine/vector/AlignedArray.h"

namespace engine::io {

class DitheringSink : public SampleSink {
public:
    static constexpr std::uint32_t bufferFrames = 4096;

    // mode 0: triangular dither; bitDepth: the writer's bit-depth code (0 8-bit ... 3 32-bit integer), which
    // sets the amplitude 2^-8, 2^-16, 2^-24 or 2^-32 (0 for any other code). Throws BadAllocation.
    DitheringSink(std::int32_t mode, std::int32_t bitDepth, std::uint32_t channels, base::core::SmartPtr<SampleSink> next);

    // Rendering thread. A mode other than 0 reports "Not implemented" and passes the frames on undithered.
    void process(const float* samples, std::uint32_t frames) override;
    void finish() override { next->finish(); }

    // The dither amplitude of a bit-depth code.
    static float amplitudeFor(std::int32_t bitDepth) noexcept;

    const std::int32_t mode;
    const std::int32_t bitDepth;

private:
    base::core::SmartPtr<SampleSink> next;
    AlignedArray<float> buffer; // bufferFrames x channelCount
};

} // namespace engine::io
