#pragma once
// engine::io::SampleSink — one stage of the chain through which rendered audio leaves the engine.
//
// Each sink takes interleaved single-precision frames, changes them and passes them to the next sink; the
// last one hands them to a writer. A chain is used by one thread at a time (the rendering thread); sinks are
// shared by reference counting only.

#include "base/core/RefCountable.h"
#include "base/core/SmartPtr.h"

#include <cstdint>
#include <functional>

namespace engine::io {

class SampleSink : public base::core::RefCountable {
public:
    explicit SampleSink(std::uint32_t channels) noexcept : channelCount(channels) {}

    // `frames` interleaved frames of channelCount samples.
    virtual void process(const float* samples, std::uint32_t frames) = 0;
    // `frames` frames of silence, passed to process in pieces of 1024 / channelCount frames.
    virtual void processSilence(std::uint32_t frames);
    // The end of the input: flush what is held and pass the end on.
    virtual void finish() = 0;

    const std::uint32_t channelCount;
};

// Hands the frames to a callable; finish does nothing.
class LambdaSink : public SampleSink {
public:
    using Callable = std::function<void(const float* samples, std::uint32_t frames)>;
    LambdaSink(std::uint32_t channels, Callable callable) : SampleSink(channels), target(std::move(callable)) {}
    void process(const float* samples, std::uint32_t frames) override { target(samples, frames); }
    void finish() override {}

private:
    Callable target;
};

} // namespace engine::io
