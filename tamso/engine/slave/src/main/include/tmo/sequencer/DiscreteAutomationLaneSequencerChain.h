#pragma once

// The one-lane automation chains of switches, choices and the time
// signature: the boolean chain (BoolAutomationLaneSequencerChain, kind 3) of
// BooleanValueAtomNode, the enum chain (EnumAutomationLaneSequencerChain,
// kind 4) of the integer and indexed nodes, and the template the
// time-signature chain (kind 5) of the transport's area builds on. As for
// the continuous chain (see AutomationLaneSequencerChain.h): one sequencer processor fed by one
// clip-event input, a simple interpolator whose events (the chain's output,
// room for 32) become the node's block automation events, and the state the
// chain's step (`processChain`) keeps between blocks (a ring of 2048 delayed
// lane events, the last delivered value).
//
// Life cycle as for every chain: made by the node's `createAutomationChain`
// on request of the automation lane node, attached, activated with the lane
// and deleted by its owner. Built on the thread that makes it; run on the
// audio thread.

#include <cstdint>

#include "engine/event/Events.h"
#include "tmo/control/AbstractIntegerValueAtomNode.h"
#include "tmo/sequencer/AutomationLaneSequencerChain.h"
#include "tmo/control/BooleanValueAtomNode.h"
#include "tmo/sequencer/AutomationEventSequencer.h"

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

// One lane, no relative lanes; the interpolator reads the chain's output.
template <class Chain, class Sequencer, class Target, class T, uint32_t OutputCode>
class NonModulatableAutomationLaneSequencerChain
    : public AutomationLaneSequencerChain<Chain, Sequencer, Target, SimpleAutomationInterpolator<T>, 1> {
public:
    using Base = AutomationLaneSequencerChain<Chain, Sequencer, Target, SimpleAutomationInterpolator<T>, 1>;
    using Event = typename automation::EventOf<T>::type;
    using Value = T;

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
