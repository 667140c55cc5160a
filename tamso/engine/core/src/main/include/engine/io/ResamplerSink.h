#pragma once
// engine::io::ResamplerSink — converts the rate of the frames it passes on by `ratio` (output rate / input
// rate) with the sample-rate converter library: its best sinc converter for quality 1, its medium one
// otherwise. Frames the converter still holds come out at finish.

#include "engine/io/SampleSink.h"
#include "engine/vector/AlignedArray.h"

typedef struct SRC_STATE_tag SRC_STATE;

namespace engine::io {

class ResamplerSink : public SampleSink {
public:
    // Throws base::core::IOException "failed to allocate resampling audio context: " + the library's text.
    ResamplerSink(int quality, double ratio, std::uint32_t channels, base::core::SmartPtr<SampleSink> next);
    ~ResamplerSink() override;

    // Throws base::core::IOException "failed to resample audio: " + the library's text.
    void process(const float* samples, std::uint32_t frames) override;
    // Drains the converter, then finishes the next sink.
    void finish() override;

    const double ratio;
    const int converterType; // the library's converter constant

private:
    void run(const float* samples, std::uint32_t frames, bool endOfInput);

    base::core::SmartPtr<SampleSink> next;
    SRC_STATE* resampler;
    AlignedArray<float> buffer; // 4096 frames
};

} // namespace engine::io
