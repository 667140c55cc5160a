#pragma once

// The processors of the envelope atoms (the analog ADSR's is the engine's
// own engine::AnalogAdsrProcessor):
//  - AhdsrAtomProcessor: a gate-driven attack-hold-decay-sustain-release
//    envelope, one computed value per four frames with straight lines in
//    between, and a running flag on its second outport;
//  - ExponentialDecayAtomProcessor: a triggered exponential attack toward
//    the trigger's level, then an exponential decay.
//
// Built on the model thread; run on the audio thread without allocating,
// except when the running flag's event buffer doubles.

#include <cstdint>

#include "engine/core/FixedPortsProcessor.h"
#include "engine/port/Inport.h"
#include "engine/port/Outport.h"
#include "tmo/component/DynamicPortsAtomProcessor.h"

namespace engine {
struct Context;
struct PortLayout;
struct ProcessorCreationArgument;
}

namespace tmo::common_atoms {

// Inports: gate (bool events), attack seconds, attack bend, hold seconds,
// decay seconds, decay bend, sustain level, release seconds, release bend
// (all but the sustain read at the chunk's first frame). Outports: the
// envelope, and the running flag (bool discrete parameter).
class AhdsrAtomProcessor final : public core::DynamicPortsAtomProcessor {
public:
    enum Stage : std::int32_t { idle = 0, attack = 1, hold = 2, decay = 3, sustain = 4, release = 5 };

    AhdsrAtomProcessor(const engine::PortLayout* layout, const engine::ProcessorCreationArgument* argument);

    engine::ProcessableAndProcessFunc chooseProcessFunc(engine::ProcessableOptions* options) override;
    // Back to idle at 0; a running flag ends with false at time 0.
    void deactivate() override;
    // Audio thread.
    void process(const engine::Context* context);

    // (1 + k) x - k x²: straight for k = 0, 0 at 0 and 1 at 1 for every k.
    static float bend(float k, float x) noexcept { return (1.0f + k) * x - k * x * x; }

    std::int32_t stage = idle;
    float phase = 0.0f;
    float lastValue = 0.0f;
    float releaseLevel = 0.0f;
    bool running = false;

private:
    void gateOn(std::int32_t time, float attackStep);
    void gateOff() noexcept;
    void appendRunning(std::int32_t time, bool value);

    engine::EventInport* gateEvents = nullptr;
    engine::DiscreteParameterInport* gateValues = nullptr;
    engine::AudioInport* inputs[9] = {};
    engine::AudioOutport* output = nullptr;
    engine::EventOutport* runningOutput = nullptr;
};

// Inports: trigger (decimal events: the level), decay seconds (to fall by
// 40 dB), attack seconds (optional); outport 0 the envelope.
class ExponentialDecayAtomProcessor final
    : public engine::FixedPortsProcessor<ExponentialDecayAtomProcessor, 3, 1> {
public:
    ExponentialDecayAtomProcessor(const engine::PortLayout* layout, const engine::ProcessorCreationArgument* argument);

    bool isInportOptional(engine::uint index) override { return index == 2; }
    // Starts silent, decaying.
    void activate() override;
    engine::ProcessableAndProcessFunc chooseProcessFunc(engine::ProcessableOptions* options) override;
    // Audio thread; never allocates.
    void process(const engine::Context* context);

    float value = 0.0f;
    float target = 0.0f;
    bool decaying = false;

private:
    engine::EventInport trigger;
    engine::AudioInport decayTime, attackTime;
    engine::AudioOutport output;
};

} // namespace tmo::common_atoms
