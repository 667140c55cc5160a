#pragma once

// StepSequencerAtomProcessor: the clock of a step-sequenced patch. It
// outputs the current step index, advancing at a rate in steps per beat
// (synchronised: on the beat grid, optionally with the document's shuffle,
// realigned to the transport position at every start) or in steps per
// second (free). It looks at the transport as it was `alignmentDelay`
// frames ago, so that a device after latency-compensated processing stays
// in step.
//
// Peer values are bounded: step counts below 1 count as 1, rates below
// 0.001 (or NaN) as 0.001 and above 100 as 100, and the alignment delay
// reaches no further back than the transport's history holds.
//
// Built on the model thread; run and told messages on the audio thread,
// where it allocates nothing.

#include <cstdint>

#include "engine/core/FixedPortsProcessor.h"
#include "engine/port/Inport.h"
#include "engine/port/Outport.h"

namespace engine {
struct Context;
struct PortLayout;
struct ProcessorCreationArgument;
}

namespace tmo::common_atoms {

class StepSequencerAtomProcessor final : public engine::FixedPortsProcessor<StepSequencerAtomProcessor, 5, 1> {
public:
    static constexpr engine::uint kAlignmentDelayMessage = 0;

    StepSequencerAtomProcessor(const engine::PortLayout* layout, const engine::ProcessorCreationArgument* argument);

    bool isInportOptional(engine::uint index) override { return index == 4; }
    // An outport of another kind than the inport's reads as unconnected.
    void connectInport(engine::uint index, const engine::Outport* outport) override;
    engine::ProcessableAndProcessFunc chooseProcessFunc(engine::ProcessableOptions* options) override;
    void processMessage(engine::uint id, const engine::Arguments* arguments) override;
    void process(const engine::Context* context);

    std::int32_t stepIndex = 0;
    std::int32_t stepCount = 1;
    std::int32_t alignmentDelay = 0;
    std::int64_t countdown = 0;   // to the next boundary, 2^-32 beat (or second)
    std::int64_t grooveOffset = 0; // the shuffle delay of the boundary last scheduled
    bool synchronised = true;

    engine::AudioInport rate;
    engine::DiscreteParameterInport sync;
    engine::DiscreteParameterInport groove;
    engine::DiscreteParameterInport steps;
    engine::EventInport reset;
    engine::DiscreteParameterOutport output;

private:
    void advanceRange(std::uint32_t first, std::uint32_t last);
    void realign(std::uint32_t frame);
    void scheduleNextStep(std::uint32_t frame);
    void takeStep(std::uint32_t frame);
    void setOutput(std::int32_t value, std::int32_t time);
    std::int64_t stepLengthAt(std::uint32_t frame) const noexcept;
    double rateAt(std::uint32_t frame) const noexcept;
    std::int64_t shuffleOffset(std::int64_t position) const noexcept;
    std::int32_t delayedBack(std::uint32_t frame) const noexcept;
    std::uint8_t delayedFlags(std::uint32_t frame) const noexcept;
    bool grooveOn() const noexcept;

    const engine::Context* context = nullptr; // the chunk being processed
    std::uint32_t length = 0;
};

} // namespace tmo::common_atoms
