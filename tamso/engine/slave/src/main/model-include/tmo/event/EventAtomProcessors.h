#pragma once

// The processors of the event atoms that make, pass and derive events (the
// timer, the impulse and the event switch run the engine's own):
//  - ClockAtomProcessor: triggers on the beat grid, at the tempo, or at a
//    free rate;
//  - IntCounterProcessor: an integer that events set or step, 0 to 15;
//  - IntEventProcessor: integer events passed on as they are;
//  - DecimalEventFilterAtomProcessor: decimal (or note-trigger) events whose
//    value passes a comparison with a threshold;
//  - GateDetectorAtomProcessor: an audio level as an on/off gate with two
//    thresholds and a hold time;
//  - NoteEventToDecimalEventAtomProcessor: note-ons as a velocity gain and a
//    trigger value;
//  - EventRepeaterAtomProcessor: each decimal event repeated at an interval
//    for a duration.
//
// Ports come from the atom's layout: a missing, unconnected or differently
// typed port reads as nothing. Built on the model thread; run on the audio
// thread without allocating, except when an output's event buffer doubles.

#include <cstdint>

#include "engine/core/Arguments.h"
#include "engine/port/Inport.h"
#include "engine/port/Outport.h"
#include "tmo/component/DynamicPortsAtomProcessor.h"

namespace engine {
struct Context;
struct PortLayout;
struct ProcessorCreationArgument;
}

namespace tmo::common_atoms {

// An inport that may be an event or a discrete-parameter port: its events,
// or null while it is neither, missing or unconnected.
struct EventsPort {
    engine::EventInport* events = nullptr;
    engine::DiscreteParameterInport* values = nullptr;

    EventsPort() = default;
    EventsPort(engine::DynamicPortsProcessor& processor, std::uint32_t index);
    const engine::EventBufferBase* get() const noexcept;
    bool isConnected() const noexcept;
};

// Inports: rate (audio, first frame), sync (bool), two the layout carries
// and nothing reads; outport 0 trigger events.
class ClockAtomProcessor final : public core::DynamicPortsAtomProcessor {
public:
    ClockAtomProcessor(const engine::PortLayout* layout, const engine::ProcessorCreationArgument* argument);
    engine::ProcessableAndProcessFunc chooseProcessFunc(engine::ProcessableOptions* options) override;
    void process(const engine::Context* context);

    double phase = 0.0;              // free-running phase in periods
    std::int32_t lastPeriodIndex = -1; // the grid period last triggered

private:
    engine::AudioInport* rate = nullptr;
    EventsPort sync;
    engine::EventOutport* output = nullptr;
};

// Inports: integer events that set the counter, and that add to it;
// outport 0 the counter after each event.
class IntCounterProcessor final : public core::DynamicPortsAtomProcessor {
public:
    IntCounterProcessor(const engine::PortLayout* layout, const engine::ProcessorCreationArgument* argument);
    engine::ProcessableAndProcessFunc chooseProcessFunc(engine::ProcessableOptions* options) override;
    void process(const engine::Context* context);

    std::int32_t counter = 0;
    std::int32_t minimum = 0;
    std::int32_t maximum = 15;

private:
    EventsPort sets, adds;
    engine::EventOutport* output = nullptr;
};

// Inport 0 any 8-byte events, copied to outport 0 (integer events).
// "event_value" is kept but nothing reads it.
class IntEventProcessor final : public core::DynamicPortsAtomProcessor {
public:
    IntEventProcessor(const engine::PortLayout* layout, const engine::ProcessorCreationArgument* argument);
    engine::ProcessableAndProcessFunc chooseProcessFunc(engine::ProcessableOptions* options) override;
    // Message 0: the event value.
    void processMessage(engine::uint id, const engine::Arguments* arguments) override;
    void process(const engine::Context* context);

    std::int32_t eventValue = 0;

private:
    EventsPort input;
    engine::EventOutport* output = nullptr;
};

// Inport 0 decimal events (or note triggers: 1 for on, 0 for off); outport 0
// the decimal events that pass. "comparison" and "comparison_value" arrive
// as 0x40000000 + their member ids and apply from the next event.
class DecimalEventFilterAtomProcessor final : public core::DynamicPortsAtomProcessor {
public:
    static constexpr engine::uint kComparisonMessage = 0x40000000u + 842u;
    static constexpr engine::uint kThresholdMessage = 0x40000000u + 843u;

    DecimalEventFilterAtomProcessor(const engine::PortLayout* layout, const engine::ProcessorCreationArgument* argument);
    engine::ProcessableAndProcessFunc chooseProcessFunc(engine::ProcessableOptions* options) override;
    void processMessage(engine::uint id, const engine::Arguments* arguments) override;
    void process(const engine::Context* context);
    // `x` against the threshold by the comparison's ordinal; false for an
    // ordinal outside 0 to 9.
    bool compare(double x) const noexcept;

    std::int32_t comparison = 1; // greater_than
    double threshold = 0.5;

private:
    EventsPort input;
    bool noteTriggers = false;
    engine::EventOutport* output = nullptr;
};

// Inports: signal, open threshold, close threshold, hold seconds (audio;
// the last three at the first frame); outport 0 the gate (bool).
class GateDetectorAtomProcessor final : public core::DynamicPortsAtomProcessor {
public:
    GateDetectorAtomProcessor(const engine::PortLayout* layout, const engine::ProcessorCreationArgument* argument);
    engine::ProcessableAndProcessFunc chooseProcessFunc(engine::ProcessableOptions* options) override;
    void process(const engine::Context* context);

    std::int32_t holdCounter = 0;
    bool gateOpen = false;

private:
    engine::AudioInport* inputs[4] = {};
    engine::EventOutport* output = nullptr;
};

// Inports: note triggers, range in decibels (audio, at each event's frame);
// outports: the gain, the trigger value 1.0 (decimal events).
class NoteEventToDecimalEventAtomProcessor final : public core::DynamicPortsAtomProcessor {
public:
    NoteEventToDecimalEventAtomProcessor(const engine::PortLayout* layout,
                                         const engine::ProcessorCreationArgument* argument);
    engine::ProcessableAndProcessFunc chooseProcessFunc(engine::ProcessableOptions* options) override;
    void process(const engine::Context* context);

private:
    EventsPort input;
    engine::AudioInport* range = nullptr;
    engine::EventOutport* gains = nullptr;
    engine::EventOutport* triggers = nullptr;
};

// Inports: decimal events, interval seconds, duration seconds (first
// frame); outport 0 the events and their repeats.
class EventRepeaterAtomProcessor final : public core::DynamicPortsAtomProcessor {
public:
    EventRepeaterAtomProcessor(const engine::PortLayout* layout, const engine::ProcessorCreationArgument* argument);
    engine::ProcessableAndProcessFunc chooseProcessFunc(engine::ProcessableOptions* options) override;
    void deactivate() override;
    void process(const engine::Context* context);

    std::int32_t repeatsLeft = 0;
    std::int32_t countdown = 0; // frames until the next repeat
    float lastValue = 0.0f;

private:
    EventsPort input;
    engine::AudioInport* interval = nullptr;
    engine::AudioInport* duration = nullptr;
    engine::EventOutport* output = nullptr;
};

} // namespace tmo::common_atoms
