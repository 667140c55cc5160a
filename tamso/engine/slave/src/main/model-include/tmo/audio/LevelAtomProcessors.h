#pragma once

// The processors of the envelope follower (the root of a one-pole smoothed
// power, separate attack and release time constants per frame) and the
// slew-rate limiter (the output moves by at most a rate per second), each
// with one routine per channel count 1, 2, 4, 8 chosen by inport 0's type;
// and the frequency shifter (a Weaver modulator: two quadrature oscillators
// around two half-band low-passes), mono or stereo.
//
// Built on the model thread from the atom's port layout; run on the audio
// thread, one chunk per call, without allocating, locking or waiting.

#include <cstdint>

#include "engine/dsp/QuadratureOscillator.h"
#include "tmo/component/DynamicPortsAtomProcessor.h"

namespace engine {
struct Context;
struct PortLayout;
struct ProcessorCreationArgument;
}

namespace tmo::common_atoms {

// Inport 0 audio of N channels, 1 the attack and 2 the release time constant
// in seconds (first channel, per frame); outport 0 the envelope, N channels.
// The state survives deactivation.
class EnvelopeFollowerProcessor final : public core::DynamicPortsAtomProcessor {
public:
    EnvelopeFollowerProcessor(const engine::PortLayout* layout, const engine::ProcessorCreationArgument* argument);

    engine::ProcessableAndProcessFunc chooseProcessFunc(engine::ProcessableOptions* options) override;
    // Audio thread; never allocates.
    template <std::uint32_t N>
    void process(const engine::Context* context);

    // √s as the reciprocal-square-root estimate refined by one Newton step;
    // 0 below the smallest normal float.
    static float root(float s) noexcept;

    float state[8] = {};
    std::uint32_t channelCount = 0;
    float sampleRate = 0.0f;
};

// Inport 0 audio of N channels, 1 the largest change per second (first
// channel, per frame); outport 0 the limited signal. After a deactivation
// the next chunk starts from the input instead of gliding.
class SlewRateProcessor final : public core::DynamicPortsAtomProcessor {
public:
    SlewRateProcessor(const engine::PortLayout* layout, const engine::ProcessorCreationArgument* argument);

    engine::ProcessableAndProcessFunc chooseProcessFunc(engine::ProcessableOptions* options) override;
    void deactivate() override;
    // Audio thread; never allocates.
    template <std::uint32_t N>
    void process(const engine::Context* context);

    float state[8] = {};
    std::uint32_t channelCount = 0;
    bool reseed = false;
};

// Inport 0 audio, 1 the shift in hertz (read once per chunk from its first
// frame, one value per channel); outport 0 audio of the same channel count.
// Only one and two channels have a routine.
class FrequencyShifterAtomProcessor final : public core::DynamicPortsAtomProcessor {
public:
    static constexpr std::uint32_t SECTIONS = 6;

    FrequencyShifterAtomProcessor(const engine::PortLayout* layout, const engine::ProcessorCreationArgument* argument);

    engine::ProcessableAndProcessFunc chooseProcessFunc(engine::ProcessableOptions* options) override;
    // Audio thread; never allocate.
    void processStereo(const engine::Context* context);
    void processMono(const engine::Context* context);

    alignas(16) engine::QuadratureOscillator downOscillator;
    alignas(16) engine::QuadratureOscillator upOscillator;
    engine::HilbertTransformer inPhaseFilter;
    engine::HilbertTransformer quadratureFilter;

private:
    std::uint32_t inputChannels = 0;

    template <std::uint32_t N>
    void run(const engine::Context* context);
    void setSteps(const engine::Context* context, std::uint32_t channels) noexcept;
};

} // namespace tmo::common_atoms
