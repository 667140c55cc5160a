/*
 * Block-by-block routines for event atoms: clock, counter, integer event, threshold filter, gate
 * detector, velocity converter and repeater. Each constructor configures the ports first and then
 * caches typed port pointers; chooseProcessFunc hands out a routine, which writes the output
 * events for one chunk. Event times count 1/256 of a frame, so time >> 8 is a frame index. State
 * that must outlive a chunk, such as phase, counter, holdCounter or countdown, sits in members, so
 * chunks have to be processed in order.
 */
#include "tmo/event/EventAtomProcessors.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstring>

#include "engine/core/Context.h"
#include "engine/core/PortLayout.h"
#include "engine/event/EventBuffer.h"
#include "engine/event/Events.h"
#include "engine/vector/AudioBuffer.h"
#include "tmo/common_atoms/Comparison.h"
#include "tmo/common_atoms/DecimalEventFilterAtom.h"
#include "tmo/common_atoms/IntEventAtom.h"
#include "tmo/component/AtomPortAccess.h"

namespace tmo::common_atoms {

using namespace core::atom_ports;

namespace {

constexpr std::int32_t CARRIED = engine::kCarriedOver;

// A peer's value as a 32-bit integer: NaN as 0, out-of-range values at the
// nearer end (the plain conversion is undefined there).
std::int32_t saturate(double value) noexcept
{
    if (!(value == value)) {
        return 0;
    }
    // Testing the bounds before the cast leaves just values whose truncation fits, so 2147483646.9
    // still converts and gives 2147483646.
    if (value >= 2147483647.0) {
        return INT32_MAX;
    }
    if (value <= -2147483648.0) {
        return INT32_MIN;
    }
    return std::int32_t(value);
}

// Null covers both a missing outport and an outport without a buffer.
engine::EventBufferBase* ownEvents(engine::EventOutport* port) noexcept
{
    return port != nullptr ? port->getBuffer() : nullptr;
}

// A routine passed through here may use its output buffer without a null test, because it is
// handed out just when writable is true.
engine::ProcessableAndProcessFunc routineIf(bool writable, engine::ProcessableAndProcessFunc routine) noexcept
{
    return writable ? routine : engine::ProcessableAndProcessFunc{};
}

// Time 1000 gives frame 3 (1000 >> 8), or frame 1 if there are just 2 frames. Negative times map
// to frame 0, and the zero test keeps frames - 1u from wrapping to a huge bound.
std::uint32_t frameOf(std::int32_t time, std::uint32_t frames) noexcept
{
    if (time < 0 || frames == 0) {
        return 0;
    }
    return std::min(std::uint32_t(time >> 8), frames - 1u);
}

} // namespace

// ---- EventsPort ----

EventsPort::EventsPort(engine::DynamicPortsProcessor& processor, std::uint32_t index)
    : events(inportAt<engine::EventInport>(processor, index)),
      values(inportAt<engine::DiscreteParameterInport>(processor, index))
{
}

// Both members look up the same inport index under two port types, and the event type wins. If
// neither lookup matched, eventsOf is called with null.
const engine::EventBufferBase* EventsPort::get() const noexcept
{
    return events != nullptr ? eventsOf(events) : eventsOf(values);
}

bool EventsPort::isConnected() const noexcept
{
    return (events != nullptr && events->isConnected()) || (values != nullptr && values->isConnected());
}

// ---- ClockAtomProcessor ----

ClockAtomProcessor::ClockAtomProcessor(const engine::PortLayout* layout, const engine::ProcessorCreationArgument* argument)
    : DynamicPortsAtomProcessor(layout)
{
    configurePorts(layout, argument);
    rate = inportAt<engine::AudioInport>(*this, 0);
    sync = EventsPort(*this, 1);
    output = outportAt<engine::EventOutport>(*this, 0);
}

engine::ProcessableAndProcessFunc ClockAtomProcessor::chooseProcessFunc(engine::ProcessableOptions*)
{
    return routineIf(ownEvents(output) != nullptr, engine::ProcessableAndProcessFunc::of(this, &ClockAtomProcessor::process));
}

// Works in one of three modes. With sync on and the context advancing, triggers follow the beat
// position; with sync on but not advancing, the phase runs at a speed scaled by the tempo; with
// sync off, the rate is simply triggers per second. The last two share phase, so switching between
// them goes on from the same value unless a new sync event resets it.
void ClockAtomProcessor::process(const engine::Context* context)
{
    engine::EventBufferBase* out = ownEvents(output);
    out->clear();
    const engine::EventBufferBase* switches = sync.get();
    const bool on = lastBool(switches, false);
    // A fresh sync event restarts the phase. A lone carried-over event just repeats the old state,
    // and resetting on it would pull the phase back to zero in each chunk.
    if (switches != nullptr && (switches->count > 1 || (switches->count == 1 && switches->timeAt(0) != CARRIED))) {
        phase = 0.0;
    }
    double r = double(at(audioOf(rate), 0));
    if (!(r == r)) {
        r = 0.0; // a NaN rate stands still instead of making the phase NaN for good
    }
    const std::uint32_t frames = context->chunkLength;
    const auto trigger = [out](std::uint32_t frame) { out->append(engine::Event{engine::frameToTime(std::int32_t(frame)), 0}); };
    if (on && context->advancing) {
        // The rate is a divisor below, so zero and negative rates give no triggers in this mode.
        if (!(r > 0.0)) {
            return;
        }
        // One period spans 2^34 * r units of beat time: with r = 0.5 the index k goes up by one
        // each 2^33 units.
        const double perPeriod = 0x1p-34 * (1.0 / r);
        for (std::uint32_t s = 0; s < frames; ++s) {
            const std::int32_t k = saturate(std::trunc(double(context->getBeatTimeAt(std::int32_t(s))) * perPeriod));
            // Comparing with the stored index, not with the previous frame, gives one trigger per
            // new period even when the period starts exactly at a chunk border. A jump of the
            // position in either direction also triggers if it lands in another period.
            if (k != lastPeriodIndex) {
                lastPeriodIndex = k;
                trigger(s);
            }
        }
    } else if (on) {
        if (!(r > 0.0)) {
            return;
        }
        // At most one trigger a frame, as in the free mode: a tiny rate
        // would otherwise loop over a huge phase.
        const double increment =
            std::min((1.0 / context->sampleRate) * 0.004166666666666667 * tempoOf(context) / r, 1.0);
        // With tempoOf at 120 and r at 1, the phase gains 0.5 per second, so a trigger comes every
        // two seconds.
        for (std::uint32_t s = 0; s < frames; ++s) {
            phase += increment;
            // Here the phase is tested after the step, so a crossing is reported on the frame that
            // causes it.
            while (phase > 1.0) {
                trigger(s);
                phase -= 1.0;
            }
        }
    } else {
        // The cap of 1.0 means one step adds at most one trigger, however high the rate is.
        const double increment = std::min(r * (1.0 / context->sampleRate), 1.0);
        for (std::uint32_t s = 0; s < frames; ++s) {
            // The test comes before the step, so a phase pushed above 1.0 by the last frame of a
            // chunk triggers at frame 0 of the next. Starting from phase 0 with an increment of
            // 0.25, the phase is exactly 1.0 at frame 4, which does not count, and the triggers
            // fall on frames 5, 9, 13 and so on.
            while (phase > 1.0) {
                trigger(s);
                phase -= 1.0;
            }
            phase += increment;
        }
    }
}

// ---- IntCounterProcessor ----

IntCounterProcessor::IntCounterProcessor(const engine::PortLayout* layout, const engine::ProcessorCreationArgument* argument)
    : DynamicPortsAtomProcessor(layout)
{
    configurePorts(layout, argument);
    sets = EventsPort(*this, 0);
    adds = EventsPort(*this, 1);
    output = outportAt<engine::EventOutport>(*this, 0);
}

engine::ProcessableAndProcessFunc IntCounterProcessor::chooseProcessFunc(engine::ProcessableOptions*)
{
    return routineIf(ownEvents(output) != nullptr, engine::ProcessableAndProcessFunc::of(this, &IntCounterProcessor::process));
}

// Merges two inputs, each expected in time order, into one stream. A set event replaces the
// counter, an add event changes it by the event's value, and either one sends out the new count at
// its own time.
void IntCounterProcessor::process(const engine::Context*)
{
    engine::EventBufferBase* out = ownEvents(output);
    out->clear();
    const engine::EventBufferBase* s = sets.get();
    const engine::EventBufferBase* a = adds.get();
    // A buffer whose elements are too small to hold an IntEvent is treated as empty.
    const std::uint32_t setCount = s != nullptr && s->elementSize >= 8 ? s->count : 0;
    const std::uint32_t addCount = a != nullptr && a->elementSize >= 8 ? a->count : 0;
    std::uint32_t i = 0, j = 0;
    while (i < setCount || j < addCount) {
        // INT32_MAX stands in for the time of an input that has run out. The index tests below
        // still decide, since a real event could carry that time too.
        const std::int32_t e = i < setCount ? s->timeAt(i) : INT32_MAX;
        const std::int32_t h = j < addCount ? a->timeAt(j) : INT32_MAX;
        std::int32_t time;
        // At equal times e < h is false, so the add goes first and the set has the last word. With
        // the counter at 4, an add of 1 and a set to 10 at the same time give 5 and then 10,
        // provided the maximum is not below 10.
        if (i < setCount && (j >= addCount || e < h)) {
            counter = s->event<engine::IntEvent>(i++).value;
            time = e;
        } else {
            // Wrapping two's-complement addition: a peer's huge step must not
            // be undefined behaviour.
            counter = std::int32_t(std::uint32_t(counter) + std::uint32_t(a->event<engine::IntEvent>(j++).value));
            time = h;
        }
        // The wrap takes off the length of the range once: with minimum 0 and maximum 7, a count
        // of 8 becomes 0 and 10 becomes 2.
        if (counter > maximum) {
            counter = counter + minimum - maximum - 1;
        }
        out->append(engine::IntEvent{time, counter});
    }
}

// ---- IntEventProcessor ----

IntEventProcessor::IntEventProcessor(const engine::PortLayout* layout, const engine::ProcessorCreationArgument* argument)
    : DynamicPortsAtomProcessor(layout)
{
    configurePorts(layout, argument);
    input = EventsPort(*this, 0);
    output = outportAt<engine::EventOutport>(*this, 0);
    if (const auto* atom = dynamic_cast<const IntEventAtom*>(getAtom())) {
        eventValue = atom->getEventValue();
    }
}

engine::ProcessableAndProcessFunc IntEventProcessor::chooseProcessFunc(engine::ProcessableOptions*)
{
    return routineIf(ownEvents(output) != nullptr, engine::ProcessableAndProcessFunc::of(this, &IntEventProcessor::process));
}

void IntEventProcessor::processMessage(engine::uint id, const engine::Arguments* arguments)
{
    if (id == 0 && arguments != nullptr && arguments->count > 0) {
        eventValue = arguments->getInt(0);
    }
}

void IntEventProcessor::process(const engine::Context*)
{
    engine::EventBufferBase* out = ownEvents(output);
    out->clear();
    const engine::EventBufferBase* in = input.get();
    // Elements are copied as raw bytes below, so both buffers must have the same 8-byte layout
    // size. Otherwise the output stays empty for this chunk.
    if (in == nullptr || in->elementSize != 8 || out->elementSize != 8) {
        return;
    }
    for (std::uint32_t i = 0; i < in->count; ++i) {
        // A null slot drops that event, and the loop goes on with the next one.
        if (std::byte* slot = out->append()) {
            std::memcpy(slot, in->at(i), 8);
        }
    }
}

// ---- DecimalEventFilterAtomProcessor ----

DecimalEventFilterAtomProcessor::DecimalEventFilterAtomProcessor(const engine::PortLayout* layout,
                                                                 const engine::ProcessorCreationArgument* argument)
    : DynamicPortsAtomProcessor(layout)
{
    configurePorts(layout, argument);
    input = EventsPort(*this, 0);
    // Note triggers and float events both have 8-byte elements, so process cannot tell them apart
    // by size. The port type has to be kept here while the layout is at hand.
    noteTriggers = !layout->inportTypes.empty() && layout->inportTypes[0] == 14;
    output = outportAt<engine::EventOutport>(*this, 0);
    if (const auto* atom =
            dynamic_cast<const DecimalEventFilterAtom*>(getAtom())) {
        // Without a comparison object the member keeps its initial number.
        if (atom->getComparison() != nullptr) {
            comparison = atom->getComparison()->getNumber();
        }
        threshold = atom->getComparisonValue();
    }
}

engine::ProcessableAndProcessFunc DecimalEventFilterAtomProcessor::chooseProcessFunc(engine::ProcessableOptions*)
{
    return routineIf(ownEvents(output) != nullptr,
                     engine::ProcessableAndProcessFunc::of(this, &DecimalEventFilterAtomProcessor::process));
}

void DecimalEventFilterAtomProcessor::processMessage(engine::uint id, const engine::Arguments* arguments)
{
    // Both messages read argument 0, so one test up front covers them. Unknown ids fall through
    // without effect.
    if (arguments == nullptr || arguments->count == 0) {
        return;
    }
    if (id == kComparisonMessage) {
        comparison = arguments->getInt(0);
    } else if (id == kThresholdMessage) {
        threshold = arguments->getDouble(0);
    }
}

// Codes 5 to 9 are the negations of codes 0 to 4, in the same order: 6 (<=) negates 1 (>), and 9
// (>) negates 4 (<=). An unknown code lets nothing pass.
bool DecimalEventFilterAtomProcessor::compare(double x) const noexcept
{
    const double t = threshold;
    // The plain operators would answer false for a NaN in every case except !=. This list accepts
    // 0, 2 and 4 instead and keeps the negation pairs intact: 5 is refused because 0 is accepted,
    // and 6 is accepted because 1 is refused.
    if (std::isnan(x) || std::isnan(t)) {
        return comparison == 0 || comparison == 2 || comparison == 4 || comparison == 6 || comparison == 8;
    }
    switch (comparison) {
    case 0: return x == t;
    case 1: return x > t;
    case 2: return x < t;
    case 3: return x >= t;
    case 4: return x <= t;
    case 5: return x != t;
    case 6: return x <= t;
    case 7: return x >= t;
    case 8: return x < t;
    case 9: return x > t;
    default: return false;
    }
}

void DecimalEventFilterAtomProcessor::process(const engine::Context*)
{
    engine::EventBufferBase* out = ownEvents(output);
    out->clear();
    const engine::EventBufferBase* in = input.get();
    if (in == nullptr || in->elementSize != 8) {
        return;
    }
    for (std::uint32_t i = 0; i < in->count; ++i) {
        // A note trigger is compared by its gate, as 1 or 0, and leaves as a float event. With
        // code 1 and threshold 0.5, just the triggers with a nonzero gate pass.
        if (noteTriggers) {
            const auto& trigger = in->event<engine::NoteTriggerEvent>(i);
            const float v = trigger.gate != 0 ? 1.0f : 0.0f;
            if (compare(v)) {
                out->append(engine::FloatEvent{trigger.time, v});
            }
        } else {
            const auto& event = in->event<engine::FloatEvent>(i);
            if (compare(event.value)) {
                out->append(event);
            }
        }
    }
}

// ---- GateDetectorAtomProcessor ----

GateDetectorAtomProcessor::GateDetectorAtomProcessor(const engine::PortLayout* layout,
                                                     const engine::ProcessorCreationArgument* argument)
    : DynamicPortsAtomProcessor(layout)
{
    configurePorts(layout, argument);
    for (std::uint32_t i = 0; i < 4; ++i) {
        inputs[i] = inportAt<engine::AudioInport>(*this, i);
    }
    output = outportAt<engine::EventOutport>(*this, 0);
    // Starts the buffer with a closed gate, so the first process call has an event to carry over
    // and readers find a state before the signal has ever crossed a threshold.
    if (engine::EventBufferBase* out = ownEvents(output)) {
        out->append(engine::BoolEvent{0, false});
    }
}

engine::ProcessableAndProcessFunc GateDetectorAtomProcessor::chooseProcessFunc(engine::ProcessableOptions*)
{
    return routineIf(ownEvents(output) != nullptr, engine::ProcessableAndProcessFunc::of(this, &GateDetectorAtomProcessor::process));
}

void GateDetectorAtomProcessor::process(const engine::Context* context)
{
    engine::EventBufferBase* out = ownEvents(output);
    // The output describes a lasting state, so the last event is carried into the new chunk rather
    // than cleared. This must happen before the loop appends new changes.
    output->carryOverLastEvent();
    const float open = at(audioOf(inputs[1]), 0);
    const float close = at(audioOf(inputs[2]), 0);
    // The hold time becomes a whole number of frames: 0.5 seconds at 48000 frames per second gives
    // 24000. Like both thresholds, it is read once per chunk, at frame 0.
    const std::int32_t hold = saturate(std::trunc(double(at(audioOf(inputs[3]), 0)) * context->sampleRate));
    const engine::AudioBuffer* signalBuffer = audioOf(inputs[0]);
    const Signal signal(signalBuffer);
    std::uint32_t frames = context->chunkLength;
    // A constant signal can answer for any frame, so just a varying one limits the loop to what
    // its buffer holds.
    if (signalBuffer != nullptr && !signal.isConstant()) {
        frames = std::min(frames, signalBuffer->capacity);
    }
    for (std::uint32_t i = 0; i < frames; ++i) {
        const float a = std::fabs(signal[i]);
        if (gateOpen) {
            if (a > open) {
                // Each frame above the open threshold refills the hold time. Between the two
                // thresholds the counter stands still, and below the close threshold it runs down.
                holdCounter = hold;
            } else if (!(close <= a)) {
                // The inverted test also sends NaN samples here, so they count as silence and
                // cannot keep the gate open.
                const std::int32_t m = holdCounter;
                // With hold 3, successive quiet frames see m as 3, 2 and 1, and the gate closes on
                // the third. A hold of 0 or less closes on the first. The INT32_MIN check keeps
                // the decrement from overflowing.
                holdCounter = m == INT32_MIN ? m : m - 1;
                if (m <= 1) {
                    gateOpen = false;
                    out->append(engine::BoolEvent{engine::frameToTime(std::int32_t(i)), false});
                }
            }
        } else if (a > open) {
            holdCounter = hold;
            gateOpen = true;
            out->append(engine::BoolEvent{engine::frameToTime(std::int32_t(i)), true});
        }
    }
}

// ---- NoteEventToDecimalEventAtomProcessor ----

NoteEventToDecimalEventAtomProcessor::NoteEventToDecimalEventAtomProcessor(
    const engine::PortLayout* layout, const engine::ProcessorCreationArgument* argument)
    : DynamicPortsAtomProcessor(layout)
{
    configurePorts(layout, argument);
    input = EventsPort(*this, 0);
    range = inportAt<engine::AudioInport>(*this, 1);
    gains = outportAt<engine::EventOutport>(*this, 0);
    triggers = outportAt<engine::EventOutport>(*this, 1);
}

engine::ProcessableAndProcessFunc NoteEventToDecimalEventAtomProcessor::chooseProcessFunc(engine::ProcessableOptions*)
{
    // Handed out without a buffer test, because either outport may be absent; process checks both
    // before use.
    return engine::ProcessableAndProcessFunc::of(this, &NoteEventToDecimalEventAtomProcessor::process);
}

void NoteEventToDecimalEventAtomProcessor::process(const engine::Context* context)
{
    engine::EventBufferBase* gainOut = ownEvents(gains);
    engine::EventBufferBase* triggerOut = ownEvents(triggers);
    if (gainOut != nullptr) {
        gainOut->clear();
    }
    if (triggerOut != nullptr) {
        triggerOut->clear();
    }
    const engine::EventBufferBase* in = input.get();
    if (in == nullptr || in->elementSize != 8) {
        return;
    }
    const engine::AudioBuffer* rangeBuffer = audioOf(range);
    std::uint32_t frames = context->chunkLength;
    if (rangeBuffer != nullptr && rangeBuffer->layout != 0) {
        frames = std::min(frames, rangeBuffer->capacity);
    }
    constexpr float inverse127 = 0.007874016f;
    for (std::uint32_t i = 0; i < in->count; ++i) {
        const auto& note = in->event<engine::NoteTriggerEvent>(i);
        // Triggers with gate 0 produce nothing on either output.
        if (note.gate == 0) {
            continue;
        }
        const float r = at(rangeBuffer, frameOf(note.time, frames));
        // The range is the span in decibels below full level: velocity 127 lands at about 0 dB,
        // velocity 0 at -r, and the rest in a straight line between.
        const float decibels = float(note.velocity) * inverse127 * r - r;
        // The factor is log2(10) / 20, which lets exp2 turn decibels into a linear gain. With r =
        // 40 and velocity 0, -40 dB becomes 2^-6.64, about 0.01.
        const float gain = float(std::exp2(double(decibels * 0.16609640474436813f)));
        if (gainOut != nullptr) {
            gainOut->append(engine::FloatEvent{note.time, gain});
        }
        if (triggerOut != nullptr) {
            triggerOut->append(engine::FloatEvent{note.time, 1.0f});
        }
    }
}

// ---- EventRepeaterAtomProcessor ----

EventRepeaterAtomProcessor::EventRepeaterAtomProcessor(const engine::PortLayout* layout,
                                                       const engine::ProcessorCreationArgument* argument)
    : DynamicPortsAtomProcessor(layout)
{
    configurePorts(layout, argument);
    input = EventsPort(*this, 0);
    interval = inportAt<engine::AudioInport>(*this, 1);
    duration = inportAt<engine::AudioInport>(*this, 2);
    output = outportAt<engine::EventOutport>(*this, 0);
}

engine::ProcessableAndProcessFunc EventRepeaterAtomProcessor::chooseProcessFunc(engine::ProcessableOptions*)
{
    return routineIf(ownEvents(output) != nullptr, engine::ProcessableAndProcessFunc::of(this, &EventRepeaterAtomProcessor::process));
}

void EventRepeaterAtomProcessor::deactivate()
{
    DynamicPortsAtomProcessor::deactivate();
    // Without this, a processor that is activated again could go on repeating an event from before
    // the break.
    repeatsLeft = 0;
    countdown = 0;
    lastValue = 0.0f;
}

void EventRepeaterAtomProcessor::process(const engine::Context* context)
{
    const float frameInterval = float(context->sampleRate * double(at(audioOf(interval), 0)));
    // At least one frame, so the countdown set from it reaches zero on a later frame and not below
    // it.
    const std::int32_t step = std::max(saturate(std::trunc(double(frameInterval))), 1);
    std::int32_t repeats = 0;
    // An interval that is zero, negative or NaN leaves repeats at 0, so events pass through once.
    // The test also guards the division below.
    if (frameInterval > 0.0f) {
        const float total = float(context->sampleRate * double(at(audioOf(duration), 0)));
        // The event itself takes the first place, hence the minus one. An interval of 0.25 seconds
        // and a duration of 1 second give 4 - 1 = 3 repeats.
        repeats = saturate(std::trunc(double(total / frameInterval)) - 1.0);
    }
    engine::EventBufferBase* out = ownEvents(output);
    out->clear();
    const engine::EventBufferBase* in = input.get();
    const std::uint32_t count = in != nullptr && in->elementSize == 8 ? in->count : 0;
    std::uint32_t next = 0;
    for (std::uint32_t j = 0; j < context->chunkLength; ++j) {
        const std::int32_t f = next < count ? in->timeAt(next) : INT32_MAX;
        std::int32_t g;
        // The product is formed in 64 bits so that a frame index times 256 cannot overflow. An
        // event at time 300 is still ahead at frame 1 (256) and is taken at frame 2 (512), but
        // goes out with its own time.
        if (std::int64_t(j) * 256 < std::int64_t(f)) {
            g = countdown;
            if (repeatsLeft >= 1 && g == 0) {
                out->append(engine::FloatEvent{engine::frameToTime(std::int32_t(j)), lastValue});
                --repeatsLeft;
                g = step;
            }
        } else {
            const auto& event = in->event<engine::FloatEvent>(next++);
            lastValue = event.value;
            out->append(event);
            // A new event drops whatever repeats of the former one were pending and starts a full
            // set of its own.
            repeatsLeft = repeats;
            g = step;
        }
        // The frame that sets the step also counts it down. With step 3, an event taken at frame 0
        // leaves 2, 1 and 0 after frames 0, 1 and 2, and the repeat comes at frame 3. While idle
        // the value runs on below zero, so it stops at INT32_MIN.
        countdown = g == INT32_MIN ? g : g - 1;
    }
}

} // namespace tmo::common_atoms
