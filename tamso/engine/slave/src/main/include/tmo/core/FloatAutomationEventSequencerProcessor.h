#pragma once

// FloatAutomationEventSequencerProcessor: one lane of a continuous
// parameter's automation chain. Its clip-event inport is fed with the lane's
// automation clips; it plays them into float automation events (32 to start
// with, event type 17) on its outport. A lane with a neutral value outputs
// that value where no clip plays (the relative lanes: 0 added, 1 as factor).
// Playing the clips belongs to the automation playback; until it plays, the
// processor publishes no process function and its output stays empty.
//
// Built through its creator singleton on the thread that builds the chain;
// run on the audio thread.

#include <cstdint>

#include "engine/core/FixedPortsProcessor.h"
#include "engine/port/Inport.h"
#include "engine/port/Outport.h"

namespace engine {
struct PortLayout;
struct ProcessorCreationArgument;
}

namespace tmo::core {

class FloatAutomationEventSequencerProcessor
    : public engine::FixedPortsProcessor<FloatAutomationEventSequencerProcessor, 1, 1> {
public:
    static constexpr uint16_t OUTPUT_CAPACITY = 32;

    // Throws the standard bad-allocation exception.
    FloatAutomationEventSequencerProcessor(const engine::PortLayout* layout,
                                           const engine::ProcessorCreationArgument* argument);

    engine::EventBufferBase* getOutputEvents() const noexcept { return output.getBuffer(); }
    const engine::EventInport& getClipInput() const noexcept { return clipInput; }

    int16_t playState = 0;
    bool hasNeutralValue = false;
    float neutralValue = 0;
    int32_t clipIndex = -1;

private:
    engine::EventInport clipInput;
    engine::EventOutport output;
};

} // namespace tmo::core
