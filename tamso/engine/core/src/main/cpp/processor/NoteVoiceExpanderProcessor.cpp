/*
 * Spreads one stream of note events over a fixed set of output voices and writes control signals
 * and events for each voice. A block first clears or carries over the event outputs, then handles
 * the input events in order, then renders each voice that is active or has a note. Held notes are
 * records from a fixed pool, and a note and its voice point at each other until one leaves the
 * other. A note may stay held without a voice, which is how a mono line returns to it later. Two
 * bit sets per channel, held and sustained keys, decide whether a note-off releases anything.
 */
#include "engine/processor/NoteVoiceExpanderProcessor.h"

#include "engine/core/Context.h"
#include "engine/event/ChannelKeyBits.h"
#include "engine/event/EventBuffer.h"
#include "engine/port/Inport.h"
#include "engine/port/Outport.h"
#include "engine/vector/AudioBuffer.h"

#include <algorithm>
#include <cmath>

namespace engine {

namespace {

// Port kinds, passed to getVoiceOutport as its first index, so they must follow the order of the
// layout's outport types. Triggers, notes, stack index and stack count are event ports; the other
// kinds are audio ports.
enum Kind : uint {
    kTriggers = 0,
    kPitch = 1,
    kVelocity = 2,
    kGain = 3,
    kPan = 4,
    kTimbre = 5,
    kPressure = 6,
    kPitchOffset = 7,
    kNotes = 8,
    kStackIndex = 9,
    kSpread = 10,
    kStackCount = 11,
};

// An event type handled next to those of NoteEvent: it ends the voices whatever note id, key and
// channel the event names.
constexpr std::int32_t kEndAllVoices = 15;


// Channel and key index the key bit sets, and the channel also shifts the pedal mask, so note-ons
// and note-offs outside these ranges are dropped.
bool inContract(std::int32_t channel, std::int32_t key) { return channel >= 0 && channel < 16 && key >= 0 && key < 128; }

// Maps 0..1 to low..127, rounding to nearest: 0.5 gives 63.5 and so 64. With low = 1 a velocity of
// 0 becomes 1.
std::int32_t velocity7(float velocity, std::int32_t low) {
    const double scaled = double(velocity) * 127.0;
    // Written as a negated comparison so that a velocity that is not a number also ends up at low.
    if (!(scaled >= low))
        return low;
    return scaled > 127 ? 127 : std::int32_t(std::lround(scaled));
}

// Layout 0 is the constant form: only the first 8 samples count, and whatever lies behind them is
// stale until expand fills it.
void setConstant(AudioBuffer& buffer, float value) {
    std::fill(buffer.samples(), buffer.samples() + 8, value);
    buffer.layout = 0;
}

// Writes one value per frame: expanded, whatever it was.
void expand(AudioBuffer& buffer, std::uint32_t frames) {
    if (buffer.layout != 0)
        return;
    float* s = buffer.samples();
    // The first 8 samples already hold the value. The max keeps the range from running backwards
    // when the block is shorter than 8 frames.
    std::fill(s + 8, s + std::max<std::uint32_t>(frames, 8), s[0]);
    buffer.layout = 1;
}

void cube(AudioBuffer& buffer, std::uint32_t frames) {
    float* s = buffer.samples();
    // A constant buffer has just 8 meaningful samples, so cubing those is enough and keeps it
    // constant.
    const std::uint32_t n = buffer.layout == 0 ? 8 : frames;
    for (std::uint32_t f = 0; f < n; ++f)
        s[f] = s[f] * s[f] * s[f];
}

// Places the members of a stack evenly from -1 to 1: three members get -1, 0 and 1. A stack of one
// sits at 0, which also avoids dividing by zero.
float stackSpread(std::int32_t index, std::int32_t count) {
    return count < 2 ? 0.0f : 2.0f * float(index) / float(count - 1) - 1.0f;
}

// Moves `current` toward `target` by at most rate x distance per frame; adds it to (or writes it into) the
// buffer. A glide takes its glide time whatever its distance. The frames still moving are written in closed form
// (start + frame x step), so the loops vectorise.
void glide(AudioBuffer& buffer, float& current, float target, float distance, float rate, std::uint32_t frames,
           bool add) {
    // An exact comparison is enough because a finished glide stores the target itself, not a sum
    // that merely comes close.
    if (current == target) {
        if (add)
            buffer.add(current, frames);
        else
            setConstant(buffer, current);
        return;
    }
    // Adding needs a real value in every frame. Writing replaces them all, so it can skip this.
    if (add)
        expand(buffer, frames);
    buffer.layout = 1;
    // A rate of 0.01 moves a distance of 12 by 0.12 per frame and a distance of 1 by 0.01, so both
    // take 100 frames.
    const float step = rate * distance;
    const float left = std::abs(target - current);
    // Frames before the one that reaches the target; a step that cannot move (no rate, or not a number) ends
    // the glide rather than freezing it.
    std::uint32_t moving = 0;
    if (step > 0.0f) {
        // With 1 left and a step of 0.25 this gives 3 moving frames, at 0.25, 0.5 and 0.75 of the
        // way; the fourth is written as the target, so nothing overshoots. The limit is checked in
        // double, before the cast, because a tiny step can give more parts than an integer holds.
        const double parts = std::ceil(double(left) / double(step)) - 1.0;
        moving = parts >= double(frames) ? frames : std::uint32_t(std::max(parts, 0.0));
    }
    const float start = current;
    const float delta = current < target ? step : -step;
    float* s = buffer.samples();
    if (add) {
        for (std::uint32_t f = 0; f < moving; ++f)
            s[f] += start + delta * float(f + 1);
        for (std::uint32_t f = moving; f < frames; ++f)
            s[f] += target;
    } else {
        for (std::uint32_t f = 0; f < moving; ++f)
            s[f] = start + delta * float(f + 1);
        for (std::uint32_t f = moving; f < frames; ++f)
            s[f] = target;
    }
    // Carries the position into the next block, which goes on from there.
    current = moving < frames ? target : start + delta * float(frames);
}

// Starts a ramp from its current value. The way is split into steps + 1 parts, so 0 to 1 with 3
// steps moves by 0.25 each; zero or fewer steps jump to the target at once.
void setRampNow(NoteExpressionRamp& ramp, float target, std::int32_t steps) {
    if (steps > 0) {
        ramp.remaining = steps;
        ramp.step = (target - ramp.value) / float(steps + 1);
    } else {
        ramp.remaining = 0;
        ramp.step = 0;
        ramp.value = target;
    }
}

// Ramp order is pitch, gain, pan, timbre, pressure. Gain rests at 1 and the others at 0, so a note
// without expression events is left unchanged.
void resetRamps(InputVoice& note) {
    for (std::int32_t i = 0; i < 5; ++i)
        note.ramps[i].init(i == 1 ? 1.0f : 0.0f);
}

} // namespace

// Gives each voice its index and seeds its stack ports with index 0 and count 1, so they have a
// last event to carry over into the first block.
NoteVoiceExpanderProcessor::NoteVoiceExpanderProcessor(const PortLayout* layout, std::uint16_t voices)
    : PolyphonicExpanderProcessor(layout, voices) {
    for (InputVoice& note : inputVoices)
        resetRamps(note);
    try {
        // Reserved first, so that push_back cannot fail and lose a voice that was just created.
        outputVoices.reserve(voiceCount);
        for (uint v = 0; v < voiceCount; ++v) {
            outputVoices.push_back(new OutputVoice);
            outputVoices.back()->index = v;
            events(kStackIndex, v).append(IntEvent{kCarriedOver, 0});
            events(kStackCount, v).append(IntEvent{kCarriedOver, 1});
        }
        // Room for every record of the pool, so the block path never grows it.
        heldNotes.reserve(kNotePool);
    } catch (...) {
        // The destructor does not run for an object whose constructor throws, so the voices made
        // so far are deleted here. The base class cleans up its own ports.
        for (OutputVoice* voice : outputVoices)
            delete voice;
        throw;
    }
}

// Only the output voices are owned through pointers; heldNotes points into the record pool and
// must not be deleted from.
NoteVoiceExpanderProcessor::~NoteVoiceExpanderProcessor() {
    for (OutputVoice* voice : outputVoices)
        delete voice;
}

// The cast is unchecked: the kind has to be one of the audio ports, just as events needs one of
// the event ports.
AudioBuffer& NoteVoiceExpanderProcessor::audio(uint kind, uint voice) {
    return *static_cast<AudioOutport*>(getVoiceOutport(kind, voice))->getBuffer();
}

EventBufferBase& NoteVoiceExpanderProcessor::events(uint kind, uint voice) {
    return *static_cast<EventOutport*>(getVoiceOutport(kind, voice))->getBuffer();
}

// Appends only when the value differs from the last one in the buffer. Since process carries that
// last event into the new block, an unchanged stack index or count adds no event.
void NoteVoiceExpanderProcessor::sendDiscrete(uint kind, uint voice, std::int32_t value) {
    EventBufferBase& buffer = events(kind, voice);
    if (buffer.count > 0 && buffer.event<IntEvent>(buffer.count - 1).value == value)
        return;
    buffer.append(IntEvent{0, value});
}

// All fields but the time are narrowed to 8 bits, so callers bring the velocity into 0..127 first.
void NoteVoiceExpanderProcessor::sendTrigger(OutputVoice& voice, time_fx1616 time, bool gate, std::int32_t key,
                                             std::int32_t velocity, std::int32_t channel) {
    events(kTriggers, voice.index)
        .append(NoteTriggerEvent{time, std::uint8_t(gate ? 1 : 0), std::uint8_t(key), std::uint8_t(velocity),
                                 std::uint8_t(channel)});
}

void NoteVoiceExpanderProcessor::sendNoteEvent(OutputVoice& voice, const NoteEvent& event) {
    events(kNotes, voice.index).append(event);
}

// ---- the block ----

std::int32_t NoteVoiceExpanderProcessor::process(const Context* context, float glideRate) {
    const std::uint32_t frames = context->chunkLength;
    // Triggers and notes are moments and start empty. Stack index and count are states, so their
    // last event is kept as the value at the start of the block.
    for (uint v = 0; v < voiceCount; ++v) {
        events(kTriggers, v).clear();
        events(kNotes, v).clear();
        static_cast<EventOutport*>(getVoiceOutport(kStackIndex, v))->carryOverLastEvent();
        static_cast<EventOutport*>(getVoiceOutport(kStackCount, v))->carryOverLastEvent();
    }
    // Runs before the events so that the idle mono voices are already active when a note-on looks
    // for a voice to reuse.
    if (isMono() && !alternatingMono)
        renderMonoIdle(frames);

    if (const auto* in = static_cast<EventInport*>(inports.empty() ? nullptr : inports[0]))
        if (const EventBufferBase* input = in->getEvents()) {
            // Events of one stamp form a group; a choke in it is handled alone.
            for (std::uint32_t i = 0; i < input->count;) {
                const time_fx1616 time = input->timeAt(i);
                std::uint32_t end = i + 1;
                while (end < input->count && input->timeAt(end) == time)
                    ++end;
                std::uint32_t choke = end;
                for (std::uint32_t j = i; j < end && choke == end; ++j)
                    if (input->event<NoteEvent>(j).type == NoteEvent::releaseAllVoices)
                        choke = j;
                // When the group holds a choke, its first one is handled and the rest of the group
                // is skipped, note-ons with the same stamp included.
                if (choke != end)
                    handleEvent(input->event<NoteEvent>(choke));
                else
                    for (std::uint32_t j = i; j < end; ++j)
                        handleEvent(input->event<NoteEvent>(j));
                i = end;
            }
        }

    // Notes without a voice are not rendered, so their ramps are moved on here. A note that gets a
    // voice again later then has its expression at the right point.
    for (InputVoice* note : heldNotes)
        if (!note->outputVoice)
            for (NoteExpressionRamp& ramp : note->ramps)
                ramp.advance(0, std::int32_t(frames));

    std::int32_t activeVoices = 0;
    for (OutputVoice* voice : outputVoices) {
        // A released voice has no note but stays active while it sounds out, so it is still
        // rendered and counted.
        if (!voice->input && !voice->active)
            continue;
        ++activeVoices;
        renderVoice(*voice, frames, glideRate);
    }
    return activeVoices;
}

// Keeps the first voices of a mono processor running without a note, one for each stack member.
void NoteVoiceExpanderProcessor::renderMonoIdle(std::uint32_t) {
    const std::int32_t stack = std::min<std::int32_t>(isForPluginDevice ? 1 : voiceStacking, voiceCount);
    for (std::int32_t i = 0; i < stack; ++i) {
        OutputVoice& voice = *outputVoices[std::size_t(i)];
        // A released voice is left to sound out and is not started again here.
        if (isVoiceReleased(uint(i)))
            continue;
        voice.active = true;
        // Started at the beginning of the block with note id -1, as no note belongs to it.
        if (!isVoiceInUse(uint(i)))
            voiceStarted(0, uint(i), -1, std::int32_t(voice.channel), voice.key);
        // A voice with a note gets these values from renderVoice instead.
        if (voice.input)
            continue;
        setConstant(audio(kPan, uint(i)), 0.0f);
        setConstant(audio(kTimbre, uint(i)), 0.0f);
        setConstant(audio(kPressure, uint(i)), 0.0f);
        setConstant(audio(kGain, uint(i)), 1.0f);
        sendDiscrete(kStackIndex, uint(i), i);
        sendDiscrete(kStackCount, uint(i), stack);
        setConstant(audio(kSpread, uint(i)), stackSpread(i, stack));
    }
}

void NoteVoiceExpanderProcessor::renderVoice(OutputVoice& voice, std::uint32_t frames, float glideRate) {
    const uint v = voice.index;
    AudioBuffer& pitch = audio(kPitch, v);
    if (InputVoice* note = voice.input) {
        // The order matters: the ramp writes the pitch expression into the buffer, then the glide
        // adds the moving key pitch on top.
        note->ramps[0].render(pitch, frames);
        glide(pitch, voice.pitch, voice.pitchTarget, voice.pitchDistance, glideRate, frames, true);
        note->ramps[1].render(audio(kGain, v), frames);
        cube(audio(kGain, v), frames);
        note->ramps[2].render(audio(kPan, v), frames);
        note->ramps[3].render(audio(kTimbre, v), frames);
        note->ramps[4].render(audio(kPressure, v), frames);
        // Channel pressure joins in only while the note's own pressure ramp is idle.
        if (channelPressure > 0 && note->ramps[4].isIdle())
            audio(kPressure, v).add(channelPressure, frames);
        sendDiscrete(kStackIndex, v, note->stackIndex);
        sendDiscrete(kStackCount, v, note->stackCount);
        setConstant(audio(kSpread, v), stackSpread(note->stackIndex, note->stackCount));
    } else {
        // Without a note, the pitch expression saved when it left stands in for the ramp, so the
        // pitch does not jump while the voice sounds out. The glide goes on as before.
        setConstant(pitch, voice.carriedPitchExpression);
        glide(pitch, voice.pitch, voice.pitchTarget, voice.pitchDistance, glideRate, frames, true);
        // This is where a voice that has finished sounding becomes free for freeVoice.
        if (!isVoiceInUse(v))
            voice.active = false;
    }
    // Needs the finished pitch, expression and glide included. The key is the one last triggered,
    // which can differ from the glide target when a mono note took over without a retrigger.
    audio(kPitchOffset, v).subtractTo(pitch, float(voice.key), frames);
    glide(audio(kVelocity, v), voice.velocity, voice.velocityTarget, voice.velocityDistance, glideRate, frames, false);
}

// ---- events ----

void NoteVoiceExpanderProcessor::handleEvent(const NoteEvent& e) {
    // Reset for each event, so that the stack members of one note-on share the pitch taken by the
    // first of them.
    monoPitchTaken = false;
    switch (e.type) {
    case NoteEvent::noteOn:
        if (inContract(e.channel, e.key))
            noteOn(e);
        return;
    // Not range-checked, since -1 is a valid wildcard for note id, key and channel here.
    case NoteEvent::endVoice: endVoices(e, false); return;
    case NoteEvent::noteOff:
        if (inContract(e.channel, e.key))
            noteOff(e.time, e.channel, e.key, e.velocity);
        return;
    case NoteEvent::pitchExpression:
    case NoteEvent::gainExpression:
    case NoteEvent::panExpression:
    case NoteEvent::timbreExpression:
    case NoteEvent::pressureExpression:
        // Expression goes to the notes held on this channel and key, with or without a voice.
        // Inactive records can still be listed and are passed over.
        for (InputVoice* note : heldNotes) {
            if (!note->active || note->event.channel != e.channel || note->event.key != e.key)
                continue;
            // Relies on the five expression types being consecutive and in the order of the ramps.
            NoteExpressionRamp& ramp = note->ramps[e.type - NoteEvent::pitchExpression];
            // A time below 256 becomes 0 when shifted by 8, so the change starts now; a time of
            // 1024 is queued at 4. The event's velocity carries the target value and its stack the
            // ramp length.
            if (e.time < 256)
                setRampNow(ramp, e.velocity, std::max(e.stack, 0));
            else
                ramp.queue(e.time >> 8, e.velocity, std::max(e.stack, 0));
            if (note->outputVoice)
                sendNoteEvent(*note->outputVoice, e);
        }
        return;
    case NoteEvent::midiMessage: {
        // The message is packed into the note id, status in the lowest byte: 0x7F40B1 is status
        // 0xB1, controller 64, value 127, which presses the sustain pedal on channel 1.
        const auto word = std::uint32_t(e.noteId);
        const auto status = std::uint8_t(word);
        const std::int32_t data1 = (word >> 8) & 0x7F;
        const std::int32_t data2 = (word >> 16) & 0x7F;
        if ((status & 0xF0) == 0xB0 && data1 == 64) {
            const std::int32_t c = status & 0x0F;
            if (data2 < 64) {
                // Lifting the pedal releases the keys that only the pedal was holding. The
                // sustained bits are cleared afterwards because this loop reads them.
                for (std::int32_t key = 0; key < 128; ++key)
                    if (testKeyBit(sustainedKeys, c, key) && !testKeyBit(heldKeys, c, key))
                        release(e.time, c, key, 0.5f);
                pedalDown &= ~(1u << c);
                sustainedKeys[c][0] = sustainedKeys[c][1] = 0;
            } else {
                // Keys already down become sustained now; keys pressed later get their bit in
                // noteOn. Pedal messages are not passed on to the voices.
                pedalDown |= 1u << c;
                sustainedKeys[c][0] |= heldKeys[c][0];
                sustainedKeys[c][1] |= heldKeys[c][1];
            }
            return;
        }
        // Compared with the whole status byte, so only the first channel's pressure is kept. It
        // holds until the next such message.
        if (status == 0xD0)
            channelPressure = float(data1) / 127.0f;
        // Other messages reach each voice that has a note, whatever its channel.
        for (OutputVoice* voice : outputVoices)
            if (voice->input)
                sendNoteEvent(*voice, e);
        return;
    }
    case NoteEvent::releaseAllVoices:
        if (inContract(e.channel, e.key))
            noteOff(e.time, e.channel, e.key, e.velocity);
        // Voices already released are left alone. The notes taken away remain in heldNotes without
        // a voice.
        for (OutputVoice* voice : outputVoices)
            if (voice->active && !isVoiceReleased(voice->index)) {
                voiceReleased(e.time, voice->index);
                takeNoteAway(*voice);
            }
        return;
    case kEndAllVoices: endVoices(e, true); return;
    default: return;
    }
}

// Finds an unused record in the pool, or null when all are active. The caller has to mark it
// active.
InputVoice* NoteVoiceExpanderProcessor::takeFreeRecord() {
    for (InputVoice& note : inputVoices) {
        if (note.active)
            continue;
        // A record freed by "end voice" may still be listed under its old key: drop that entry first, or the
        // note would be listed twice and its old key's note-off would never remove it.
        auto stale = std::find(heldNotes.begin(), heldNotes.end(), &note);
        if (stale != heldNotes.end())
            heldNotes.erase(stale);
        return &note;
    }
    return nullptr;
}

// Starts a note on as many voices as the stack has members, each with its own record and its own
// voice. If the pool runs out, the note keeps the members it has so far.
void NoteVoiceExpanderProcessor::noteOn(const NoteEvent& e) {
    const std::int32_t k = e.key;
    const std::int32_t c = e.channel;
    const std::int32_t id = e.noteId;
    // A key that is still down or sustained is released before it starts again, unless overlapping
    // notes are allowed and the event has its own note id.
    if ((testKeyBit(heldKeys, c, k) || testKeyBit(sustainedKeys, c, k)) && !(allowOverlappingNotes && id != -1)) {
        release(e.time, c, k, e.velocity);
        // release leaves the key bits as they are, so they are cleared here. It is called directly
        // because noteOff would let the pedal keep the old note.
        setKeyBit(heldKeys, c, k, false);
        setKeyBit(sustainedKeys, c, k, false);
    }
    const bool mono = isMono();
    const std::int32_t members = std::max(voiceStacking, 1);
    // Clamped only where it is sent: a gate-on uses at least 1, so a very quiet note never starts
    // with velocity 0.
    const std::int32_t G = std::int32_t(std::lround(double(e.velocity) * 127.0));
    const std::int32_t voiceNoteId = (e.type == NoteEvent::noteOn || e.type == NoteEvent::endVoice) ? id : -1;
    bool busyFirst = false;
    float glideStart = float(k);
    for (std::int32_t j = 0; j < members; ++j) {
        InputVoice* note = takeFreeRecord();
        if (!note)
            break;
        note->event = e;
        // The member index sits in the low byte and the count in the next one: member 1 of 4 is
        // 0x401. For a plugin device the event brings this word along.
        const std::int32_t word = isForPluginDevice ? e.stack : (j | (members << 8));
        note->event.stack = word;
        note->stackIndex = word & 0xFF;
        note->stackCount = (word >> 8) & 0xFF;
        resetRamps(*note);
        note->active = true;
        heldNotes.push_back(note);

        bool busy = false;
        // This call can release other voices and take their notes away, so voice state read before
        // it may be out of date.
        OutputVoice& V = *getOutputVoice(e.time, *note, busy, false);
        bool startTaken = false;
        // In mono the glide starts where the first reused voice sounds right now, even in the
        // middle of an earlier glide.
        if (mono && busy && !monoPitchTaken) {
            monoPitchTaken = true;
            lastPitch = V.pitch;
            glideStart = V.pitch;
            startTaken = true;
        }
        note->outputVoice = &V;
        voiceStarted(e.time, V.index, voiceNoteId, c, k);
        // Only the first member's answer counts: once it has its voice, later members would see
        // that note and report busy too.
        if (j == 0)
            busyFirst = busy;
        // Closes the old note on this voice before the new one opens. It has to come before V.key
        // and V.channel change, because the note-off event names the old ones.
        if (busyFirst && (!mono || retriggerOnNoteOn)) {
            sendTrigger(V, e.time, false, V.key, std::clamp(G, 0, 127), c);
            NoteEvent off{};
            off.time = e.time;
            off.type = NoteEvent::noteOff;
            off.channel = std::int32_t(V.channel);
            off.key = V.key;
            off.velocity = e.velocity;
            off.noteId = -1;
            sendNoteEvent(V, off);
        }
        // The previous note loses the voice but stays held, so release can give it a voice again.
        if (V.input)
            noteLeaves(V);
        // A mono note played over a held one without retrigger sends nothing and leaves V.key
        // alone; only the pitch and velocity targets move.
        if (!busyFirst || !mono || retriggerOnNoteOn) {
            V.key = k;
            sendTrigger(V, e.time, true, k, std::clamp(G, 1, 127), c);
            sendNoteEvent(V, note->event);
        }
        if (j == 0 && !startTaken) {
            // A negative lastPitch means there is nothing to glide from, so the note starts on its
            // own key. Otherwise playing 60 and then 64 glides from 60.
            glideStart = lastPitch < 0 ? float(k) : lastPitch;
            lastPitch = float(k);
        }
        V.serial = nextSerial++;
        V.input = note;
        V.channel = std::uint32_t(c);
        V.noteId = voiceNoteId;
        V.pitchTarget = float(k);
        // With legatoGlide the note glides only if another was sounding. The velocity is left at
        // its old value in this branch, so it glides along with the pitch.
        if (!glideOff && (!legatoGlide || busyFirst)) {
            V.pitch = glideStart;
        } else {
            V.pitch = float(k);
            V.velocity = e.velocity;
        }
        V.velocityTarget = e.velocity;
        // Fixed once at the start, after V.pitch is set, since glide scales its step by it. After
        // a jump the distance is 0.
        V.pitchDistance = std::abs(V.pitchTarget - V.pitch);
        V.velocityDistance = std::abs(V.velocityTarget - V.velocity);
        V.carriedPitchExpression = 0.0f;
        V.active = true;
    }
    // Set after the loop, so the bits are right even when no record was free. The sustained bit
    // follows the pedal of the channel.
    setKeyBit(heldKeys, c, k, true);
    setKeyBit(sustainedKeys, c, k, (pedalDown >> c) & 1);
}

// With the pedal down the first note-off turns the key from held into sustained and nothing is
// released; a further one is ignored. Otherwise the notes of the key are released.
void NoteVoiceExpanderProcessor::noteOff(time_fx1616 time, std::int32_t c, std::int32_t k, float velocity) {
    if (testKeyBit(heldKeys, c, k)) {
        setKeyBit(heldKeys, c, k, false);
        setKeyBit(sustainedKeys, c, k, (pedalDown >> c) & 1);
        if (testKeyBit(sustainedKeys, c, k))
            return;
    } else if (testKeyBit(sustainedKeys, c, k)) {
        return;
    }
    release(time, c, k, velocity);
}

// The note leaves its voice: the voice keeps the note's pitch expression, and its other expressions stop where
// they are.
void NoteVoiceExpanderProcessor::noteLeaves(OutputVoice& voice) {
    InputVoice& note = *voice.input;
    voice.carriedPitchExpression = note.ramps[0].value;
    for (std::int32_t i = 1; i < 5; ++i) {
        note.ramps[i].step = 0;
        note.ramps[i].remaining = 0;
        // Moving the read index up to the write index drops the changes still queued.
        note.ramps[i].readIndex = note.ramps[i].writeIndex;
    }
    const float gain = note.ramps[1].value;
    // renderVoice writes the gain cubed, so the frozen value has to be cubed as well or the level
    // would jump.
    setConstant(audio(kGain, voice.index), gain * gain * gain);
    setConstant(audio(kPan, voice.index), note.ramps[2].value);
    setConstant(audio(kTimbre, voice.index), note.ramps[3].value);
    setConstant(audio(kPressure, voice.index), note.ramps[4].value);
    // Both pointers are cleared together; a one-sided link would leave a voice rendering a record
    // that may be reused.
    note.outputVoice = nullptr;
    voice.input = nullptr;
}

// A voice taken away from its note (stolen or released): the note stays held without a voice.
void NoteVoiceExpanderProcessor::takeNoteAway(OutputVoice& voice) {
    if (!voice.input)
        return;
    // Unlike in noteLeaves, the ramps are not stopped: process keeps moving them while the note
    // waits for a voice.
    voice.carriedPitchExpression = voice.input->ramps[0].value;
    voice.input->outputVoice = nullptr;
    voice.input = nullptr;
}

// Ends all notes held under one channel and key. In mono each freed voice goes to another held
// note of the same stack position, if there is one. Key bits are left to the callers.
void NoteVoiceExpanderProcessor::release(time_fx1616 time, std::int32_t c, std::int32_t k, float velocity) {
    const bool mono = isMono();
    bool pitchTaken = false;
    float takenPitch = 0.0f;
    for (std::size_t i = 0; i < heldNotes.size();) {
        InputVoice* note = heldNotes[i];
        // The index moves on only past notes that stay; erasing one brings the next into the same
        // place.
        if (note->event.key != k || note->event.channel != c) {
            ++i;
            continue;
        }
        OutputVoice* V = note->outputVoice;
        // Read before noteLeaves, which clears the voice's note.
        const bool hadNote = V && V->active && V->input;
        // The pitch of the first voice found is kept for the whole stack, so its members glide
        // back from the same place.
        if (hadNote && mono && !pitchTaken) {
            pitchTaken = true;
            takenPitch = V->pitch;
            lastPitch = V->pitch;
        }
        if (V && V->input == note)
            noteLeaves(*V);
        const std::int32_t stackIndex = note->stackIndex;
        note->active = false;
        note->stackIndex = -1;
        note->outputVoice = nullptr;
        heldNotes.erase(heldNotes.begin() + std::ptrdiff_t(i));

        // Picks the highest held key that has no voice, and the later entry when keys are equal.
        // With 60 and 64 waiting, releasing 67 returns to 64.
        InputVoice* candidate = nullptr;
        if (mono)
            for (InputVoice* held : heldNotes)
                if (held->active && !held->outputVoice && held->stackIndex == stackIndex &&
                    (!candidate || held->event.key >= candidate->event.key))
                    candidate = held;
        // When another note takes over without retriggerAlways, no note-off is sent and the voice
        // sounds on unbroken.
        if (hadNote && (!mono || !candidate || retriggerAlways)) {
            sendTrigger(*V, time, false, V->key, velocity7(velocity, 0), c);
            NoteEvent off{};
            off.time = time;
            off.type = NoteEvent::noteOff;
            off.channel = c;
            off.key = V->key;
            off.velocity = velocity;
            off.noteId = -1;
            sendNoteEvent(*V, off);
        }
        // No held note takes the voice over: it is released and sounds out.
        if (hadNote && !candidate)
            voiceReleased(time, V->index);
        if (!V || !candidate)
            continue;
        const NoteEvent& ce = candidate->event;
        const std::int32_t candidateId =
            (ce.type == NoteEvent::noteOn || ce.type == NoteEvent::endVoice) ? ce.noteId : -1;
        // Retriggering chooses a voice anew under the note-off rules, and in alternating mode that
        // may be a different one.
        if (retriggerAlways) {
            bool busy = false;
            V = getOutputVoice(time, *candidate, busy, true);
            voiceStarted(time, V->index, candidateId, ce.channel, ce.key);
        }
        // Remembered before the note is taken away, because it decides below whether the pitch
        // glides.
        const bool hadOther = V->active && V->input != nullptr;
        if (V->input)
            takeNoteAway(*V);
        candidate->outputVoice = V;
        if (retriggerAlways) {
            sendTrigger(*V, time, true, ce.key, velocity7(ce.velocity, 1), ce.channel);
            NoteEvent on{};
            on.time = time;
            on.type = NoteEvent::noteOn;
            on.channel = ce.channel;
            on.key = ce.key;
            on.velocity = ce.velocity;
            // Packed as in noteOn: index 0 of a stack of 1.
            on.stack = 0x100;
            on.noteId = -1;
            sendNoteEvent(*V, on);
            V->key = ce.key;
        }
        float start;
        if (pitchTaken) {
            start = takenPitch;
        } else {
            start = lastPitch < 0 ? float(ce.key) : lastPitch;
            lastPitch = float(ce.key);
        }
        V->serial = nextSerial++;
        V->input = candidate;
        V->channel = std::uint32_t(ce.channel);
        V->noteId = candidateId;
        V->pitchTarget = float(ce.key);
        // Glides when gliding is on, or when the chosen voice was still playing another note;
        // otherwise it starts on the new key.
        V->pitch = (!glideOff || hadOther) ? start : float(ce.key);
        V->velocityTarget = ce.velocity;
        if (glideOff)
            V->velocity = ce.velocity;
        V->pitchDistance = std::abs(V->pitchTarget - V->pitch);
        V->velocityDistance = std::abs(V->velocityTarget - V->velocity);
        V->carriedPitchExpression = 0.0f;
        V->active = true;
    }
}

// Ends matching voices at once, without letting them sound out. For note id, key and channel -1
// matches anything, and `all` skips the test.
void NoteVoiceExpanderProcessor::endVoices(const NoteEvent& e, bool all) {
    for (OutputVoice* voice : outputVoices) {
        if (!all && !((e.noteId == -1 || e.noteId == voice->noteId) && (e.key == -1 || e.key == voice->key) &&
                      (e.channel == -1 || e.channel == std::int32_t(voice->channel))))
            continue;
        if (InputVoice* note = voice->input) {
            noteLeaves(*voice);
            // The record stays listed in heldNotes. Its inactive flag keeps it out of use until
            // release or takeFreeRecord removes the entry.
            note->active = false;
            note->stackIndex = -1;
        }
        voice->active = false;
        voiceEnded(e.time, voice->index, e.key != voice->key);
    }
}

// ---- choosing a voice ----

OutputVoice* NoteVoiceExpanderProcessor::freeVoice() {
    OutputVoice* chosen = nullptr;
    for (OutputVoice* voice : outputVoices)
        if (!voice->active) {
            chosen = voice;
            break;
        }
    if (!chosen)
        chosen = outputVoices[lastAllocated ? (lastAllocated->index + 1) % voiceCount : 0];
    lastAllocated = chosen;
    return chosen;
}

// Chooses the voice for a note and makes room for it by releasing others. It sets busy when it
// finds a voice with a note but never clears it, so callers pass false.
OutputVoice* NoteVoiceExpanderProcessor::getOutputVoice(time_fx1616 time, InputVoice& note, bool& busy,
                                                        bool fromNoteOff) {
    const bool retrigger = fromNoteOff ? retriggerAlways : retriggerOnNoteOn;
    if (isMono()) {
        for (OutputVoice* voice : outputVoices) {
            if (voice->input)
                busy = true;
            // An active voice without a note always qualifies. One with a note needs retriggering
            // and the same stack position.
            const bool qualifies = voice->active && (retrigger || !voice->input) &&
                                   (!voice->input || voice->input->stackIndex == note.stackIndex);
            if (!qualifies)
                continue;
            if (!alternatingMono)
                return voice;
            // Alternating mono lets the old voice sound out and goes on to find another for the
            // new note.
            voiceReleased(time, voice->index);
            takeNoteAway(*voice);
        }
        // Without retrigger the voice playing the same stack position is handed over as it is, so
        // the line stays legato.
        if (!retrigger)
            for (OutputVoice* voice : outputVoices)
                if (voice->input && voice->input->stackIndex == note.stackIndex)
                    return voice;
        return freeVoice();
    }
    std::int32_t held = 0;
    for (OutputVoice* voice : outputVoices) {
        // A voice already on this key gives way first. Another member of the same stack is spared
        // because its stack index differs.
        if (voice->active && stealSameKey && voice->key == note.event.key &&
            (!voice->input || voice->input->stackIndex == note.stackIndex)) {
            if (isForPluginDevice && !allowOverlappingNotes)
                return voice;
            voiceReleased(time, voice->index);
            takeNoteAway(*voice);
        }
        if (voice->active && isVoiceHeld(voice->index))
            ++held;
    }
    for (OutputVoice* voice : outputVoices)
        if (voice->input)
            busy = true;
    // One extra is freed for the new note: 8 held with a limit of 8 gives 1, while 5 held gives -2
    // and frees nothing.
    for (std::int32_t excess = held - softVoiceLimit + 1; excess > 0; --excess) {
        OutputVoice* oldest = nullptr;
        // Voices without a note go first, then those with one; within each pass the lowest serial,
        // the earliest start, is taken.
        for (bool withNote : {false, true}) {
            for (OutputVoice* voice : outputVoices)
                if (voice->active && isVoiceHeld(voice->index) && (withNote || !voice->input) &&
                    (!oldest || voice->serial < oldest->serial))
                    oldest = voice;
            if (oldest)
                break;
        }
        if (!oldest)
            break;
        voiceReleased(time, oldest->index);
        takeNoteAway(*oldest);
    }
    return freeVoice();
}

} // namespace engine
