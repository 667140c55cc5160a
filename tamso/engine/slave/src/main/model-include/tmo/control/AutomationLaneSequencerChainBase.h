#pragma once

// AutomationLaneSequencerChainBase: the automation chain of one parameter as
// its node (the chain's target) sees it. The node holds its chain while an
// automation lane plays into it, asks whether a lane holds the value
// (`getInterpolator`, `anyInterpolatorActive`), tells it its time-alignment
// delay, and reads the chain's output as the block's automation events (float
// automation events carry a flag byte and a ramp length, read and made by the
// helpers below).
//
// The chain classes themselves, their lanes' sequencers, the step of each
// kind (`processChain`) and the chains of the value kinds
// (`createAutomationChain` of the decimal, integer, boolean and MIDI
// parameter nodes) are the sequencer's: see
// tmo/sequencer/AutomationLaneSequencerChain.h and
// sequencer/AutomationChainStep.cpp.
//
// Built on the thread that makes it; run on the audio thread. Allocated
// 64-byte aligned (a processable).

#include <cstdint>
#include <cstring>

#include "engine/core/EngineNode.h"
#include "engine/event/EventBuffer.h"
#include "engine/event/Events.h"
#include "engine/port/Outport.h"

namespace engine {
struct Context;
}

namespace tmo::core {

class EngineObjectNode;
class EventTimelineNode;
class ValueAtomNode;

// The fields of a float automation event: flag byte and ramp length (frames;
// 0 a jump, INT32_MIN no value) sit in its interpolation bytes.
inline uint8_t automationEventFlag(const engine::InterpolatedAutomationEvent<float>& event) noexcept
{
    return event.interpolation[0];
}
inline int32_t automationEventRamp(const engine::InterpolatedAutomationEvent<float>& event) noexcept
{
    int32_t ramp;
    std::memcpy(&ramp, event.interpolation + 4, sizeof ramp);
    return ramp;
}
inline engine::InterpolatedAutomationEvent<float> makeAutomationEvent(int32_t time, float value, uint8_t flag,
                                                                      int32_t ramp) noexcept
{
    engine::InterpolatedAutomationEvent<float> event{};
    event.time = time;
    event.value = value;
    event.interpolation[0] = flag;
    std::memcpy(event.interpolation + 4, &ramp, sizeof ramp);
    return event;
}

class AutomationInterpolator {
public:
    virtual ~AutomationInterpolator() = default;
    // Whether the lane holds the parameter right now.
    virtual bool isActive() const noexcept = 0;
};

class AutomationLaneSequencerChainBase : public engine::EngineNode {
public:
    // What the chain drives.
    enum Kind : int32_t {
        decimalValue = 0,
        pluginParameter = 1,
        midiParameter = 2,
        booleanValue = 3,
        integerValue = 4,
        timeSignature = 5,
    };
    static constexpr uint16_t OUTPUT_CAPACITY = 32;
    static constexpr uint16_t LANE_INPUT_CAPACITY = 1024;
    static constexpr uint32_t DELAY_RING_SIZE = 2048;

    // `outputCode`: the event kind of the output (17 float automation events;
    // 18 and 19 the integer and bool ones). Throws the standard bad-allocation
    // exception.
    explicit AutomationLaneSequencerChainBase(int32_t kind, uint32_t outputCode = 17);
    ~AutomationLaneSequencerChainBase() override;

    engine::Outport* getOutport(engine::uint) override { return nullptr; }

    // The lane's current output events: its processor's buffer, following
    // its outport's forward chain; none for a lane that does not exist.
    virtual engine::EventBufferBase* getLaneOutput(uint32_t lane) const noexcept = 0;
    // The lane's clip-event outport (what the lanes processor feeds).
    virtual engine::EventOutport* getLaneInput(uint32_t lane) const noexcept = 0;
    virtual uint32_t getLaneCount() const noexcept = 0;
    virtual const AutomationInterpolator* getInterpolator(uint32_t lane) const noexcept = 0;
    // The chain and every interpolator take the target's delay.
    virtual void setTimeAlignmentDelay(int32_t frames) noexcept = 0;
    virtual ValueAtomNode* getTargetNode() const noexcept = 0;
    // Stores the automation lane node that owns the chain.
    virtual void setAutomationLane(EngineObjectNode* lane) noexcept { automationLane = lane; }

    // Whether any lane holds the parameter.
    bool anyInterpolatorActive() const noexcept;
    // The lane's arrangement automation (the event timeline the lanes
    // processor starts input 0 with), or none.
    void setAutomationEventTimeline(EventTimelineNode* events) noexcept { timeline = events; }
    // Audio thread, at the end of the lanes processor's block: the step of
    // the chain's kind (with the chain classes, in the sequencer).
    void processChain(const engine::Context* context);
    // The step of a kind whose target lives in an area above the sequencer
    // (plug-in parameters), registered by that area before it makes a chain
    // of the kind. Any thread.
    using Step = void (*)(AutomationLaneSequencerChainBase& chain, const engine::Context& context);
    static void registerStep(int32_t kind, Step step) noexcept;

    const int32_t kind;
    int32_t mode = 0;                  // read by the step (2 for MIDI parameters)
    uint8_t stateFlags[4] = {0, 0, 0, 1};
    int32_t timeAlignmentDelay = 0;
    EngineObjectNode* automationLane = nullptr;
    bool startPending = true;          // set when made, cleared by every step
    bool started[3] = {};              // per input: a start was sent and not yet stopped (lanes processor)
    EventTimelineNode* timeline = nullptr; // the lane's arrangement automation, given by the lane
    int32_t hold = 0;                  // frames the step keeps running after the last activity
    engine::EventBufferBase* output;   // the events for the target (of the output kind), owned
};

} // namespace tmo::core
