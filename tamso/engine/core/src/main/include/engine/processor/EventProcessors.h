#pragma once
// Small processors of event and value streams: the event gate of the modular devices' event switch atom, the
// timer atom's tick source, the boolean value source a node uses to turn a model attribute into events, and
// the track mixer's two-input arithmetic.
//
// Threads: built on the model side (not real-time; throw BadAllocation); run and told messages on the audio
// thread, where they never allocate except through an event buffer's own growth.

#include "engine/core/DynamicPortsProcessor.h"
#include "engine/core/FixedPortsProcessor.h"
#include "engine/port/Inport.h"
#include "engine/port/Outport.h"

namespace engine {

// Inport 0 events of any kind, inport 1 a boolean gate; outport 0 events of the input's kind. Passes the
// events that fall where the gate is on (the gate value at an event's whole frame).
class EventSwitchProcessor : public DynamicPortsProcessor {
public:
    EventSwitchProcessor(const PortLayout* layout, const ProcessorCreationArgument* argument);
    ProcessableAndProcessFunc chooseProcessFunc(ProcessableOptions* options) override;
    void processBlock(const Context* context);
};

// Inport 0 audio, a pitch in semitones (69 = 440 Hz); outport 0 tick events, one per period of the pitch's
// frequency with sub-frame precision. The phase carries across blocks. A block never holds more ticks than an
// event buffer can: past that the phase advances arithmetically; a non-finite frequency ticks nothing.
class TimerProcessor : public DynamicPortsProcessor {
public:
    TimerProcessor(const PortLayout* layout, const ProcessorCreationArgument* argument);
    ProcessableAndProcessFunc chooseProcessFunc(ProcessableOptions* options) override;
    void processBlock(const Context* context);

    float phase = 0;     // hertz x frames up to the next tick
    float phaseStep = 0; // the processing rate in frames per second
};

// No inports; one boolean discrete-parameter outport. Message 1 sets the value; the next block sends it at
// time 0, after which the processor suspends itself until the next message.
class BoolAttributeProcessor : public FixedPortsProcessor<BoolAttributeProcessor, 0, 1> {
public:
    static constexpr uint kSetValueMessage = 1;

    BoolAttributeProcessor();
    ProcessableAndProcessFunc chooseProcessFunc(ProcessableOptions* options) override;
    Inport* getInport(uint) override { return nullptr; }
    void processMessage(uint id, const Arguments* arguments) override;
    void processBlock(const Context* context);

    DiscreteParameterOutport outport;
    bool value = false;
    bool valueChanged = false;
};

// A + B for two stereo inports into an own outport.
class AdditionProcessor22 : public FixedPortsProcessor<AdditionProcessor22, 2, 1> {
public:
    AdditionProcessor22(const PortLayout* layout, const ProcessorCreationArgument* argument);
    ProcessableAndProcessFunc chooseProcessFunc(ProcessableOptions* options) override;
    void processBlock(const Context* context);
    // The block with `bSamples` in place of what inport b holds: for an owner that knows inport b's outport
    // would only hold a copy of them. Audio thread; never allocates.
    void processBlockWith(const AudioBuffer& bSamples, const Context* context);

    AudioInport a;
    AudioInport b;
    AudioOutport output;
};

// A x B, stereo A by mono B (B's sample applied to both channels).
class MultiplicationProcessor21 : public FixedPortsProcessor<MultiplicationProcessor21, 2, 1> {
public:
    MultiplicationProcessor21(const PortLayout* layout, const ProcessorCreationArgument* argument);
    ProcessableAndProcessFunc chooseProcessFunc(ProcessableOptions* options) override;
    void processBlock(const Context* context);

    AudioInport a;
    AudioInport b;
    AudioOutport output;
};

} // namespace engine
