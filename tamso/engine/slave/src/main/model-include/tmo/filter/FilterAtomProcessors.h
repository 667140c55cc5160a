#pragma once

// The processors of the biquad coefficient, all-pass, nested all-pass,
// moving-average, moving-maximum and low-cut atoms. (The biquad filter and
// the multimode filter atoms run the engine's own IIR and ladder processors.)
//
// Built on the model thread from the atom's port layout and settings (the
// delay lines and windows are sized then); run on the audio thread, where
// they allocate nothing. The one-channel kernels (the all-pass lines and the
// moving maximum) filter an input's first channel; an outport of more
// channels gets that result in each of them, so no channel holds a stale
// block.

#include <cstdint>

#include "engine/core/DynamicPortsProcessor.h"
#include "engine/core/FixedPortsProcessor.h"
#include "engine/dsp/AllpassDelay.h"
#include "engine/dsp/Delay.h"
#include "engine/port/Inport.h"
#include "engine/port/Outport.h"
#include "engine/processor/BiquadCoeffProcessor.h"
#include "engine/vector/AlignedArray.h"
#include "engine/vector/AudioBuffer.h"

namespace engine {
struct Context;
struct PortLayout;
struct ProcessorCreationArgument;
}

namespace tmo::common_atoms {

// engine::BiquadCoeffProcessor with the atom's filter types: inport 0 takes
// tamso_common_atoms.biquad_filter_type values, which it maps onto the
// engine's internal types.
class BiquadCoefficientAtomProcessor final : public engine::BiquadCoeffProcessor {
public:
    // Model thread; throws BadAllocation.
    BiquadCoefficientAtomProcessor(const engine::PortLayout* layout, const engine::ProcessorCreationArgument* argument);

    // 0→0, 1→1, 2→2, 3→4, 4→6, 5→7, 6→8, 7→3; any other value fails a fatal
    // assertion ("Not implemented"), or reads as low-pass with assertions off.
    int mapEventTypeToInternalType(int value) override;
    // The engine's routine while the layout gives the four inports and the
    // event outport it reads; else the empty record (the ports come from
    // the project).
    engine::ProcessableAndProcessFunc chooseProcessFunc(engine::ProcessableOptions* options) override;
};

// One Schroeder all-pass: inport 0 the audio, 1 the delay time in seconds
// (its first frame, once per block), 2 the gain; outport 0.
class AllpassFilterAtomProcessor final : public engine::FixedPortsProcessor<AllpassFilterAtomProcessor, 3, 1> {
public:
    // The line holds the atom's "max_delay_time" (0.2 s without an atom) at
    // the processing rate, plus 100 frames. Model thread; throws BadAllocation.
    AllpassFilterAtomProcessor(const engine::PortLayout* layout, const engine::ProcessorCreationArgument* argument);

    engine::ProcessableAndProcessFunc chooseProcessFunc(engine::ProcessableOptions* options) override;
    // Zeroes the line; the delay and write position stay.
    void deactivate() override;
    void processBlock(const engine::Context* context);

    std::int32_t lastDelay = -1;
    engine::AllpassDelayLine line;

private:
    engine::AudioInport input;
    engine::AudioInport delayInput;
    engine::AudioInport gainInput;
    engine::AudioOutport output;
    // One-channel copies of wider signals, and the result before it is spread.
    engine::AudioBufferPtr scratchIn;
    engine::AudioBufferPtr scratchGain;
    engine::AudioBufferPtr scratchOut;
};

// An outer all-pass whose delay holds an inner one: inport 0 the audio, 1
// and 2 the outer and inner delay times in seconds, 3 and 4 the outer and
// inner gains; outport 0.
class NestedAllpassFilterAtomProcessor final
    : public engine::FixedPortsProcessor<NestedAllpassFilterAtomProcessor, 5, 1> {
public:
    NestedAllpassFilterAtomProcessor(const engine::PortLayout* layout,
                                     const engine::ProcessorCreationArgument* argument);

    engine::ProcessableAndProcessFunc chooseProcessFunc(engine::ProcessableOptions* options) override;
    void processBlock(const engine::Context* context);

    std::int32_t lastOuterDelay = -1;
    std::int32_t lastInnerDelay = -1;
    engine::NestedAllpassDelayLine line;

private:
    engine::AudioInport input;
    engine::AudioInport outerDelayInput;
    engine::AudioInport innerDelayInput;
    engine::AudioInport outerGainInput;
    engine::AudioInport innerGainInput;
    engine::AudioOutport output;
    engine::AudioBufferPtr scratchIn;
    engine::AudioBufferPtr scratchOuterGain;
    engine::AudioBufferPtr scratchInnerGain;
    engine::AudioBufferPtr scratchOut;
};

// The window length of the moving filters: "length_in_samples_at_44khz" ×
// 1, 2 or 4 by the processing rate (below 64 kHz, below 128 kHz, above).
std::uint32_t movingWindowLength(std::int32_t lengthAt44k, std::uint32_t processingRate) noexcept;

// The mean of the last n samples by a running sum that is re-based on the
// exact window total every n samples, in single or double precision; one or
// two channels averaged as such, wider inputs by their first channel.
class MovingAverageFilterAtomProcessor final
    : public engine::FixedPortsProcessor<MovingAverageFilterAtomProcessor, 1, 1> {
public:
    MovingAverageFilterAtomProcessor(const engine::PortLayout* layout,
                                     const engine::ProcessorCreationArgument* argument);

    // Primes again with the next block's first frame.
    void activate() override;
    engine::ProcessableAndProcessFunc chooseProcessFunc(engine::ProcessableOptions* options) override;
    template <class T>
    void processBlock(const engine::Context* context);

    std::uint32_t windowLength() const noexcept { return n; }
    std::uint32_t historyLength() const noexcept { return history.length(); }
    bool doublePrecision = false;

private:
    engine::AudioInport input;
    engine::AudioOutport output;
    engine::SampleDelay history;
    std::uint32_t n;
    std::uint32_t channels;
    std::int32_t count = 0;
    bool prime = true;
    double inverseN;
    float inverseNFloat;
    double sum[2] = {};
    double total[2] = {};
    float sumFloat[2] = {};
    float totalFloat[2] = {};
};

// The maximum of the last W samples of the first channel, kept in groups of
// eight so that each frame costs about (W − 9)/8 + 9 comparisons.
class MovingMaximumFilterAtomProcessor final
    : public engine::FixedPortsProcessor<MovingMaximumFilterAtomProcessor, 1, 1> {
public:
    MovingMaximumFilterAtomProcessor(const engine::PortLayout* layout,
                                     const engine::ProcessorCreationArgument* argument);

    engine::ProcessableAndProcessFunc chooseProcessFunc(engine::ProcessableOptions* options) override;
    void processBlock(const engine::Context* context);

    std::uint32_t windowLength() const noexcept { return W; }
    std::uint32_t historyLength() const noexcept { return m; }

private:
    engine::AudioInport input;
    engine::AudioOutport output;
    engine::AlignedArray<float> line;
    std::uint32_t m;
    std::uint32_t W;
    std::uint32_t writeIndex = 0;
    float partial = 0.0f;
};

// The cut filters' common processor: the pole count, following node
// message 0.
class LowOrHighCutAtomProcessor : public engine::DynamicPortsProcessor {
public:
    static constexpr engine::uint kPoleCountMessage = 0;

    void processMessage(engine::uint id, const engine::Arguments* arguments) override;

    std::int32_t poleCount = 1;

protected:
    LowOrHighCutAtomProcessor(const engine::PortLayout* layout);
};

// The low cut: its outports keep the silence they were made with.
class LowCutAtomProcessor final : public LowOrHighCutAtomProcessor {
public:
    LowCutAtomProcessor(const engine::PortLayout* layout, const engine::ProcessorCreationArgument* argument);

    engine::ProcessableAndProcessFunc chooseProcessFunc(engine::ProcessableOptions* options) override;
    void processBlock(const engine::Context*) {}
};

} // namespace tmo::common_atoms
