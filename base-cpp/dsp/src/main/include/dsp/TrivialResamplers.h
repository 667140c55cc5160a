/*
 * Both converters do all their work inside process(): they compute float offsets into the caller's
 * interleaved buffers and move whole frames through one shared copy helper, so samples pass
 * through bit for bit. The constructor arguments only feed the rate and capacity getters;
 * process() does not compare its block with the stated maximum, so the caller must size the output
 * from getMaxOutputFrames().
 */
#pragma once

// Whole-factor rate changes without filtering, for Channels = 1, 2, 4, 8 and
// Factor = 2, 4, 8. Upsampling holds every input frame for Factor output frames;
// downsampling keeps the first frame of every group of Factor frames and drops an
// incomplete group at the end of a block (nothing carries into the next call).
// No delay, no state, no allocation.

#include "dsp/Resampler.h"

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace dsp {

namespace trivial_detail {

template <int Channels>
inline void copyFrame(float* to, const float* from) noexcept
{
    // The byte count is a compile-time constant for each channel count. memcpy needs separate
    // ranges, so a block cannot be converted in place.
    std::memcpy(to, from, Channels * sizeof(float));
}

// Any factor other than 2 or 4 yields 3, which is right only because the classes' assertions leave
// 8 as the sole remaining case.
constexpr int log2Of(int factor) { return factor == 2 ? 1 : factor == 4 ? 2 : 3; }

}  // namespace trivial_detail

template <int Channels, int Factor>
class TrivialUpsamplingResampler final : public Resampler {
    static_assert(Channels == 1 || Channels == 2 || Channels == 4 || Channels == 8);
    static_assert(Factor == 2 || Factor == 4 || Factor == 8);

public:
    TrivialUpsamplingResampler(std::uint32_t inputSampleRate, std::size_t maxInputFrames) noexcept
        : inputSampleRate_(inputSampleRate), maxInputFrames_(maxInputFrames)
    {
    }

    std::size_t process(const float* input, float* output, std::size_t frames) override
    {
        std::size_t j = 0;
        // Whole groups of four frames go first and the loop below takes the remaining zero to
        // three. With two channels and Factor 2, input frame 1 starts at float 2 and its copies
        // land at floats 4 and 6.
        for (; j + 4 <= frames; j += 4) {
            for (int q = 0; q < 4; ++q)
                for (int m = 0; m < Factor; ++m)
                    trivial_detail::copyFrame<Channels>(output + ((j + q) * Factor + m) * Channels,
                                                        input + (j + q) * Channels);
        }
        for (; j < frames; ++j)
            for (int m = 0; m < Factor; ++m)
                trivial_detail::copyFrame<Channels>(output + (j * Factor + m) * Channels, input + j * Channels);
        return frames;
    }

    std::size_t getLatency() const override { return 0; }
    double getLatencyFraction() const override { return 0.0; }
    std::uint32_t getInputSampleRate() const override { return inputSampleRate_; }
    // The product is 32-bit, so the input rate times Factor must stay below 2^32.
    std::uint32_t getOutputSampleRate() const override { return inputSampleRate_ * std::uint32_t(Factor); }
    std::size_t getMaxOutputFrames() const override { return maxInputFrames_ * Factor; }
    void reset() override {}

private:
    std::uint32_t inputSampleRate_;
    std::size_t maxInputFrames_;
};

template <int Channels, int Factor>
class TrivialDownsamplingResampler final : public Resampler {
    static_assert(Channels == 1 || Channels == 2 || Channels == 4 || Channels == 8);
    static_assert(Factor == 2 || Factor == 4 || Factor == 8);
    static constexpr int kShift = trivial_detail::log2Of(Factor);

public:
    TrivialDownsamplingResampler(std::uint32_t inputSampleRate, std::size_t maxInputFrames) noexcept
        : inputSampleRate_(inputSampleRate), maxInputFrames_(maxInputFrames)
    {
    }

    std::size_t process(const float* input, float* output, std::size_t frames) override
    {
        // The shift rounds down: 10 frames at Factor 4 give 2 outputs, taken from input frames 0
        // and 4, while frames 8 and 9 are not read.
        const std::size_t outFrames = frames >> kShift;
        std::size_t j = 0;
        for (; j + 4 <= outFrames; j += 4)
            for (int q = 0; q < 4; ++q)
                trivial_detail::copyFrame<Channels>(output + (j + q) * Channels,
                                                    input + (j + q) * Factor * Channels);
        for (; j < outFrames; ++j)
            trivial_detail::copyFrame<Channels>(output + j * Channels, input + j * Factor * Channels);
        // This is the input count, so a caller derives the frames written as the result divided by
        // Factor, rounded down.
        return frames;
    }

    std::size_t getLatency() const override { return 0; }
    double getLatencyFraction() const override { return 0.0; }
    std::uint32_t getInputSampleRate() const override { return inputSampleRate_; }
    // A rate that Factor does not divide is truncated: 44100 at Factor 8 reports 5512.
    std::uint32_t getOutputSampleRate() const override { return inputSampleRate_ >> kShift; }
    std::size_t getMaxOutputFrames() const override { return maxInputFrames_ >> kShift; }
    void reset() override {}

private:
    std::uint32_t inputSampleRate_;
    std::size_t maxInputFrames_;
};

}  // namespace dsp
