#pragma once

// Automation lane sequencer chains: the lanes through which automation is
// played into one parameter's node (its target). A continuous parameter's
// chain has three lanes: 0 absolute automation, 1 additive and 2
// multiplicative (relative lanes, with the neutral values 0 and 1); switches,
// choices and the time signature have one lane each.
//
// Each lane has an event-sequencer processor fed by its own clip-event
// outport and an interpolator state. The lanes processor fills the inputs
// and, at the end of its block, calls `processChain`: it runs the
// sequencers, merges their events into one stream of value events for the
// target (additive and multiplicative automation applied on top of the
// absolute value), delays the stream by the target's time-alignment delay,
// reports changed values to the atom and hands the value to the track's
// recorder while automation is written. After the last activity the step
// keeps running for the delay plus one block so that delayed values arrive,
// then only counts down.
//
// Delay rings hold 2048 entries; when more are pending (a delay of more than
// about 2048 blocks), the newest pending entry is replaced, so the latest
// value always arrives.
//
// Life cycle: the target makes its chain (`createAutomationChain`) on request
// of the automation lane node, which calls `build`, attaches it to the target
// and activates and deactivates it with itself; its owner deletes it. Built
// on the thread that makes it; run on the audio thread. Allocated 64-byte
// aligned (a processable).

#include <cstdint>
#include <memory>
#include <utility>

#include "engine/core/EngineNode.h"
#include "engine/core/ProcessorCreator.h"
#include "engine/event/EventBuffer.h"
#include "engine/event/Events.h"
#include "engine/port/Outport.h"
#include "tmo/control/AutomationLaneSequencerChainBase.h"

namespace tmo::core {

// One lane's interpolation state of a continuous parameter's chain.
class FloatAutomationInterpolator : public AutomationInterpolator {
public:
    bool isActive() const noexcept override { return applies != 0; }
    bool isRamping() const noexcept { return slope != 0; }

    int32_t timeAlignmentDelay = 0;
    uint8_t applies = 0;  // the last event read applies (the lane plays)
    uint8_t hasValue = 1; // false after a no-value event
    float value = 0;
    float slope = 0;      // value change per frame
    int32_t remaining = 0;
    int32_t readIndex = 0;
};

// The structure every chain shares: N lanes of a sequencer class, their
// clip-event inputs and interpolators, and the target.
template <class Chain, class Sequencer, class Target, class Interpolator, uint32_t N>
class AutomationLaneSequencerChain : public AutomationLaneSequencerChainBase {
public:
    AutomationLaneSequencerChain(Target* target, int32_t kind, uint32_t outputCode = 17)
        : AutomationLaneSequencerChainBase(kind, outputCode), target(target)
    {
    }
    // The lane inputs, then the lane processors.
    ~AutomationLaneSequencerChain() override
    {
        for (uint32_t lane = 0; lane < N; ++lane) {
            delete laneInputs[lane];
            delete laneProcessors[lane];
        }
    }

    // A fresh processor per lane (a previous one destroyed), the chain's lane
    // settings, then per lane a new clip-event input (1,024 events) connected
    // to the processor's first inport, and the processor's function chosen.
    // Throws the standard bad-allocation exception.
    void build() override
    {
        for (uint32_t lane = 0; lane < N; ++lane) {
            Sequencer* made = engine::ProcessorCreatorSingleton<Sequencer>::getInstance()->create(nullptr, nullptr);
            delete laneProcessors[lane];
            laneProcessors[lane] = made;
        }
        static_cast<Chain*>(this)->configureLanes();
        for (uint32_t lane = 0; lane < N; ++lane) {
            auto* input = new engine::EventOutport(22, LANE_INPUT_CAPACITY);
            delete laneInputs[lane];
            laneInputs[lane] = input;
            laneProcessors[lane]->connectInport(0, input);
            laneProcessors[lane]->refreshProcessFunc();
        }
    }
    void activate() override
    {
        active = true;
        for (Sequencer* processor : laneProcessors) {
            if (processor != nullptr) {
                processor->activate();
            }
        }
    }
    void deactivate() override
    {
        active = false;
        for (Sequencer* processor : laneProcessors) {
            if (processor != nullptr) {
                processor->deactivate();
            }
        }
    }

    engine::EventBufferBase* getLaneOutput(uint32_t lane) const noexcept override
    {
        if (lane >= N || laneProcessors[lane] == nullptr) {
            return nullptr;
        }
        engine::Outport* outport = laneProcessors[lane]->getOutport(0);
        return outport != nullptr ? static_cast<engine::EventBufferBase*>(outport->resolveBuffer()) : nullptr;
    }
    engine::EventOutport* getLaneInput(uint32_t lane) const noexcept override
    {
        return lane < N ? laneInputs[lane] : nullptr;
    }
    uint32_t getLaneCount() const noexcept override { return N; }
    const AutomationInterpolator* getInterpolator(uint32_t lane) const noexcept override
    {
        return lane < N ? &interpolators[lane] : nullptr;
    }
    void setTimeAlignmentDelay(int32_t frames) noexcept override
    {
        timeAlignmentDelay = frames;
        for (Interpolator& interpolator : interpolators) {
            interpolator.timeAlignmentDelay = frames;
        }
    }
    ValueAtomNode* getTargetNode() const noexcept override { return target; }

    // Lane settings made between creating the processors and connecting them.
    void configureLanes() {}

    Target* target;
    Sequencer* laneProcessors[N] = {};
    engine::EventOutport* laneInputs[N] = {};
    Interpolator interpolators[N];
};

// The three-lane chains of continuous parameters: the relative lanes output
// their neutral values where no clip plays; the step keeps delayed values.
template <class Chain, class Sequencer, class Target, class Interpolator>
class ModulatableAutomationLaneSequencerChain
    : public AutomationLaneSequencerChain<Chain, Sequencer, Target, Interpolator, 3> {
public:
    using Base = AutomationLaneSequencerChain<Chain, Sequencer, Target, Interpolator, 3>;
    using Base::Base;

    // Lane 1 adds 0, lane 2 multiplies by 1 where nothing plays; lane 0 has
    // no neutral value.
    void configureLanes()
    {
        this->laneProcessors[1]->hasNeutralValue = true;
        this->laneProcessors[1]->neutralValue = 0.0f;
        this->laneProcessors[2]->hasNeutralValue = true;
        this->laneProcessors[2]->neutralValue = 1.0f;
    }

    // The step's delay line: value events waiting for their time, and the
    // delayed base and final values.
    struct TimedValue {
        int32_t time;
        float value;
    };
    engine::InterpolatedAutomationEvent<float> delayRing[AutomationLaneSequencerChainBase::DELAY_RING_SIZE] = {};
    uint32_t delayReadIndex = 0;
    uint32_t delayWriteIndex = 0;
    TimedValue baseRing[AutomationLaneSequencerChainBase::DELAY_RING_SIZE] = {};
    TimedValue finalRing[AutomationLaneSequencerChainBase::DELAY_RING_SIZE] = {};
    uint32_t valueRingReadIndex = 0;
    uint32_t valueRingWriteIndex = 0;
    float latestBase = 0;
    float latestFinal = 0;
    bool latestValid = false;
};

// A chain made and built for a value node; nothing is left behind when
// building throws.
template <class Chain, class... A>
Chain* makeBuiltChain(A&&... arguments)
{
    std::unique_ptr<Chain> chain(new Chain(std::forward<A>(arguments)...));
    chain->build();
    return chain.release();
}

} // namespace tmo::core
