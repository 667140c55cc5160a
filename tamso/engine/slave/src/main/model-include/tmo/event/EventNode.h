#pragma once

// EventNode: the audio side of one event on a timeline, and the nodes of
// point, value, marker and loop-region events.
//
// Contract: made by the event's `instantiateNode` on the "Object Manager"
// thread from the event's current values (times in 32.32 beats, truncated
// toward zero); afterwards changed only by node messages applied on the audio
// thread. An event node is a child of its timeline's node and is deleted with
// it, or by the node manager once its event is released. It has no ports and
// no process function: the timeline's sequencers read its fields.
//
// Messages every event node takes: 0 time (double, beats), 1 duration
// (double, beats). Value nodes add 4 (the value) and the decimal node 6
// (curvature); the time-signature node 4 (signature), 5 (position, 32.32
// beats), 6 (measure), 7 (ticks). Other ids are ignored. Each of these
// messages tells the listeners of the event's timeline (`eventChanged`:
// restart false for the times, true for values).

#include <cstdint>

#include "engine/event/Events.h"
#include "tmo/engine/EngineObjectNode.h"

namespace tmo::core {

class EventNode;

// The node an event node belongs to (its event timeline's), told on the
// audio thread when one of its events changed.
class EventOwnerNode {
public:
    virtual void notifyEventChanged(EventNode* event, bool valueChanged) = 0;

protected:
    ~EventOwnerNode() = default;
};

class EventNode : public EngineObjectNode {
public:
    enum Message : uint32_t { TIME_MESSAGE = 0, DURATION_MESSAGE = 1, VALUE_MESSAGE = 4 };

    // Model thread. `duration` is 0 for point events.
    EventNode(EngineObject* event, double time, double duration);

    // Audio thread. Ids 0 and 1; subclasses take their own ids first.
    void processMessage(engine::uint messageId, const engine::Arguments* arguments) override;
    // Where the event's effect begins: its time, except for audio clips.
    virtual void updateStartTime();

    engine::BeatTime time = 0;
    engine::BeatTime startTime = 0;
    engine::BeatTime duration = 0;

protected:
    // Audio thread: tells the sequencers playing the timeline this event
    // belongs to (its parent) that it changed.
    void notifyChanged(bool valueChanged);
    // Whether a message carries the one value it should; a record without
    // one changes nothing.
    static bool hasValue(const engine::Arguments* arguments) noexcept;
};

// Onsets, cue markers (all four kinds share it) and loop regions carry
// nothing beyond the event's times.
class OnsetEventNode : public EventNode {
public:
    using EventNode::EventNode;
};

class CueMarkerNode : public EventNode {
public:
    using EventNode::EventNode;
};

class LoopRegionEventNode : public EventNode {
public:
    using EventNode::EventNode;
};

class BoolValueEventNode : public EventNode {
public:
    BoolValueEventNode(EngineObject* event, double time, bool value) : EventNode(event, time, 0.0), value(value) {}
    void processMessage(engine::uint messageId, const engine::Arguments* arguments) override;
    bool value;
};

class IntegerValueEventNode : public EventNode {
public:
    IntegerValueEventNode(EngineObject* event, double time, int32_t value)
        : EventNode(event, time, 0.0), value(value)
    {
    }
    void processMessage(engine::uint messageId, const engine::Arguments* arguments) override;
    int32_t value;
};

// The value is the chosen item's position in the automated atom's item list
// (-1 for none), translated on the model side.
class IndexedValueEventNode : public EventNode {
public:
    IndexedValueEventNode(EngineObject* event, double time, int32_t position)
        : EventNode(event, time, 0.0), value(position)
    {
    }
    void processMessage(engine::uint messageId, const engine::Arguments* arguments) override;
    int32_t value;
};

// Decimal and tempo value events.
class DecimalValueEventNode : public EventNode {
public:
    static constexpr uint32_t CURVATURE_MESSAGE = 6;

    DecimalValueEventNode(EngineObject* event, double time, double value, double curvature)
        : EventNode(event, time, 0.0), value(value), curvature(curvature)
    {
    }
    void processMessage(engine::uint messageId, const engine::Arguments* arguments) override;
    double value;
    double curvature;
};

class TimeSignatureEventNode : public EventNode {
public:
    enum Message : uint32_t { SIGNATURE_MESSAGE = 4, POSITION_MESSAGE = 5, MEASURE_MESSAGE = 6, TICKS_MESSAGE = 7 };

    TimeSignatureEventNode(EngineObject* event, double time, int32_t signature, int32_t measure, int32_t ticks);
    void processMessage(engine::uint messageId, const engine::Arguments* arguments) override;

    int32_t signature;
    engine::BeatTime position;
    int32_t measure;
    int32_t ticks;
};

} // namespace tmo::core
