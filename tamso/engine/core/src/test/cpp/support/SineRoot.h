#pragma once
// A root for end-to-end tests: a continuous stereo sine (left and right in opposite phase) in its outport 0 and
// written to the engine's device through writeEngineOutput, channels 0 and 1, once per chunk; it also moves the test
// engine's transport (one beat per `framesPerBeat` frames) and notes overlapping or foreign-thread calls.

#include "engine/core/EngineNode.h"
#include "engine/port/Outport.h"
#include "engine/vector/AudioBuffer.h"

#include "support/TestEngine.h"

#include <atomic>
#include <cmath>
#include <functional>
#include <thread>

namespace engine::test {

class SineRoot : public EngineNode {
public:
    static constexpr double frequency = 1000;
    static constexpr double amplitude = 0.5;
    static constexpr std::int64_t framesPerBeat = 24000;

    explicit SineRoot(TestEngine& engine) : engine(engine), output(1024, 2), buffer(output.getBuffer()) {}

    // The sine, for renders that read the root's output.
    Outport* getOutport(uint index) override { return index == 0 ? &output : nullptr; }

    // The sine's value at frame n (left; right is its negation).
    static float at(std::uint64_t n, double rate) {
        return float(amplitude * std::sin(2 * M_PI * frequency * double(n % 48000) / rate));
    }

    ProcessableAndProcessFunc chooseProcessFunc(ProcessableOptions*) override {
        return ProcessableAndProcessFunc::of(this, &SineRoot::process);
    }

    void process(const Context* context) {
        if (inside.exchange(true))
            overlaps.fetch_add(1);
        const std::uint32_t frames = context->chunkLength;
        buffer->layout = 2;
        float* out = buffer->samples();
        for (std::uint32_t f = 0; f < frames; ++f) {
            const float value = at(generated + f, context->sampleRate);
            out[2 * f] = value;
            out[2 * f + 1] = -value;
        }
        generated += frames;
        engine.transportPosition += std::int64_t(frames) * (std::int64_t(1) << 32) / framesPerBeat;
        static const std::int32_t channels[2] = {0, 1};
        if (engine._audioIoDevice)
            engine._audioIoDevice->writeEngineOutput(buffer, channels, 2, frames, context->chunkOffset);
        chunks.fetch_add(1);
        if (onChunk)
            onChunk();
        inside.store(false);
    }

    TestEngine& engine;
    AudioOutport output;
    AudioBuffer* buffer;
    std::uint64_t generated = 0;
    std::atomic<bool> inside{false};
    std::atomic<int> overlaps{0};
    std::atomic<int> chunks{0};
    std::function<void()> onChunk; // called at the end of every chunk
};

} // namespace engine::test
