/*
 * Converts the sample rate of a stream with libsamplerate and forwards the output to the next sink
 * in blocks of at most 4096 frames. The converter keeps its state between calls, so input may
 * arrive in pieces of any size. Finishing drains the converter before it finishes the next sink.
 */
#include "engine/io/ResamplerSink.h"

#include "base/core/Exception.h"

#include <samplerate.h>

#include <string>

namespace engine::io {

namespace {
constexpr std::uint32_t kBufferFrames = 4096;
}

ResamplerSink::ResamplerSink(int quality, double conversionRatio, std::uint32_t channels,
                             base::core::SmartPtr<SampleSink> nextSink)
    : SampleSink(channels), ratio(conversionRatio),
      converterType(quality == 1 ? SRC_SINC_BEST_QUALITY : SRC_SINC_MEDIUM_QUALITY), next(std::move(nextSink)) {
    int error = 0;
    resampler = src_new(converterType, int(channels), &error);
    if (!resampler)
        throw base::core::IOException(
            base::core::String(std::string("failed to allocate resampling audio context: ") + src_strerror(error)));
    // The destructor does not run for an object whose constructor throws, so the converter has to
    // be freed here.
    try {
        buffer.allocate(std::size_t(kBufferFrames) * channels);
    } catch (...) {
        src_delete(resampler);
        throw;
    }
}

ResamplerSink::~ResamplerSink() { src_delete(resampler); }

void ResamplerSink::run(const float* samples, std::uint32_t frames, bool endOfInput) {
    for (;;) {
        SRC_DATA data{};
        data.data_in = samples;
        data.input_frames = long(frames);
        data.data_out = buffer.get();
        data.output_frames = long(kBufferFrames);
        data.end_of_input = endOfInput ? 1 : 0;
        data.src_ratio = ratio;
        int error = src_process(resampler, &data);
        if (error != 0)
            throw base::core::IOException(
                base::core::String(std::string("failed to resample audio: ") + src_strerror(error)));
        if (data.output_frames_gen > 0)
            next->process(buffer.get(), std::uint32_t(data.output_frames_gen));
        // One pass may consume part of the input, because the output buffer can fill first. At a
        // ratio of 2, 4096 output frames account for about 2048 input frames, and the loop
        // continues with the rest.
        samples += std::size_t(data.input_frames_used) * channelCount;
        frames -= std::uint32_t(data.input_frames_used);
        // The input is used up; at the end, the converter is drained until it gives nothing more.
        if (endOfInput ? data.output_frames_gen == 0 : frames == 0)
            return;
    }
}

void ResamplerSink::process(const float* samples, std::uint32_t frames) {
    if (frames > 0)
        run(samples, frames, false);
}

void ResamplerSink::finish() {
    // The library drains nothing from a null input pointer, even with no input frames.
    static const float none[1] = {};
    // Must come before the next sink's finish, since it still sends that sink the held-back tail.
    run(none, 0, true);
    next->finish();
}

} // namespace engine::io
