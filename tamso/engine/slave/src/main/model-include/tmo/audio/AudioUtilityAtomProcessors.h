#pragma once

// The processors of the audio utility atoms: the stereo delay line with a
// per-frame time, the multiplexer that copies one of its inputs, and white
// noise.
//
// Built on the model thread from the atom's port layout (they allocate and
// may throw std::bad_alloc there); run on the audio thread, one chunk per
// call, without allocating, locking or waiting. A layout they cannot serve
// (peer data) gets no routine: the processor stays silent.

#include <cstdint>
#include <random>

#include "engine/core/DynamicPortsProcessor.h"
#include "engine/core/FixedPortsProcessor.h"
#include "engine/port/Outport.h"
#include "engine/vector/AlignedArray.h"
#include "tmo/component/DynamicPortsAtomProcessor.h"

namespace engine {
struct Context;
struct PortLayout;
struct ProcessorCreationArgument;
}

namespace tmo::common_atoms {

// Inport 0 stereo audio, 1 the delay in seconds, 2 the mix (0 dry, 1 wet), 3
// the feedback; outport 0 stereo. Inports 1 to 3 are read per frame, first
// channel only. The line is sized once, from "max_delay_time"; longer delays
// wrap around it. Only stereo in and out has a routine.
class AudioDelayProcessor final : public core::DynamicPortsAtomProcessor {
public:
    static constexpr std::uint32_t MARGIN = 32;

    AudioDelayProcessor(const engine::PortLayout* layout, const engine::ProcessorCreationArgument* argument);

    engine::ProcessableAndProcessFunc chooseProcessFunc(engine::ProcessableOptions* options) override;
    // Silences the line; the write position stays.
    void deactivate() override;
    // Audio thread; never allocates.
    void process(const engine::Context* context);

    // The delay in frames × 1024 for `seconds` at `scale` (= rate × 1024 in
    // single precision): truncated, NaN and negative values 0, values past
    // the 32-bit range its largest value.
    static std::uint32_t fixedPointDelay(float seconds, float scale) noexcept;
    // The ring length for a maximum delay of `seconds` at `rate` over
    // `channels` interleaved channels.
    static std::uint32_t ringSize(double seconds, double rate, std::uint32_t channels) noexcept;

    engine::AlignedArray<float> delayLine;
    std::uint32_t size = 1;
    std::uint32_t margin = MARGIN;
    std::uint32_t writePosition = 0;
    std::uint32_t channelCount = 0;

private:
    bool stereo = false;
};

// Inport 0 the selector (int events or a discrete parameter), inports 1 to M
// the data inputs, outport 0 their shape. A selector constant for the chunk
// copies the chosen input whole (one frame of a constant one); a selector
// that changes inside the chunk picks per frame. Out of range, unconnected,
// without events, or of another shape than the output: silence.
class MultiplexerAtomProcessor final : public engine::DynamicPortsProcessor {
public:
    MultiplexerAtomProcessor(const engine::PortLayout* layout, const engine::ProcessorCreationArgument* argument);

    engine::ProcessableAndProcessFunc chooseProcessFunc(engine::ProcessableOptions* options) override;
    // Audio thread; never allocates.
    void process(const engine::Context* context);
};

// White noise uniform in [-1, 1.0000001), independent per channel, from a
// Mersenne Twister seeded once per processor from the system's random source.
class NoiseProcessor final : public engine::FixedPortsProcessor<NoiseProcessor, 0, 1> {
public:
    static constexpr float LOWER = -1.0f;
    static constexpr float UPPER = 1.0000001f;

    NoiseProcessor(const engine::PortLayout* layout, const engine::ProcessorCreationArgument* argument);

    engine::ProcessableAndProcessFunc chooseProcessFunc(engine::ProcessableOptions* options) override;
    // Audio thread; never allocates.
    void process(const engine::Context* context);

    // One sample of the distribution from one 32-bit output of the generator.
    static float sampleOf(std::uint32_t u) noexcept;

    engine::AudioOutport output;
    std::mt19937 generator;
};

} // namespace tmo::common_atoms
