#pragma once

// The automation event sequencers: each plays one automation timeline (a
// sorted list of points) into value events for one input of an automation
// lane chain. The float sequencer plays decimal points as a jump to the
// current value followed by ramps, each at most 1/8 beat long and never past
// the next point, shaped by the point's curve; the enum, bool and
// time-signature sequencers play their points stepwise.
//
// Input (inport 0): clip events of kind 0 (start playing the named timeline
// at the content position; a clip automation timeline plays its own event
// timeline with the clip's loop, a start naming no timeline acts as a stop),
// 1 (stop), 8 (send the value at the position once and stay stopped). Any
// other kind is an internal fault that stops the process. Output (outport
// 0): the block's value events, emptied at each block start; a flag byte in
// each event tells whether the value applies (1) or the input's automation
// is released (0).
//
// The block routine and the timeline bookkeeping are the event sequencer
// templates' (EventSequencerProcessorImpl.h); this file adds what every
// automation member shares (starts, stops, relocation, loop wraps, point
// crossings) and, per member, how a value is sent.
//
// Threads: made on the thread that builds the chain; everything else on the
// audio thread. No allocation except the output buffer doubling.

#include <cmath>
#include <cstdint>
#include <cstring>

#include "engine/core/Processable.h"
#include "engine/event/EventBuffer.h"
#include "engine/event/Events.h"
#include "engine/port/Inport.h"
#include "engine/port/Outport.h"
#include "tmo/control/AutomationLaneSequencerChainBase.h"
#include "tmo/timeline/AutomationTimelineNode.h"
#include "tmo/sequencer/EventSequencerProcessorImpl.h"

namespace engine {
struct PortLayout;
struct ProcessorCreationArgument;
}

namespace tmo::core {

class EngineObjectNode;

namespace automation {

// A whole number of 2^-32 beats: 1/8 beat.
constexpr engine::BeatTime EIGHTH_BEAT = engine::BeatTime(1) << 29;
constexpr int32_t NO_VALUE_RAMP = INT32_MIN;

// The fraction `x` (0 ... 1) of the way between two points shaped by the
// curve `shape` (-0.9 ... 0.9; beyond use the table's end rows; 0 and any
// value that is not finite: linear), through the engine's curve table.
double shaped(double x, double shape) noexcept;

// The timeline a clip event names, resolved to the event timeline that holds
// the points: an event timeline itself, or the one an arrangement or clip
// automation timeline owns. None for anything else.
EventTimelineNode* eventTimelineOf(EngineObjectNode* node) noexcept;

// Stops the process: an internal invariant of the sequencers broke.
[[noreturn]] void illegalState(const char* text, int line);

// The value a point carries for each kind of output event.
float floatValueOf(const EventNode* point) noexcept;
double curveOf(const EventNode* point) noexcept;
int32_t intValueOf(const EventNode* point) noexcept;
bool boolValueOf(const EventNode* point) noexcept;
engine::TimeSignatureValue signatureValueOf(const EventNode* point) noexcept;

// The stepwise events with their flag byte as a field of its own (the
// engine's value records leave that byte as padding, which a copy need not
// keep). Layout: the engine's AutomationEvent<bool> and
// AutomationEvent<TimeSignatureValue>, whose readers see time and value.
struct BoolValueEvent {
    engine::time_fx1616 time;
    bool value;
    uint8_t flag;
    uint8_t zero[2];
};
struct SignatureValueEvent {
    engine::time_fx1616 time;
    int32_t zero;
    engine::TimeSignature signature;
    uint64_t extra;
    uint8_t launcherClip;
    uint8_t flag;
    uint8_t rest[6];
};
static_assert(sizeof(BoolValueEvent) == sizeof(engine::AutomationEvent<bool>));
static_assert(sizeof(SignatureValueEvent) == sizeof(engine::AutomationEvent<engine::TimeSignatureValue>));

// The event a sequencer of value type T sends.
template <class T>
struct EventOf {
    using type = engine::AutomationEvent<T>;
};
template <>
struct EventOf<bool> {
    using type = BoolValueEvent;
};
template <>
struct EventOf<engine::TimeSignatureValue> {
    using type = SignatureValueEvent;
};

// A float event's fields are the control area's (the chain's target reads them too).
inline uint8_t flagOf(const engine::InterpolatedAutomationEvent<float>& event) noexcept
{
    return automationEventFlag(event);
}
inline int32_t rampOf(const engine::InterpolatedAutomationEvent<float>& event) noexcept
{
    return automationEventRamp(event);
}
inline uint8_t flagOf(const engine::AutomationEvent<int>& event) noexcept { return uint8_t(event.data & 0xFF); }
inline uint8_t flagOf(const BoolValueEvent& event) noexcept { return event.flag; }
inline uint8_t flagOf(const SignatureValueEvent& event) noexcept { return event.flag; }

inline int32_t valueOf(const engine::AutomationEvent<int>& event) noexcept { return event.value; }
inline bool valueOf(const BoolValueEvent& event) noexcept { return event.value; }
inline engine::TimeSignatureValue valueOf(const SignatureValueEvent& event) noexcept
{
    engine::TimeSignatureValue value{};
    value.timeSignature = event.signature;
    value.extra = event.extra;
    value.flag = event.launcherClip != 0;
    return value;
}

inline engine::AutomationEvent<int> makeEvent(int32_t time, int32_t value, uint8_t flag) noexcept
{
    engine::AutomationEvent<int> event{};
    event.time = time;
    event.value = value;
    event.data = flag;
    return event;
}
inline BoolValueEvent makeEvent(int32_t time, bool value, uint8_t flag) noexcept
{
    return BoolValueEvent{time, value, flag, {0, 0}};
}
inline SignatureValueEvent makeEvent(int32_t time, const engine::TimeSignatureValue& value, uint8_t flag) noexcept
{
    SignatureValueEvent event{};
    event.time = time;
    event.signature = value.timeSignature;
    event.extra = value.extra;
    event.flag = flag;
    return event;
}

} // namespace automation

// What every automation member shares. `Final` provides:
//   void emitPointValue(engine::time_fx1616 time, EventNode* point);
//   void emitValueAt(engine::time_fx1616 time, EventNode* point, EventNode* next, double fraction);
//   void emitPlain(engine::time_fx1616 time, EventNode* point, uint8_t flag);
//   void emitNoPoints(engine::time_fx1616 time);
//   bool ignoresRelocation() const;
//   bool emitStopValue(engine::time_fx1616 time);   // true when it sent one
//   void spanLoop(engine::time_fx1616 from, engine::time_fx1616 to);
//   void afterSpan(engine::time_fx1616 from, engine::time_fx1616 to);
template <class Final, class OutEvent>
class AutomationEventSequencerProcessor
    : public BeatTimeEventSequencerProcessor<Final, engine::ClipEvent, OutEvent, PlayingEvent, 4> {
    using Base = BeatTimeEventSequencerProcessor<Final, engine::ClipEvent, OutEvent, PlayingEvent, 4>;
    friend Base;
    friend EventSequencerProcessorImpl<Final, engine::ClipEvent, OutEvent, PlayingEvent, 4>;

public:
    static constexpr uint16_t OUTPUT_CAPACITY = 32;

    // Throws the standard bad-allocation exception.
    explicit AutomationEventSequencerProcessor(engine::PortType outputKind) : output(outputKind, OUTPUT_CAPACITY) {}

    engine::ProcessableAndProcessFunc chooseProcessFunc(engine::ProcessableOptions*) override
    {
        return engine::ProcessableAndProcessFunc::of<Final>(static_cast<Final*>(this), &Final::process);
    }
    engine::Inport* getInport(engine::uint index) override { return index == 0 ? &clipInput : nullptr; }
    engine::Outport* getOutport(engine::uint index) override { return index == 0 ? &output : nullptr; }
    engine::uint getNumInports() override { return 1; }
    engine::uint getNumOutports() override { return 1; }

    engine::EventBufferBase* getOutputEvents() const noexcept { return output.getBuffer(); }
    const engine::EventInport& getClipInput() const noexcept { return clipInput; }
    bool isClipAutomationPlaying() const noexcept { return this->isClipAutomation; }

protected:
    Final& self() noexcept { return static_cast<Final&>(*this); }
    void send(const OutEvent& event) { output.getBuffer()->append(event); }

    // ---- hooks of the block routine ----
    const engine::EventBufferBase* getInputEvents() const { return clipInput.getEvents(); }
    void beginBlock() { output.getBuffer()->clear(); }
    void stopPlayingEvents(engine::time_fx1616, engine::BeatTime)
    {
        if (this->earliestEndIndex >= 0) {
            automation::illegalState("Shouldn't come here as we only send instantanious events", __LINE__);
        }
    }
    void beforeInputEvents() {}

    void resynchronise()
    {
        if (!this->playingEvents.empty()) {
            automation::illegalState("Shouldn't come here as we only send instantanious events", __LINE__);
        }
        if (this->registeredTimeline == nullptr) {
            return;
        }
        this->cursor = this->findCursor(this->position);
        const int32_t count = int32_t(this->eventCount());
        if (this->cursor >= 0) {
            EventNode* point = this->eventAt(this->cursor);
            if (point->time + point->duration > this->position && !this->isPlayingNode(point)) {
                this->currentTime = 0;
                self().emitPointValue(0, point);
            }
        }
        if (count == 0) {
            self().emitNoPoints(0);
        } else if (this->cursor < 0) {
            self().emitPlain(0, this->eventAt(0), 1);
        } else if (this->cursor + 1 < count && this->eventAt(this->cursor)->time < this->position) {
            EventNode* point = this->eventAt(this->cursor);
            EventNode* next = this->eventAt(this->cursor + 1);
            self().emitValueAt(0, point, next, fractionBetween(point, next));
        } else if (this->cursor == count - 1) {
            self().emitPlain(0, this->eventAt(this->cursor), 1);
        }
        this->recomputeEarliestEnd();
    }

    void handleInputEvent(const engine::ClipEvent& event)
    {
        switch (event.kind) {
        case engine::ClipEvent::startClip: {
            auto* named = static_cast<EngineObjectNode*>(event.node);
            EventTimelineNode* played = automation::eventTimelineOf(named);
            if (played == nullptr) {
                // Nothing to play: the start acts as a stop.
                stop(event.time);
                return;
            }
            auto* clipLane = dynamic_cast<ClipAutomationTimelineNode*>(named);
            this->isClipAutomation = clipLane != nullptr;
            this->detach();
            this->registerOn(played);
            this->cueMarkerTimeline = clipLane != nullptr ? clipLane->getCueMarkerTimelineNode() : nullptr;
            this->copyLoopState(this->cueMarkerTimeline);
            this->readTimeline = played;
            this->cursor = 0;
            startAt(event.time, event.contentPosition);
            return;
        }
        case engine::ClipEvent::stopClip:
            stop(event.time);
            return;
        case engine::ClipEvent::relocateWhileStopped:
            relocate(event);
            return;
        default:
            automation::illegalState("should only have clip playback modes here", __LINE__);
        }
    }

    void playSpan(engine::time_fx1616 from, engine::time_fx1616 to)
    {
        if (this->playing) {
            this->currentTime = from;
            self().spanLoop(from, to);
        }
    }

    // ---- playing ----

    // Where the playhead lies between two points, 0 ... 1 (1 when the next
    // point is not after the earlier one).
    double fractionBetween(const EventNode* point, const EventNode* next) const noexcept
    {
        if (next->time <= point->time) {
            return 1.0;
        }
        return double(this->position - point->time) / double(next->time - point->time);
    }

    void startAt(engine::time_fx1616 time, engine::BeatTime start)
    {
        this->position = start;
        if (this->loopEnabled && this->loopStart < this->loopEnd) {
            const engine::BeatTime length = this->loopEnd - this->loopStart;
            if (this->position > this->loopEnd) {
                // Whole loop lengths back, in one step (a far start cannot spin).
                const engine::BeatTime over = this->position - this->loopEnd;
                this->position -= ((over - 1) / length + 1) * length;
            }
        }
        this->cursor = this->findCursor(this->position);
        self().stopPlayingEvents(time, start);
        this->playing = true;
        const int32_t count = int32_t(this->eventCount());
        if (this->cursor >= 0) {
            EventNode* point = this->eventAt(this->cursor);
            if (point->time + point->duration >= this->position) {
                self().emitPointValue(time, point);
            }
            if (point->time < this->position && this->cursor + 1 < count) {
                EventNode* next = this->eventAt(this->cursor + 1);
                self().emitValueAt(time, point, next, fractionBetween(point, next));
            }
        }
        if (count == 0) {
            self().emitNoPoints(time);
        } else if (this->cursor < 0) {
            self().emitPlain(time, this->eventAt(0), 1);
        } else if (this->cursor == count - 1) {
            self().emitPlain(time, this->eventAt(this->cursor), 1);
        }
    }

    void stop(engine::time_fx1616 time)
    {
        this->isClipAutomation = false;
        if (this->playing) {
            this->cursor = this->findCursor(this->position);
            if (!self().emitStopValue(time) && this->cursor >= 0) {
                EventNode* point = this->eventAt(this->cursor);
                if (point->time < this->position) {
                    if (this->hasEventAfterCursor()) {
                        EventNode* next = this->eventAt(this->cursor + 1);
                        self().emitValueAt(time, point, next, fractionBetween(point, next));
                    } else {
                        self().emitPlain(time, point, 0);
                    }
                }
            }
            this->playing = false;
            self().stopPlayingEvents(time, this->position);
        }
        this->detach();
        this->clearTimelineState();
    }

    void relocate(const engine::ClipEvent& event)
    {
        if (self().ignoresRelocation()) {
            return;
        }
        EventTimelineNode* timeline = automation::eventTimelineOf(static_cast<EngineObjectNode*>(event.node));
        if (timeline == nullptr || timeline->getEventCount() == 0) {
            return;
        }
        this->relocateMode = true;
        this->detach();
        this->registerOn(timeline);
        this->cueMarkerTimeline = nullptr;
        this->copyLoopState(nullptr);
        this->readTimeline = timeline;
        this->cursor = 0;
        startAt(event.time, event.position);
        if (this->playing) {
            this->playing = false;
            self().stopPlayingEvents(event.time, this->position);
        }
        this->detach();
        this->clearTimelineState();
        this->relocateMode = false;
    }

    // One span while playing: the loop wrap inside it, then the points it
    // crosses.
    void processSpan(engine::time_fx1616 from, engine::time_fx1616 to)
    {
        if (this->playing) {
            this->currentTime = from;
            this->copyLoopState(this->cueMarkerTimeline);
        }
        if (this->loopEnabled && this->loopStart < this->loopEnd &&
            this->loopEnd < this->position + this->beatsToLastFrame(from, to)) {
            const engine::time_fx1616 h =
                this->position >= this->loopEnd ? from : this->timeAtDistance(from, to, this->loopEnd - this->position);
            if (from < h) {
                advanceSpan(from, h);
            }
            this->playing = false;
            self().stopPlayingEvents(h, this->position);
            const engine::BeatTime reached = this->position;
            startAt(h, this->loopStart);
            this->position += reached - this->loopEnd;
            from = h;
        }
        advanceSpan(from, to);
        self().afterSpan(from, to);
    }

    void advanceSpan(engine::time_fx1616 from, engine::time_fx1616 to)
    {
        if (!this->playing) {
            return;
        }
        this->currentTime = from;
        const engine::BeatTime c = this->beatsToLastFrame(from, to);
        const engine::BeatTime q = this->position + this->spanBeats(from, to);
        while (this->hasEventAfterCursor() && this->sortPositionOf(this->eventAt(this->cursor + 1)) < this->position + c) {
            ++this->cursor;
            EventNode* point = this->eventAt(this->cursor);
            const engine::time_fx1616 at = this->timeAtDistance(from, to, this->sortPositionOf(point) - this->position);
            this->currentTime = at;
            if (!this->isPlayingNode(point)) {
                self().crossPoint(at, point);
            }
        }
        this->position = q;
    }

    engine::EventInport clipInput;
    engine::EventOutport output;
};

// The stepwise members: every value is the plain value of a point, flag 1.
template <class Final, class OutEvent>
class SteppedAutomationEventSequencerProcessor : public AutomationEventSequencerProcessor<Final, OutEvent> {
    using Base = AutomationEventSequencerProcessor<Final, OutEvent>;
    friend Base;
    friend BeatTimeEventSequencerProcessor<Final, engine::ClipEvent, OutEvent, PlayingEvent, 4>;
    friend EventSequencerProcessorImpl<Final, engine::ClipEvent, OutEvent, PlayingEvent, 4>;

public:
    using Base::Base;

protected:
    void emitPlain(engine::time_fx1616 time, EventNode* point, uint8_t flag)
    {
        this->send(automation::makeEvent(time, Final::valueOf(point), flag));
    }
    void emitPointValue(engine::time_fx1616 time, EventNode* point) { emitPlain(time, point, 1); }
    void crossPoint(engine::time_fx1616 time, EventNode* point) { emitPlain(time, point, 1); }
    void emitValueAt(engine::time_fx1616 time, EventNode* point, EventNode*, double) { emitPlain(time, point, 1); }
    void emitNoPoints(engine::time_fx1616) {}
    bool ignoresRelocation() const noexcept { return false; }
    bool emitStopValue(engine::time_fx1616) { return false; }
    void spanLoop(engine::time_fx1616 from, engine::time_fx1616 to) { this->processSpan(from, to); }
    void afterSpan(engine::time_fx1616, engine::time_fx1616) {}
};

class EnumAutomationEventSequencerProcessor final
    : public SteppedAutomationEventSequencerProcessor<EnumAutomationEventSequencerProcessor,
                                                      engine::AutomationEvent<int>> {
public:
    static constexpr engine::PortType OUTPUT_KIND = 18;
    EnumAutomationEventSequencerProcessor(const engine::PortLayout*, const engine::ProcessorCreationArgument*)
        : SteppedAutomationEventSequencerProcessor(OUTPUT_KIND)
    {
    }
    static int32_t valueOf(const EventNode* point) noexcept { return automation::intValueOf(point); }
};

class BoolAutomationEventSequencerProcessor final
    : public SteppedAutomationEventSequencerProcessor<BoolAutomationEventSequencerProcessor,
                                                      automation::BoolValueEvent> {
public:
    static constexpr engine::PortType OUTPUT_KIND = 19;
    BoolAutomationEventSequencerProcessor(const engine::PortLayout*, const engine::ProcessorCreationArgument*)
        : SteppedAutomationEventSequencerProcessor(OUTPUT_KIND)
    {
    }
    static bool valueOf(const EventNode* point) noexcept { return automation::boolValueOf(point); }
};

class TimeSignatureAutomationEventSequencerProcessor final
    : public SteppedAutomationEventSequencerProcessor<TimeSignatureAutomationEventSequencerProcessor,
                                                      automation::SignatureValueEvent> {
public:
    static constexpr engine::PortType OUTPUT_KIND = 20;
    TimeSignatureAutomationEventSequencerProcessor(const engine::PortLayout*,
                                                   const engine::ProcessorCreationArgument*)
        : SteppedAutomationEventSequencerProcessor(OUTPUT_KIND)
    {
    }
    static engine::TimeSignatureValue valueOf(const EventNode* point) noexcept
    {
        return automation::signatureValueOf(point);
    }
};

// The float member: curve-shaped interpolation between points, sent as a
// jump plus ramps; a lane without points sends the no-value event. An owner
// may give it a stop value (`hasNeutralValue`, `neutralValue`): sent at every
// stop, and relocation is then ignored.
template <class Final>
class FloatAutomationEventSequencerProcessorBase
    : public AutomationEventSequencerProcessor<Final, engine::InterpolatedAutomationEvent<float>> {
    using Event = engine::InterpolatedAutomationEvent<float>;
    using Base = AutomationEventSequencerProcessor<Final, Event>;
    friend Base;
    friend BeatTimeEventSequencerProcessor<Final, engine::ClipEvent, Event, PlayingEvent, 4>;
    friend EventSequencerProcessorImpl<Final, engine::ClipEvent, Event, PlayingEvent, 4>;

public:
    static constexpr engine::PortType OUTPUT_KIND = 17;
    FloatAutomationEventSequencerProcessorBase() : Base(OUTPUT_KIND) {}

    bool hasNeutralValue = false;
    float neutralValue = 0;
    // Frames until the next ramp segment is due; -1 none.
    int32_t rampCountdown = -1;

protected:
    static Event makeFloatEvent(engine::time_fx1616 time, float value, uint8_t flag, int32_t ramp) noexcept
    {
        return makeAutomationEvent(time, value, flag, ramp);
    }
    void sendValue(engine::time_fx1616 time, float value, uint8_t flag, int32_t ramp)
    {
        this->send(makeFloatEvent(time, value, flag, ramp));
    }
    void setCountdown(engine::time_fx1616 time, int32_t frames) noexcept
    {
        rampCountdown = frames;
        countdownFrom = time;
    }

    void beginBlock()
    {
        Base::beginBlock();
        countdownFrom = INT32_MIN;
    }
    void emitPlain(engine::time_fx1616 time, EventNode* point, uint8_t flag)
    {
        sendValue(time, automation::floatValueOf(point), flag, 0);
        setCountdown(time, -1);
    }
    void emitNoPoints(engine::time_fx1616 time)
    {
        sendValue(time, 0.0f, 0, automation::NO_VALUE_RAMP);
        setCountdown(time, -1);
    }
    bool ignoresRelocation() const noexcept { return hasNeutralValue; }
    bool emitStopValue(engine::time_fx1616 time)
    {
        if (!hasNeutralValue) {
            return false;
        }
        sendValue(time, neutralValue, 1, 0);
        setCountdown(time, -1);
        return true;
    }

    void emitPointValue(engine::time_fx1616 time, EventNode* point)
    {
        if (this->relocateMode) {
            emitPlain(time, point, 1);
            return;
        }
        EventNode* next = this->hasEventAfterCursor() ? this->eventAt(this->cursor + 1) : nullptr;
        emitRampSegment(time, point, next, 0.0, false);
    }
    void crossPoint(engine::time_fx1616 time, EventNode* point) { emitPointValue(time, point); }

    void emitValueAt(engine::time_fx1616 time, EventNode* point, EventNode* next, double fraction)
    {
        if (this->relocateMode && point != nullptr && next != nullptr) {
            const double pv = automation::floatValueOf(point);
            const double nv = automation::floatValueOf(next);
            double value = pv;
            if (nv != pv) {
                const double t =
                    fraction > 0 && fraction < 1 ? automation::shaped(fraction, automation::curveOf(point)) : fraction;
                value = pv + t * (nv - pv);
            }
            sendValue(time, float(value), 1, 0);
            setCountdown(time, -1);
            return;
        }
        emitRampSegment(time, point, next, fraction, false);
    }

    // A jump to the value the lane has at `fraction` between `point` and
    // `next` (unless a continuing segment ramps on from where it is), then a
    // ramp of at most 1/8 beat towards the next point.
    void emitRampSegment(engine::time_fx1616 time, EventNode* point, EventNode* next, double fraction, bool continuing)
    {
        const double pv = automation::floatValueOf(point);
        double f = pv;
        double m = pv;
        int32_t g = 0;
        if (next != nullptr && automation::floatValueOf(next) != pv && next->time != point->time) {
            const double nv = automation::floatValueOf(next);
            const double shape = automation::curveOf(point);
            if (fraction >= 1) {
                f = pv + fraction * (nv - pv);
            } else if (fraction > 0) {
                f = pv + automation::shaped(fraction, shape) * (nv - pv);
            }
            const engine::BeatTime u = std::min<engine::BeatTime>(next->time - this->position, automation::EIGHTH_BEAT);
            g = rampFrames(u);
            if (g <= 0) {
                m = f;
            } else {
                const double e = fraction + double(u) / double(next->time - point->time);
                m = e >= 1 ? nv : pv + automation::shaped(e, shape) * (nv - pv);
            }
        }
        if (!(continuing && g != 0)) {
            sendValue(time, float(f), 1, 0);
            setCountdown(time, -1);
        }
        if (g > 0) {
            if (float(f) != float(m)) {
                sendValue(time, float(m), 1, g);
            }
            setCountdown(time, g);
        }
    }

    // Frames the playhead needs for `beats` at the block's tempo.
    int32_t rampFrames(engine::BeatTime beats) const noexcept
    {
        const engine::Context* c = this->context;
        const double tempo = c != nullptr && c->tempo != nullptr ? *c->tempo : 0.0;
        if (beats <= 0 || !(tempo > 0) || !(c->sampleRate > 0)) {
            return 0;
        }
        const double frames = c->sampleRate * 60.0 * (double(beats) / 4294967296.0) / tempo;
        return frames >= double(INT32_MAX) ? INT32_MAX : int32_t(frames);
    }

    // The next ramp segment, from where the playhead is now.
    void newRampSegment(engine::time_fx1616 at)
    {
        const int32_t count = int32_t(this->eventCount());
        if (this->cursor >= 0 && this->cursor + 1 < count) {
            EventNode* point = this->eventAt(this->cursor);
            EventNode* next = this->eventAt(this->cursor + 1);
            if (point->time <= this->position && point->time < next->time) {
                emitRampSegment(at, point, next, double(this->position - point->time) / double(next->time - point->time),
                                true);
            }
        }
        if (rampCountdown == 0) {
            rampCountdown = -1;
        }
    }

    // The span, cut where the ramp countdown runs out.
    void spanLoop(engine::time_fx1616 from, engine::time_fx1616 to)
    {
        while (from < to && this->playing) {
            const int64_t due = rampCountdown < 0 ? INT64_MAX : int64_t(from) + int64_t(rampCountdown) * 256;
            if (due == from) {
                this->currentTime = from;
                newRampSegment(from);
                continue;
            }
            const bool inside = due > from && due < to;
            const engine::time_fx1616 end = inside ? engine::time_fx1616(due) : to;
            this->processSpan(from, end);
            if (inside && this->playing && rampCountdown == 0) {
                this->currentTime = end;
                newRampSegment(end);
            }
            from = end;
        }
    }

    // The countdown runs down by the frames played since it was set.
    void afterSpan(engine::time_fx1616 from, engine::time_fx1616 to)
    {
        if (rampCountdown < 0) {
            return;
        }
        const engine::time_fx1616 start = countdownFrom > from ? countdownFrom : from;
        countdownFrom = INT32_MIN;
        const int32_t frames = (to >> 8) - (start >> 8);
        if (frames > 0) {
            // A segment set inside a span that ends past it is due at once.
            rampCountdown = frames >= rampCountdown ? 0 : rampCountdown - frames;
        }
    }

    engine::time_fx1616 countdownFrom = INT32_MIN;
};

class FloatAutomationEventSequencerProcessor final
    : public FloatAutomationEventSequencerProcessorBase<FloatAutomationEventSequencerProcessor> {
public:
    FloatAutomationEventSequencerProcessor(const engine::PortLayout*, const engine::ProcessorCreationArgument*) {}
};

} // namespace tmo::core
