#pragma once
// engine::IIRProcessor — a mono or stereo biquad whose coefficients arrive as biquad events (from the biquad
// coefficient processor) and glide linearly to each new set over the event's ramp length; a boolean input
// switches it off, and the input then passes through (compressed buffers stay compressed).
//
// Ports: inport 0 audio (1 or 2 channels), inport 1 biquad events, inport 2 boolean events (optional: on
// while unconnected), outport 0 filtered audio of the same channel count. The recurrence is the transposed
// direct form II in double precision; a ramp of r frames steps the coefficients before each frame and so
// reaches the new set on its r-th frame. Until the first event all coefficients are 0: the output is silence.
//
// Threads: built by the biquad filter atom's factory on the model side; run on the audio thread.

#include "engine/core/FixedPortsProcessor.h"
#include "engine/core/PortLayout.h"
#include "engine/port/Inport.h"
#include "engine/port/Outport.h"

#include <cstdint>

namespace engine {

class IIRProcessor : public FixedPortsProcessor<IIRProcessor, 3, 1> {
public:
    // Channels from the layout's first inport type, the outport from its first outport type at one chunk of
    // the layout's rate. Not real-time; throws BadAllocation.
    IIRProcessor(const PortLayout* layout, const ProcessorCreationArgument* argument);

    bool isInportOptional(uint index) override { return index == 2; }
    // The mono or stereo block routine; the empty record (a silent output) for any other channel count.
    ProcessableAndProcessFunc chooseProcessFunc(ProcessableOptions* options) override;

    // Audio thread; never allocates.
    template <uint C>
    void processBlock(const Context* context);

    AudioInport input;
    DiscreteParameterInport coefficientInport;
    DiscreteParameterInport enableInport;
    AudioOutport output;

    double state1[2] = {};
    double state2[2] = {};
    uint channels;
    double coefficients[5] = {}; // a1, a2, b0, b1, b2
    double increments[5] = {};
    bool isIdentity = false;
    bool enabled = true;
    std::int32_t rampRemaining = 0;
};

} // namespace engine
