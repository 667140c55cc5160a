#pragma once

// dsp::Resampler — the interface of every sample-rate converter of the engine.
//
// Audio is frame-interleaved single precision; the channel count is fixed by the
// implementation. An implementation is built with its input rate and the largest
// input block one process() call may pass, allocates all its working memory then,
// and is used by one thread at a time afterwards. Latencies count samples of the
// input rate.

#include <cstddef>
#include <cstdint>

namespace dsp {

class Resampler {
public:
    // Real-time safe. Converts inputFrames frames from input into output (which
    // must not overlap input). Returns the number of output frames written for
    // converters of free ratios; the whole-factor converters return inputFrames
    // (their output count is inputFrames times or divided by the factor).
    virtual std::size_t process(const float* input, float* output, std::size_t inputFrames) = 0;
    virtual ~Resampler() = default;
    // Whole samples of delay the converter adds, at the input rate.
    virtual std::size_t getLatency() const = 0;
    // The fractional part of that delay.
    virtual double getLatencyFraction() const = 0;
    virtual std::uint32_t getInputSampleRate() const = 0;
    virtual std::uint32_t getOutputSampleRate() const = 0;
    // The most frames one process() call writes for the largest input block.
    virtual std::size_t getMaxOutputFrames() const = 0;
    // Clears working buffers; what that covers is each implementation's own.
    virtual void reset() = 0;
};

}  // namespace dsp
