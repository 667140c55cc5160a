#pragma once

// The processors of the two parabolic-sine atoms:
//  - PhasemodOscillatorBankAtomProcessor: four operators whose phases each
//    other's previous outputs and one external input modulate through a
//    5 x 4 matrix (row j from operator j, row 4 from the input), every
//    modulation one frame late, so any routing, feedback included, holds;
//    the operators are the four lanes of one vector, the matrix product
//    four multiply-adds a frame (fused in the AVX2 build);
//  - SineResonatorAtomProcessor: a struck sine, restarted at its peak by each
//    trigger and decaying by 40 dB over its decay time.
//
// Built on the model thread; run on the audio thread without allocating.

#include <cstdint>

#include "engine/core/FixedPortsProcessor.h"
#include "engine/port/Inport.h"
#include "engine/port/Outport.h"
#include "tmo/component/DynamicPortsAtomProcessor.h"

namespace engine {
class Arguments;
struct Context;
struct PortLayout;
struct ProcessorCreationArgument;
}

namespace tmo::common_atoms {

// 8a - 16a|a| on [-0.5, 0.5]: ±1 at ±0.25, 0 at 0 and ±0.5.
inline float parabolicSine(float a) noexcept
{
    return 8.0f * a - 16.0f * a * (a < 0.0f ? -a : a);
}

// Inports: the external modulation, then frequency and level of operators 0
// to 3 in turn; outports 0 to 3 the operators.
class PhasemodOscillatorBankAtomProcessor final : public core::DynamicPortsAtomProcessor {
public:
    static constexpr float MATRIX_SCALE = 0.25f;
    static constexpr std::uint32_t ROWS = 5;
    static constexpr std::uint32_t OPERATORS = 4;

    // Model thread. The matrix from the atom's "operator_matrix", 0 where it
    // holds fewer than 20 values. Throws BadAllocation.
    PhasemodOscillatorBankAtomProcessor(const engine::PortLayout* layout,
                                        const engine::ProcessorCreationArgument* argument);

    engine::ProcessableAndProcessFunc chooseProcessFunc(engine::ProcessableOptions* options) override;
    // 0: (row index, four values) replaces a row; a row index above 4 is ignored.
    void processMessage(engine::uint id, const engine::Arguments* arguments) override;
    // Audio thread; never allocates.
    void process(const engine::Context* context);

    float phases[OPERATORS] = {};
    float modulators[OPERATORS] = {};
    float matrix[ROWS][OPERATORS] = {}; // scaled

private:
    engine::AudioInport* inputs[9] = {};
    engine::AudioOutport* outputs[OPERATORS] = {};
};

// Inports: trigger (decimal events: the amplitude), frequency (hertz, or a
// MIDI pitch with the exponential-pitch flag), decay seconds; outport 0 the tone.
class SineResonatorAtomProcessor final : public engine::FixedPortsProcessor<SineResonatorAtomProcessor, 3, 1> {
public:
    SineResonatorAtomProcessor(const engine::PortLayout* layout, const engine::ProcessorCreationArgument* argument);

    // Phase and amplitude back to 0.
    void deactivate() override;
    engine::ProcessableAndProcessFunc chooseProcessFunc(engine::ProcessableOptions* options) override;
    // 0: the exponential-pitch flag (bool).
    void processMessage(engine::uint id, const engine::Arguments* arguments) override;
    // Audio thread; never allocates.
    void process(const engine::Context* context);

    float phase = 0.0f;
    float increment = 0.0f;
    float amplitude = 0.0f;
    float decayFactor = 0.0f;
    float lastFrequency = 0.0f;
    float lastDecay = 0.0f;
    std::int32_t countdown = 0;
    bool exponentialPitch = false;

private:
    engine::EventInport trigger;
    engine::AudioInport frequency, decayTime;
    engine::AudioOutport output;
};

} // namespace tmo::common_atoms
