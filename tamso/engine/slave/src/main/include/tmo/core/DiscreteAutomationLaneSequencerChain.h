#pragma once

// The one-lane automation chains of switches and choices: the boolean chain
// (BoolAutomationLaneSequencerChain, lane kind 3) of BooleanValueAtomNode and
// the enum chain (EnumAutomationLaneSequencerChain, lane kind 4) of the
// integer and indexed nodes. Structure only, as for the continuous chain (see
// AutomationLaneSequencerChain.h): one sequencer processor fed by one
// clip-event input, a simple interpolator whose events (the chain's output,
// room for 32) become the node's block automation events, and the state the
// lane step keeps between blocks (a ring of 2048 delayed lane events, the
// last delivered value). The lane step itself belongs to the automation
// playback and works on the public fields here.
//
// Life cycle as for every chain: made by the node's `createAutomationChain`
// on request of the automation lane node, attached, activated with the lane
// and deleted by its owner. Built on the thread that makes it; run on the
// audio thread.

#include <cstdint>

#include "engine/core/FixedPortsProcessor.h"
#include "engine/event/Events.h"
#include "engine/port/Inport.h"
#include "engine/port/Outport.h"
#include "tmo/core/AbstractIntegerValueAtomNode.h"
#include "tmo/core/AutomationLaneSequencerChain.h"
#include "tmo/core/BooleanValueAtomNode.h"

namespace engine {
struct PortLayout;
struct ProcessorCreationArgument;
}

namespace tmo::core {

// The lane of a discrete chain: whether it holds the parameter right now,
// and the chain's output as the events of the block.
template <class T>
class SimpleAutomationInterpolator : public AutomationInterpolator {
public:
    bool isActive() const noexcept override { return holdsValue != 0; }
    // The block's events are not empty.
    bool hasEvents() const noexcept { return events != nullptr && events->count > 0; }

    int32_t timeAlignmentDelay = 0;
    uint8_t holdsValue = 0;                   // the lane holds a value
    engine::EventBufferBase* events = nullptr; // the chain's output (not owned)
    T latestValue{};                          // the latest lane value
};

// The sequencer of a discrete lane: plays the lane's clip events (inport 0)
// into automation events of the chain's value kind (outport 0, room for 32).
// Until the automation playback plays it, it publishes no process function.
template <class Self, uint32_t OutputCode>
class DiscreteAutomationEventSequencerProcessor : public engine::FixedPortsProcessor<Self, 1, 1> {
public:
    static constexpr uint16_t OUTPUT_CAPACITY = 32;

    // Throws the standard bad-allocation exception.
    DiscreteAutomationEventSequencerProcessor(const engine::PortLayout*, const engine::ProcessorCreationArgument*)
        : output(OutputCode, OUTPUT_CAPACITY)
    {
        this->setPorts({&clipInput}, {&output});
    }

    engine::EventBufferBase* getOutputEvents() const noexcept { return output.getBuffer(); }
    const engine::EventInport& getClipInput() const noexcept { return clipInput; }

private:
    engine::EventInport clipInput;
    engine::EventOutport output;
};

class EnumAutomationEventSequencerProcessor final
    : public DiscreteAutomationEventSequencerProcessor<EnumAutomationEventSequencerProcessor, 18> {
public:
    using DiscreteAutomationEventSequencerProcessor::DiscreteAutomationEventSequencerProcessor;
};

class BoolAutomationEventSequencerProcessor final
    : public DiscreteAutomationEventSequencerProcessor<BoolAutomationEventSequencerProcessor, 19> {
public:
    using DiscreteAutomationEventSequencerProcessor::DiscreteAutomationEventSequencerProcessor;
};

// One lane, no relative lanes; the interpolator reads the chain's output.
template <class Chain, class Sequencer, class Target, class T, uint32_t OutputCode>
class NonModulatableAutomationLaneSequencerChain
    : public AutomationLaneSequencerChain<Chain, Sequencer, Target, SimpleAutomationInterpolator<T>, 1> {
public:
    using Base = AutomationLaneSequencerChain<Chain, Sequencer, Target, SimpleAutomationInterpolator<T>, 1>;
    using Event = engine::AutomationEvent<T>;

    // Throws the standard bad-allocation exception.
    NonModulatableAutomationLaneSequencerChain(Target* target, int32_t kind) : Base(target, kind, OutputCode)
    {
        this->interpolators[0].events = this->output;
    }

    SimpleAutomationInterpolator<T>& getSimpleInterpolator() noexcept { return this->interpolators[0]; }

    // The lane step's delay line and what it last delivered.
    Event delayRing[AutomationLaneSequencerChainBase::DELAY_RING_SIZE] = {};
    uint32_t delayReadIndex = 0;
    uint32_t delayWriteIndex = 0;
    uint8_t lastApplies = 0;
    T lastValue{};
};

class EnumAutomationLaneSequencerChain final
    : public NonModulatableAutomationLaneSequencerChain<EnumAutomationLaneSequencerChain,
                                                        EnumAutomationEventSequencerProcessor,
                                                        AbstractIntegerValueAtomNode, int32_t, 18> {
public:
    explicit EnumAutomationLaneSequencerChain(AbstractIntegerValueAtomNode* target)
        : NonModulatableAutomationLaneSequencerChain(target, integerValue)
    {
    }
};

class BoolAutomationLaneSequencerChain final
    : public NonModulatableAutomationLaneSequencerChain<BoolAutomationLaneSequencerChain,
                                                        BoolAutomationEventSequencerProcessor, BooleanValueAtomNode,
                                                        bool, 19> {
public:
    explicit BoolAutomationLaneSequencerChain(BooleanValueAtomNode* target)
        : NonModulatableAutomationLaneSequencerChain(target, booleanValue)
    {
    }
};

} // namespace tmo::core
