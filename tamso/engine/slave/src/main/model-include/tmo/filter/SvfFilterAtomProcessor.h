#pragma once

// The state-variable filter atom's processor: a trapezoidal (zero-delay
// feedback) state-variable filter whose cutoff, resonance and gain arrive as
// audio-rate signals. Inports: 0 the audio, 1 the filter type (integer
// values of tamso_core.svf_filter_type), 2 the cutoff in Hz, 3 the linear
// gain of the bell and shelves, 4 the resonance (a Q, or the damping itself
// in the "R2" resonance mode), 5 enabled (optional). One outport of 1, 2, 4
// or 8 channels.
//
// Built on the model thread from the atom's settings; everything else runs on
// the audio thread and allocates nothing: the per-frame coefficients are
// computed block-wide by the buffer operations into buffers on the stack, the
// frame loop filters the channels in the lanes of one 4-wide vector.
//
// One template family serves every configuration: processBlock<C, N, L> with
// C the lane layout (4: four channels; 2: two channels; 1: one channel, and
// eight channels in two passes of four), N the sub-steps per frame (1 to 4)
// and L the soft limiter. Each channel is filtered on its own with the
// frame's coefficients; the state keeps, per channel, both stages of the
// cascaded types.

#include <cstdint>

#include "engine/core/FixedPortsProcessor.h"
#include "engine/port/Inport.h"
#include "engine/port/Outport.h"

namespace engine {
class AudioBuffer;
struct Context;
struct PortLayout;
struct ProcessorCreationArgument;
}

namespace tmo::common_atoms {

class SvfFilterAtomProcessor final : public engine::FixedPortsProcessor<SvfFilterAtomProcessor, 6, 1> {
public:
    // Node messages, one argument each.
    static constexpr engine::uint kInternalOversamplingMessage = 0; // int32; chooses again
    static constexpr engine::uint kNonlinearityMessage = 1;         // int32; chooses again
    static constexpr engine::uint kClipGainMessage = 2;             // float, the linear clip gain
    static constexpr engine::uint kResonanceModeMessage = 3;        // int32, 0 "Q", else "R2"
    static constexpr std::int32_t kSoftLimit = 4;                   // the nonlinearity that limits
    static constexpr std::int32_t kBypass = 13;                     // the filter type that passes through

    // The most frames one pass of the coefficient stages covers; a longer
    // block is filtered in passes of this many (the coefficients are
    // computed sample by sample, so the passes give the same result).
    static constexpr engine::uint kPassFrames = 256;

    // Model thread. The outport has the channel count of the layout's first
    // outport type and no buffer when that type carries no audio. The
    // settings come from the layout's atom (defaults without one). Throws
    // BadAllocation.
    SvfFilterAtomProcessor(const engine::PortLayout* layout, const engine::ProcessorCreationArgument* argument);

    bool isInportOptional(engine::uint index) override { return index == 5; }
    void processMessage(engine::uint id, const engine::Arguments* arguments) override;
    // The state starts from zero; deactivate keeps it.
    void activate() override;
    // processBlock for the output's lane layout, N and the limiter; the empty
    // record for an N outside 1 to 4 or without an output buffer.
    engine::ProcessableAndProcessFunc chooseProcessFunc(engine::ProcessableOptions* options) override;

    // One block: copies the input through while disabled, in "bypass" and for
    // the types without a filter, else filters; a non-finite value anywhere
    // in the state afterwards clears it and passes the block's input through.
    template <int C, int N, bool L>
    void processBlock(const engine::Context* context);

    // The per-frame coefficient buffers of the filter types (mono float
    // buffers of `frames` frames; compressed where their inputs are), from
    // the cutoff fc, resonance and gain buffers (mono). With the Q resonance
    // mode k is filled and returned, else the resonance buffer is returned.
    // `normalise` also fills the limiter's sensitivity s.
    static const engine::AudioBuffer* prepareCoefficients(int n, const engine::AudioBuffer& cutoff,
                                                          const engine::AudioBuffer& resonance, std::int32_t mode,
                                                          double samplePeriod, float inverseClipGain, bool normalise,
                                                          engine::AudioBuffer& g, engine::AudioBuffer& k,
                                                          engine::AudioBuffer& G, engine::AudioBuffer* s,
                                                          engine::uint frames) noexcept;
    // The shelves: g and G with the damping 1.
    static void prepareCutoffCoefficients(int n, const engine::AudioBuffer& cutoff, double samplePeriod,
                                          engine::AudioBuffer& g, engine::AudioBuffer& G, engine::uint frames) noexcept;
    // The bell (one sub-step at every N): g, k = 1/(max(Q, 0.1)·√A), G and
    // its input scale q = (A − 1)·k; s with `normalise`.
    static void prepareGainCoefficients(const engine::AudioBuffer& cutoff, const engine::AudioBuffer& resonance,
                                        const engine::AudioBuffer& gain, double samplePeriod, float inverseClipGain,
                                        bool normalise, engine::AudioBuffer& g, engine::AudioBuffer& k,
                                        engine::AudioBuffer& G, engine::AudioBuffer& q, engine::AudioBuffer* s,
                                        engine::uint frames) noexcept;

    // The filter state, lane i of each slot: stage 1 of channel i for i < 8,
    // stage 2 (cascaded types) of channel i − 8 from 8 on. stageOutput holds
    // each stage's output of the previous frame; stage 2 filters stage 1's.
    struct FilterState {
        alignas(16) float inputHistory[16];
        alignas(16) float bandState[16];
        alignas(16) float lowState[16];
        alignas(16) float limiterGain[16];
        alignas(16) float stageOutput[16];
    };
    FilterState _filterState{};

    std::int32_t _nonlinearity = kSoftLimit;
    std::int32_t _resonanceMode = 0;
    std::int32_t _internalOversampling = 1;
    float _clipGain = 1.0f;
    float _clipGainReciprocal = 1.0f;

private:
    // One block of filter type T: the kernel every mode loop below runs.
    template <int T, int C, int N, bool L>
    void filter(const engine::AudioBuffer& in, engine::AudioBuffer& out, const engine::Context* context,
                engine::uint frames) noexcept;

    // The mode loops the dispatcher calls, one per filter type; N and L as
    // the type takes them (the bell one step, the shelves no limiter, the
    // cascades at least two steps and always the limiter).
#define QUONTA_SVF_MODE_LOOP(name)                                                                            \
    template <int C, int N, bool L>                                                                            \
    void name(const engine::AudioBuffer& in, engine::AudioBuffer& out, const engine::Context* context,          \
              engine::uint frames) noexcept;
    QUONTA_SVF_MODE_LOOP(processLowpass12)
    QUONTA_SVF_MODE_LOOP(processHighpass12)
    QUONTA_SVF_MODE_LOOP(processBandpass)
    QUONTA_SVF_MODE_LOOP(processBell)
    QUONTA_SVF_MODE_LOOP(processNotch)
    QUONTA_SVF_MODE_LOOP(processLoshelf)
    QUONTA_SVF_MODE_LOOP(processHishelf)
    QUONTA_SVF_MODE_LOOP(processAllpass)
    QUONTA_SVF_MODE_LOOP(processLowpass24)
    QUONTA_SVF_MODE_LOOP(processHighpass24)
    QUONTA_SVF_MODE_LOOP(processBandpass12)
#undef QUONTA_SVF_MODE_LOOP

    engine::AudioInport input;
    engine::DiscreteParameterInport typeInput;
    engine::AudioInport cutoffInput;
    engine::AudioInport gainInput;
    engine::AudioInport resonanceInput;
    engine::DiscreteParameterInport enabledInput;
    engine::AudioOutport output;
};

} // namespace tmo::common_atoms
