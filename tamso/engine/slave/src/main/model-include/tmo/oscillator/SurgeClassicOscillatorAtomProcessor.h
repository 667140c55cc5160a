#pragma once

// The classic oscillator atom's processor: nine inports (pitch, shape,
// width 1, width 2, sub mix, sync, unison detune as audio; the unison voice
// count as a discrete parameter; reset events) and one stereo outport.
//
// Built on the model thread from the atom's port layout at the layout's
// processing rate; runs on the audio thread without allocating. Each block
// is rendered in chunks of at most 32 frames, the pitch read at each chunk's
// start; every reset event restarts all voices in phase at its frame.

#include "engine/core/FixedPortsProcessor.h"
#include "engine/port/Inport.h"
#include "engine/port/Outport.h"
#include "tmo/oscillator/ClassicOscillator.h"

namespace engine {
struct Context;
struct PortLayout;
struct ProcessorCreationArgument;
}

namespace tmo::common_atoms {

class SurgeClassicOscillatorAtomProcessor final
    : public engine::FixedPortsProcessor<SurgeClassicOscillatorAtomProcessor, 9, 1> {
public:
    // Model thread. The output holds one block at the layout's processing
    // rate, two channels whatever the outport type. Throws BadAllocation, and
    // std::runtime_error ("wrong sample rate") for a family oversampling at
    // a rate of neither family.
    SurgeClassicOscillatorAtomProcessor(const engine::PortLayout* layout,
                                        const engine::ProcessorCreationArgument* argument);

    // The next block starts from scratch, at the pitch of its first frame.
    void deactivate() override;
    // The reset inport: unconnected, no reset comes.
    bool isInportOptional(engine::uint index) override { return index == 8; }
    // Always `process`.
    engine::ProcessableAndProcessFunc chooseProcessFunc(engine::ProcessableOptions* options) override;
    // Audio thread; never allocates.
    void process(const engine::Context* context);

    osc_super oscillator;
    bool needsStart = true;

private:
    engine::AudioInport pitchInput, shapeInput, width1Input, width2Input, subMixInput, syncInput, detuneInput;
    engine::DiscreteParameterInport voiceCountInput;
    engine::EventInport resetInput;
    engine::AudioOutport output;
};

} // namespace tmo::common_atoms
