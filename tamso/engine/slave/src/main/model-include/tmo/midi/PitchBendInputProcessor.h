#pragma once

// The pitch-bend input atom's processor: the pitch-bend messages of MIDI
// channel 1 on inport 0 become a signal from -range to +range·8191/8192 on
// outport 0, glided there by a quadratic follower whose last part settles at
// a bounded slope. The range is the atom's when the processor is built.
//
// Built on the model thread; run on the audio thread without allocating.

#include <cstdint>

#include "engine/dsp/SmoothedValue.h"
#include "engine/port/Inport.h"
#include "engine/port/Outport.h"
#include "tmo/component/DynamicPortsAtomProcessor.h"

namespace engine {
struct Context;
struct PortLayout;
struct ProcessorCreationArgument;
}

namespace tmo::common_atoms {

class PitchBendInputProcessor final : public core::DynamicPortsAtomProcessor {
public:
    PitchBendInputProcessor(const engine::PortLayout* layout, const engine::ProcessorCreationArgument* argument);

    engine::ProcessableAndProcessFunc chooseProcessFunc(engine::ProcessableOptions* options) override;
    // Audio thread; never allocates.
    void process(const engine::Context* context);

    float range = 2.0f;
    std::int32_t midiChannel = 0;
    engine::SmoothedValue smoothed;

private:
    engine::EventInport* input = nullptr;
    engine::AudioOutport* output = nullptr;
};

} // namespace tmo::common_atoms
