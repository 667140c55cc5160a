/*
 * Turns the note events of a single voice into triggers and control signals: pitch, velocity,
 * gain, pan, timbre and pressure. For each block, process first feeds the events through handle,
 * which sets or queues ramps and gate changes, and then renders the ramps into the outports. Gate
 * changes wait in a small ring that fadeGain uses up, fading the gain out on a release of all
 * voices and opening it again on the next note. Notes and expressions act through currentKey, so
 * only the latest note is followed.
 */
#include "tmo/voice/MonophonicNoteVoiceAtomProcessor.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "engine/core/Context.h"
#include "engine/event/EventBuffer.h"
#include "engine/event/Events.h"
#include "engine/port/Inport.h"
#include "engine/port/Outport.h"
#include "engine/vector/AudioBuffer.h"
#include "tmo/common_atoms/MonophonicNoteVoiceAtom.h"

namespace tmo::common_atoms {

namespace {

// Converts decibels to a natural exponent: -6 dB becomes about -0.69, whose exponential is about
// 0.5.
constexpr float LN10_OVER_20 = 0.115129255f;
// One over VELOCITY_STEPS; the two must change together.
constexpr float VELOCITY_STEP = 0.0033333334f;
constexpr int32_t VELOCITY_STEPS = 300;
constexpr float PRESSURE_SCALE = 0.007874016f;
constexpr int32_t MIDI_CHANNEL_PRESSURE = 0xD0;

// 127 v rounded half away from zero, within [low, 127].
uint8_t velocity7(float v, int32_t low)
{
    const float scaled = 127.0f * v;
    // Adds the largest float below 0.5, so a value just under a half is not rounded up by the
    // addition itself. The cast then drops the fraction: v = 0.5 gives 63.5 and so 64.
    const auto rounded = int32_t(scaled + std::copysign(0.49999997f, scaled));
    return uint8_t(std::clamp(rounded, low, 127));
}

int32_t frameOf(engine::time_fx1616 time)
{
    // The low eight bits are a fraction of a frame: time 25600 is frame 100, and anything up to
    // 255 is frame 0.
    return time <= 255 ? 0 : time >> 8;
}

void holdStill(engine::NoteExpressionRamp& ramp)
{
    // Moving the read index up to the write index drops all queued changes; the ramp then keeps
    // its present value.
    ramp.readIndex = ramp.writeIndex;
    ramp.remaining = 0;
    ramp.step = 0.0f;
}

engine::AudioBuffer* audio(engine::DynamicPortsProcessor& p, uint32_t index)
{
    auto* port = index < p.outports.size() ? dynamic_cast<engine::AudioOutport*>(p.outports[index]) : nullptr;
    return port != nullptr ? port->getBuffer() : nullptr;
}

} // namespace

MonophonicNoteVoiceAtomProcessor::MonophonicNoteVoiceAtomProcessor(const engine::PortLayout* layout,
                                                                   const engine::ProcessorCreationArgument* argument)
    : DynamicPortsAtomProcessor(layout)
{
    pitch.init(0.0f);
    for (engine::NoteExpressionRamp& ramp : expressions) {
        ramp.init(0.0f);
    }
    velocity.init(0.0f);
    if (auto* atom = dynamic_cast<MonophonicNoteVoiceAtom*>(layout->atom)) {
        keytrack = atom->getKeytrack();
    }
    configurePorts(layout, argument);
}

engine::ProcessableAndProcessFunc MonophonicNoteVoiceAtomProcessor::chooseProcessFunc(engine::ProcessableOptions*)
{
    return engine::ProcessableAndProcessFunc::of(this, &MonophonicNoteVoiceAtomProcessor::process);
}

void MonophonicNoteVoiceAtomProcessor::pushGate(int32_t time, bool start) noexcept
{
    // The indices only count upwards and their difference is the number of waiting items. A full
    // ring drops the new item.
    if (gateWrite - gateRead >= GATE_RING) {
        return;
    }
    gateItems[gateWrite % GATE_RING] = {time, uint8_t(start ? 1 : 0)};
    ++gateWrite;
}

void MonophonicNoteVoiceAtomProcessor::noteOn(const engine::NoteEvent& e)
{
    // A note at the same time as a waiting gate close is dropped entirely, with no trigger and no
    // ramp change.
    if (gatePending() && lastPending().start == 0 && lastPending().time == e.time) {
        return;
    }
    if (auto* triggers = outports.empty() ? nullptr : dynamic_cast<engine::EventOutport*>(outports[0])) {
        // The lower limit of 1 keeps a very soft note from being sent with velocity 0.
        triggers->getBuffer()->append(engine::NoteTriggerEvent{e.time, 1, uint8_t(e.key), velocity7(e.velocity, 1),
                                                               uint8_t(e.channel)});
    }
    triggerKey = e.key;
    const auto base = float(keytrack ? e.key : 0);
    const int32_t frame = frameOf(e.time);
    if (frame == 0) {
        // At the start of the block, pitch and expressions jump straight to their new values and
        // older queued changes are dropped.
        pitch.value = base;
        holdStill(pitch);
        for (engine::NoteExpressionRamp& ramp : expressions) {
            ramp.value = 0.0f;
            holdStill(ramp);
        }
        // Velocity glides instead of jumping: from 0.2 to 0.8 the step is 0.002 over 300 frames.
        velocity.step = (e.velocity - velocity.value) * VELOCITY_STEP;
        velocity.remaining = VELOCITY_STEPS;
    } else {
        pitch.queue(frame, base, 0);
        for (engine::NoteExpressionRamp& ramp : expressions) {
            ramp.queue(frame, 0.0f, 0);
        }
        velocity.queue(frame, e.velocity, VELOCITY_STEPS);
    }
    currentKey = e.key;
    // Queues a start only if the gate would otherwise be closed or closing at this point, so a
    // note played while it is open does not touch it. Together with the matching test for
    // releaseAllVoices this makes starts and closes alternate, which fadeGain depends on.
    if (gatePending() ? lastPending().start == 0 : fadeState != OPEN) {
        pushGate(e.time, true);
    }
}

void MonophonicNoteVoiceAtomProcessor::noteOff(const engine::NoteEvent& e)
{
    // Releasing a key that a later note has replaced has no effect.
    if (e.key != currentKey) {
        return;
    }
    if (auto* triggers = outports.empty() ? nullptr : dynamic_cast<engine::EventOutport*>(outports[0])) {
        triggers->getBuffer()->append(
            engine::NoteTriggerEvent{e.time, 0, 0, velocity7(e.velocity, 0), uint8_t(e.channel)});
    }
    // Freezes the control values where they are, so they do not move while the sound dies away.
    // The gate is not closed here; only releaseAllVoices does that.
    holdStill(pitch);
    for (engine::NoteExpressionRamp& ramp : expressions) {
        holdStill(ramp);
    }
    velocity.readIndex = velocity.writeIndex;
    velocity.remaining = 0;
    velocity.step = 0.0f;
    // Expressions still arriving for the released key no longer match and are ignored.
    currentKey = -1;
}

void MonophonicNoteVoiceAtomProcessor::expression(engine::NoteExpressionRamp& ramp, const engine::NoteEvent& e,
                                                  float target)
{
    if (e.key != currentKey) {
        return;
    }
    // For expression events the stack field carries the ramp length in frames, and a negative one
    // counts as 0.
    const int32_t length = std::max(e.stack, 0);
    const int32_t frame = frameOf(e.time);
    if (frame != 0) {
        ramp.queue(frame, target, length);
        return;
    }
    if (length == 0) {
        ramp.value = target;
        ramp.step = 0.0f;
        ramp.remaining = 0;
    } else {
        // Divides by one more than the number of steps: from 0 to 1 with length 3 the step is
        // 0.25.
        ramp.step = (target - ramp.value) / float(length + 1);
        ramp.remaining = length;
    }
}

void MonophonicNoteVoiceAtomProcessor::handle(const engine::NoteEvent& e)
{
    switch (e.type) {
    case engine::NoteEvent::noteOn:
        noteOn(e);
        break;
    case engine::NoteEvent::noteOff:
        noteOff(e);
        break;
    case engine::NoteEvent::pitchExpression:
        // The expression is an offset from the played key, so the key is added back when key
        // tracking is on.
        expression(pitch, e, e.velocity + float(keytrack ? triggerKey : 0));
        break;
    case engine::NoteEvent::gainExpression:
    case engine::NoteEvent::panExpression:
    case engine::NoteEvent::timbreExpression:
    case engine::NoteEvent::pressureExpression:
        // Relies on the four types being numbered consecutively, giving gain 0, pan 1, timbre 2
        // and pressure 3, the order process uses for its outports.
        expression(expressions[e.type - engine::NoteEvent::gainExpression], e, e.velocity);
        break;
    case engine::NoteEvent::midiMessage: {
        // The MIDI message is packed into noteId with the status in the lowest byte and the first
        // data byte above it. 0x40D2 is channel pressure 64, stored as about 0.504; the channel
        // bits are masked off.
        const auto word = uint32_t(e.noteId);
        if ((word & 0xF0) == MIDI_CHANNEL_PRESSURE) {
            channelPressure = float((word >> 8) & 0x7F) * PRESSURE_SCALE;
        }
        break;
    }
    case engine::NoteEvent::releaseAllVoices:
        noteOff(e);
        // Queues a close only if the gate would be open at that point, judged by the last waiting
        // item or else by the present state.
        if (gatePending() ? lastPending().start == 1 : fadeState == OPEN) {
            pushGate(e.time, false);
        }
        break;
    default:
        break;
    }
}

void MonophonicNoteVoiceAtomProcessor::fadeGain(uint32_t n, double rate)
{
    engine::AudioBuffer* gain = audio(*this, 3);
    if (gain == nullptr) {
        return;
    }
    // Set once, on first use: ten milliseconds, or 480 frames at 48000 Hz. Each multiplication by
    // fadeStep turns the phasor by pi / 480.
    if (fadeLength == 0) {
        fadeLength = std::max(1, int32_t(0.01 * rate));
        fadeStep = std::polar(1.0, std::numbers::pi / double(fadeLength));
    }
    // With nothing waiting and no fade running, the whole block is either left as rendered or
    // silenced.
    if (!gatePending() && fadeState != FADING) {
        if (fadeState == MUTED) {
            gain->setSilent();
        }
        return;
    }
    // The fade changes from frame to frame, so a single stored value must first be spread over the
    // block.
    if (gain->isCompressed()) {
        float* s = gain->samples();
        std::fill(s + 1, s + n, s[0]);
        gain->layout = 1;
    }
    float* s = gain->samples();
    // The frame of the next pending item, or the block's end.
    auto nextOffset = [&] {
        return gatePending() ? std::min<uint32_t>(uint32_t(frameOf(gateItems[gateRead % GATE_RING].time)), n) : n;
    };
    uint32_t a = 0;
    // Each item is read as a close when open and as a start otherwise; its start flag is not
    // checked, so the items must alternate. With a 480-frame fade, a close at 100 and a start at
    // 300 leave frames 0 to 99 alone, fade 100 to 299 and return to full gain from 300.
    while (a < n) {
        if (fadeState == OPEN) {
            if (!gatePending()) {
                break;
            }
            a = std::max(a, nextOffset());
            ++gateRead;
            fadeState = FADING;
            fadePosition = 0;
            fadePhasor = {1.0, 0.0};
        } else if (fadeState == FADING) {
            const uint32_t end = std::max(a, std::min<uint32_t>(a + uint32_t(fadeLength - fadePosition), nextOffset()));
            for (uint32_t f = a; f < end; ++f) {
                fadePhasor *= fadeStep;
                // A raised cosine: the factor falls from near 1 through 0.5 at half the fade to 0
                // at its end.
                s[f] *= float(0.5 + 0.5 * fadePhasor.real());
            }
            fadePosition += int32_t(end - a);
            if (fadePosition >= fadeLength) {
                fadeState = MUTED;
            }
            // A start waiting ends the fade here, whichever came first.
            if (gatePending()) {
                ++gateRead;
                fadeState = OPEN;
            }
            a = end;
        } else {
            const uint32_t to = std::max(a, nextOffset());
            std::fill(s + a, s + to, 0.0f);
            if (gatePending()) {
                ++gateRead;
                fadeState = OPEN;
            }
            a = to;
        }
    }
}

void MonophonicNoteVoiceAtomProcessor::process(const engine::Context* context)
{
    const uint32_t n = context->chunkLength;
    if (auto* triggers = outports.empty() ? nullptr : dynamic_cast<engine::EventOutport*>(outports[0])) {
        // Triggers are appended while events are handled, so those of the previous block must go
        // first.
        triggers->getBuffer()->clear();
    }
    auto* in = inports.empty() ? nullptr : dynamic_cast<engine::EventInport*>(inports[0]);
    if (const engine::EventBufferBase* events = in != nullptr ? in->getEvents() : nullptr) {
        for (uint32_t i = 0; i < events->count;) {
            const engine::time_fx1616 time = events->timeAt(i);
            uint32_t end = i + 1;
            // Collects events sharing one time. If a releaseAllVoices is among them, it alone is
            // handled and the others are skipped, whatever their order.
            while (end < events->count && events->timeAt(end) == time) {
                ++end;
            }
            uint32_t stop = end;
            for (uint32_t j = i; j < end && stop == end; ++j) {
                if (events->event<engine::NoteEvent>(j).type == engine::NoteEvent::releaseAllVoices) {
                    stop = j;
                }
            }
            if (stop != end) {
                handle(events->event<engine::NoteEvent>(stop));
            } else {
                for (uint32_t j = i; j < end; ++j) {
                    handle(events->event<engine::NoteEvent>(j));
                }
            }
            i = end;
        }
    }
    if (engine::AudioBuffer* out = audio(*this, 1)) {
        pitch.render(*out, n);
    }
    if (engine::AudioBuffer* gain = audio(*this, 3)) {
        // Gain is rendered in decibels and then made linear. This must come before fadeGain, which
        // multiplies the linear values.
        expressions[0].render(*gain, n);
        gain->multiply(LN10_OVER_20, n);
        gain->exp(0, n);
    }
    fadeGain(n, context->sampleRate);
    // Drops whatever fadeGain left, including everything when there is no gain outport, so no item
    // carries a time from this block into the next.
    gateRead = gateWrite;
    for (uint32_t k = 1; k < 4; ++k) {
        if (engine::AudioBuffer* out = audio(*this, 3 + k)) {
            expressions[k].render(*out, n);
        }
    }
    if (engine::AudioBuffer* out = audio(*this, 2)) {
        velocity.render(*out, n);
    }
    const engine::NoteExpressionRamp& pressure = expressions[3];
    // Channel pressure is added only while the pressure ramp of the note is at rest, with nothing
    // queued. It is checked after rendering, so a ramp that finished in this block no longer
    // blocks it.
    if (channelPressure > 0.0f && !pressure.hasQueued() && pressure.remaining == 0) {
        if (engine::AudioBuffer* out = audio(*this, 6)) {
            out->add(channelPressure, n);
        }
    }
}

} // namespace tmo::common_atoms
