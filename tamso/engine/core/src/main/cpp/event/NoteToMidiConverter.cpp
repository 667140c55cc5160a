/*
 * Turns note events into MIDI messages in one of three modes: MPE, per-note expressions, or plain
 * MIDI. Each convert call first advances the expression ramps and sends changed values at time 0,
 * then reads the events channel by channel. Notes and per-note expressions are collected per frame
 * and sent when a later frame begins or the channel's events end. The active key bits are shared
 * by the ramps, the retrigger check and the final clean-up; in MPE mode they are indexed by the
 * assigned member channel, not by the channel the note came from.
 */
#include "engine/event/NoteToMidiConverter.h"

#include "engine/core/Context.h"
#include "engine/event/ChannelKeyBits.h"
#include "engine/event/EventBuffer.h"

#include "base/core/Assertions.h"
#include "base/core/String.h"

#include <algorithm>
#include <bit>
#include <climits>
#include <cmath>
#include <cstring>

namespace engine {

namespace {

// Lies outside the ±1e9 range of bendUnits, so the first comparison after a reset always finds a
// change.
constexpr std::int32_t kNothingSent = INT32_MIN;
// MPE ramp slots by note event type (gain has none).
constexpr std::int32_t kMpeRamp[7] = {-1, -1, 0, -1, 1, 2, 3};
// sendNoteExpression kinds by note event type.
constexpr std::uint8_t kKindOfType[7] = {0, 0, NoteToMidiConverter::pitchKind, NoteToMidiConverter::gainKind,
                                         NoteToMidiConverter::panKind, NoteToMidiConverter::timbreKind,
                                         NoteToMidiConverter::pressureKind};


// Rounded half away from zero and clamped; NaN gives the lower bound.
std::int32_t roundClamped(double value, std::int32_t low, std::int32_t high) {
    // Both bounds are tested before rounding, so lround never sees a value outside the target
    // range.
    if (!(value >= low))
        return low;
    if (value > high)
        return high;
    return std::int32_t(std::lround(value));
}

// Note-ons pass low = 1, because a note-on with velocity 0 would be read as a note-off; note-offs
// pass 0.
std::int32_t velocity7(float velocity, std::int32_t low) { return roundClamped(double(velocity) * 127.0, low, 127); }

// Unipolar 7-bit value: ×127 upwards, ×128 downwards.
std::int32_t unipolar7(float value) { return roundClamped(double(value) * (value < 0 ? 128.0 : 127.0), 0, 127); }

// Separate factors for each side make -1, 0 and 1 land exactly on 0, 64 and 127.
std::int32_t timbre7(float value) {
    return roundClamped(double(value) * (value < 0 ? 64.0 : 63.0) + 64.0, 0, 127);
}

// Counts in 1/8191 semitone upwards and 1/8192 downwards, so that after division by the bend range
// a full bend meets the ends of the 14-bit scale. The ±1e9 clamp keeps the result within 32 bits.
std::int32_t bendUnits(float semitones) {
    const double scaled = double(semitones) * (semitones < 0 ? 8192.0 : 8191.0);
    return std::int32_t(std::lround(std::clamp(std::isnan(scaled) ? 0.0 : scaled, -1.0e9, 1.0e9)));
}

float rampDefault(std::int32_t index) { return index == 1 ? 1.0f : 0.0f; } // gain starts at 1

} // namespace

NoteToMidiConverter::NoteToMidiConverter() : _keyRamps(new KeyRamps[kKeyRampSets]) {
    for (MpeChannel& member : _mpe)
        resetMpeChannel(member);
    // An index of -1 means the key owns no ramp set.
    std::fill(&_keyRampIndex[0][0], &_keyRampIndex[0][0] + kChannels * 128, std::int16_t(-1));
    // Filled in reverse because sets are popped from the end, so set 0 is handed out first.
    for (std::int32_t i = 0; i < kKeyRampSets; ++i)
        _freeKeyRamps[i] = std::int16_t(kKeyRampSets - 1 - i);
    _freeKeyRampCount = kKeyRampSets;
}

NoteToMidiConverter::~NoteToMidiConverter() = default;

// Ignores the note id, which has no place in a plain MIDI note message, and raises velocity 0 to 1
// so that the message stays a note-on.
void NoteToMidiConverter::sendNoteOn(std::int32_t time, std::int32_t, std::int32_t channel, std::int32_t key,
                                     std::int32_t velocity) {
    sendMidi(time, std::uint8_t(0x90 + channel), std::uint8_t(key), std::uint8_t(std::max(velocity, 1)));
}

void NoteToMidiConverter::sendNoteOff(std::int32_t time, std::int32_t, std::int32_t channel, std::int32_t key,
                                      std::int32_t velocity) {
    sendMidi(time, std::uint8_t(0x80 + channel), std::uint8_t(key), std::uint8_t(velocity));
}

// Controller 120 is All Sound Off. It acts on the whole channel, which is why the key is not used.
void NoteToMidiConverter::sendReleaseAll(std::int32_t time, std::int32_t, std::int32_t channel, std::int32_t) {
    sendMidi(time, std::uint8_t(0xB0 + channel), 120, 0);
}

// Answering false keeps convert from releasing the active keys at the start of a block.
bool NoteToMidiConverter::shouldReleaseNotes(std::int32_t) { return false; }

void NoteToMidiConverter::endConvert() {}

// The last-sent values are set to numbers that no conversion yields, so the next
// sendMpeExpressions sends bend, timbre and pressure even at their defaults.
void NoteToMidiConverter::resetMpeChannel(MpeChannel& member) {
    member.key = -1;
    member.sourceChannel = -1;
    for (NoteExpressionRamp& ramp : member.ramps)
        ramp.init(0.0f);
    member.lastBend = kNothingSent;
    member.lastTimbre = -1;
    member.lastPressure = -1;
}

void NoteToMidiConverter::resetKeyRamps(KeyRamps& set) {
    for (std::int32_t i = 0; i < 5; ++i) {
        set.ramps[i].init(rampDefault(i));
        // Unlike the MPE reset, this treats the defaults as already sent, so a ramp that stays
        // there sends nothing.
        set.lastSent[i] = rampDefault(i);
    }
    set.lastKeyPressure = 0;
}

// Ramp sets come from a fixed pool, since a set for each of the 16 × 128 keys is rarely needed at
// once. Returns null when the key has no set and either acquire is false or the pool is empty;
// callers then skip the ramp.
NoteToMidiConverter::KeyRamps* NoteToMidiConverter::keyRamps(std::int32_t channel, std::int32_t key, bool acquire) {
    std::int16_t index = _keyRampIndex[channel][key];
    if (index < 0) {
        if (!acquire || _freeKeyRampCount == 0)
            return nullptr;
        index = _freeKeyRamps[--_freeKeyRampCount];
        _keyRampIndex[channel][key] = index;
        KeyRamps& set = _keyRamps[std::size_t(index)];
        set.channel = std::int16_t(channel);
        set.key = std::int16_t(key);
        resetKeyRamps(set);
    }
    return &_keyRamps[std::size_t(index)];
}

// A key that no longer sounds gives its ramps back: its next note starts from the defaults.
void NoteToMidiConverter::releaseSilentKeyRamps() {
    // Runs after all channels have been read, so a key released and struck again within a block
    // keeps its set. An expression for a key that is not sounding holds its set only until the
    // block ends.
    for (std::int32_t i = 0; i < kKeyRampSets; ++i) {
        KeyRamps& set = _keyRamps[std::size_t(i)];
        if (set.channel < 0 || testKeyBit(_activeNotes, set.channel, set.key))
            continue;
        _keyRampIndex[set.channel][set.key] = -1;
        set.channel = -1;
        set.key = -1;
        _freeKeyRamps[_freeKeyRampCount++] = std::int16_t(i);
    }
}

void NoteToMidiConverter::setUpMpe() {
    // Registered parameter 6 (a zone of 15 member channels), then the bend range on the manager and the first
    // member channel.
    static constexpr std::uint8_t kZone[][2] = {{100, 6}, {101, 0}, {6, 15}, {38, 0}};
    for (const auto& c : kZone)
        sendMidi(0, 0xB0, c[0], c[1]);
    const auto range = std::uint8_t(std::clamp(pitchBendRange, 0, 127));
    // Controllers 100 and 101 select the parameter and must come before 6 and 38, which write its
    // value. Parameter 0 is the bend range.
    for (std::uint8_t status : {std::uint8_t(0xB0), std::uint8_t(0xB1)}) {
        sendMidi(0, status, 100, 0);
        sendMidi(0, status, 101, 0);
        sendMidi(0, status, 6, range);
        sendMidi(0, status, 38, 0);
    }
}

// Sends only what changed since the last call, so an unchanged ramp costs no messages.
void NoteToMidiConverter::sendMpeExpressions(std::int32_t time, std::int32_t channel) {
    MpeChannel& member = _mpe[channel];
    const std::int32_t bend = bendUnits(member.ramps[0].value);
    if (bend != member.lastBend) {
        member.lastBend = bend;
        // A range of 0 would divide by zero; it means the smallest range.
        const std::int32_t b = std::clamp(bend / std::max(pitchBendRange, 1), -8192, 8191) + 8192;
        // With a range of 48, a bend of 2 semitones is 16382 units, or 341 after division. Adding
        // the centre gives 8533, sent as low byte 85 and high byte 66.
        sendMidi(time, std::uint8_t(0xE0 + channel), std::uint8_t(b & 0x7F), std::uint8_t(b >> 7));
    }
    const std::int32_t timbre = timbre7(member.ramps[2].value);
    if (timbre != member.lastTimbre) {
        member.lastTimbre = timbre;
        sendMidi(time, std::uint8_t(0xB0 + channel), 74, std::uint8_t(timbre));
    }
    const std::int32_t pressure = unipolar7(member.ramps[3].value);
    if (pressure != member.lastPressure) {
        member.lastPressure = pressure;
        sendMidi(time, std::uint8_t(0xD0 + channel), std::uint8_t(pressure), 0);
    }
}

// Runs before readEvents, so a ramp fed in this block is first advanced by the next convert call.
// Changes go out once per block, at time 0, with the value reached at the end of the advance.
void NoteToMidiConverter::renderExpressions(std::int32_t length, Mode mode) {
    for (std::int32_t c = 0; c < kChannels; ++c) {
        if (!isChannelEnabled(c))
            continue;
        if (mode == mpe) {
            MpeChannel& member = _mpe[c];
            if (member.key < 0)
                continue;
            for (NoteExpressionRamp& ramp : member.ramps)
                ramp.advance(0, length);
            sendMpeExpressions(0, c);
            continue;
        }
        for (std::int32_t half = 0; half < 2; ++half) {
            for (std::uint64_t bits = _activeNotes[c][half]; bits != 0; bits &= bits - 1) {
                const std::int32_t key = half * 64 + std::countr_zero(bits);
                KeyRamps* set = keyRamps(c, key, false);
                // No set means the key has had no expression since it started, or the pool was
                // empty; either way there is nothing to send.
                if (!set)
                    continue;
                if (mode == perNote) {
                    for (std::int32_t i = 0; i < 5; ++i) {
                        set->ramps[i].advance(0, length);
                        const float value = set->ramps[i].value;
                        // Compares the exact float, so each movement of the ramp sends a new
                        // value, however small.
                        if (value != set->lastSent[i]) {
                            set->lastSent[i] = value;
                            sendNoteExpression(0, kKindOfType[i + 2], -1, std::uint16_t(c), std::uint16_t(key), value);
                        }
                    }
                } else {
                    // Plain mode renders only pressure, as polyphonic key pressure, and compares
                    // it after reduction to 7 bits, so smaller movements send nothing.
                    set->ramps[4].advance(0, length);
                    const std::int32_t pressure = unipolar7(set->ramps[4].value);
                    if (pressure != set->lastKeyPressure) {
                        set->lastKeyPressure = pressure;
                        sendMidi(0, std::uint8_t(0xA0 + c), std::uint8_t(key), std::uint8_t(pressure));
                    }
                }
            }
        }
    }
}

// Starts at 1 because channel 0 is the manager channel. The source channel must match too, since
// the same key may sound from two channels at once.
std::int32_t NoteToMidiConverter::findMemberChannel(std::int32_t channel, std::int32_t key) const {
    for (std::int32_t m = 1; m < kChannels; ++m)
        if (_mpe[m].key == key && _mpe[m].sourceChannel == channel)
            return m;
    return -1;
}

// A key that already has a member keeps it, so striking it again retriggers on the same channel.
// Otherwise the note's own channel is preferred and then the lowest free one; channel 0 is never
// picked as a member.
std::int32_t NoteToMidiConverter::assignMemberChannel(std::int32_t channel, std::int32_t key) const {
    const std::int32_t existing = findMemberChannel(channel, key);
    if (existing >= 0)
        return existing;
    if (channel >= 1 && _mpe[channel].key < 0)
        return channel;
    for (std::int32_t m = 1; m < kChannels; ++m)
        if (_mpe[m].key < 0)
            return m;
    return channel; // every member channel busy: the note keeps its own channel
}

// For an expression event, stack is the ramp length in frames and velocity the target. A time up
// to 255 is frame 0, given the 8 fraction bits.
void NoteToMidiConverter::feedRamp(NoteExpressionRamp& ramp, const NoteEvent& event, std::int32_t frame) {
    const std::int32_t steps = std::max(event.stack, 0);
    if (event.time <= 255) {
        // Frame 0 starts at once; the ramp divides the change into steps + 1 parts.
        if (steps > 0) {
            ramp.remaining = steps;
            ramp.step = (event.velocity - ramp.value) / float(steps + 1);
        } else {
            ramp.remaining = 0;
            ramp.step = 0;
            ramp.value = event.velocity;
        }
        return;
    }
    ramp.queue(frame, event.velocity, steps);
}

// Holding a frame's records back lets expressions that follow a note-on at frame 0 reach its ramps
// first, so an MPE note-on goes out after the bend it should start with.
void NoteToMidiConverter::defer(const Record& record, Mode mode) {
    // Full: what waits goes out now rather than being overwritten (a lost note-off leaves a note hanging).
    if (_deferredCount == kDeferredRecords)
        sendDeferred(mode);
    _deferred[_deferredCount++] = record;
}

void NoteToMidiConverter::sendDeferred(Mode mode) {
    for (std::int32_t i = 0; i < _deferredCount; ++i)
        sendRecord(_deferred[i], mode);
    _deferredCount = 0;
}

void NoteToMidiConverter::sendRecord(const Record& r, Mode mode) {
    switch (r.type) {
    case NoteEvent::noteOn:
        if (mode == mpe) {
            // Here the key bits refer to the member channel. A note still sounding there on the
            // same key is ended before the new one starts.
            if (testKeyBit(_activeNotes, r.channel, r.key))
                sendNoteOff(r.frame, -1, r.channel, r.key, 0);
            setKeyBit(_activeNotes, r.channel, r.key, true);
            // The member may already be free again: a note-off read in the same frame resets it
            // before this record is sent, and then there is nothing to announce.
            if (_mpe[r.channel].key >= 0)
                sendMpeExpressions(r.frame, r.channel);
            sendNoteOn(r.frame, -1, r.channel, r.key, velocity7(r.velocity, 1));
        } else {
            // Only a note without an id ends the one before it; notes with ids may overlap on one
            // key.
            if (r.noteId == -1 && testKeyBit(_activeNotes, r.channel, r.key))
                sendNoteOff(r.frame, -1, r.channel, r.key, 0);
            setKeyBit(_activeNotes, r.channel, r.key, true);
            sendNoteOn(r.frame, r.noteId, r.channel, r.key, velocity7(r.velocity, 1));
        }
        return;
    case NoteEvent::noteOff:
        // Cleared whether or not the key was active, and the message is sent in both cases.
        setKeyBit(_activeNotes, r.channel, r.key, false);
        sendNoteOff(r.frame, mode == mpe ? -1 : r.noteId, r.channel, r.key, velocity7(r.velocity, 0));
        return;
    case NoteEvent::pitchExpression:
    case NoteEvent::gainExpression:
    case NoteEvent::panExpression:
    case NoteEvent::timbreExpression:
    case NoteEvent::pressureExpression:
        sendNoteExpression(r.frame, kKindOfType[r.type], -1, std::uint16_t(r.channel), std::uint16_t(r.key),
                           r.velocity);
        return;
    case NoteEvent::releaseAllVoices:
        setKeyBit(_activeNotes, r.channel, r.key, false);
        sendReleaseAll(r.frame, -1, r.channel, r.key);
        return;
    default: ::base::core::abortWithMessage(::base::core::String("Unreachable"), __FILE__, __LINE__);
    }
}

void NoteToMidiConverter::readEvents(std::int32_t c, Mode mode) {
    bool filter = false;
    const EventBufferBase* events = getInputEvents(c, &filter);
    if (!events)
        return;
    std::int32_t lastFrame = -1;
    for (std::uint32_t i = 0; i < events->count; ++i) {
        const NoteEvent& e = events->event<NoteEvent>(i);
        if (filter && e.channel != c)
            continue;
        const std::int32_t frame = std::max(e.time >> 8, 0);
        // Expects events in time order. An event with an earlier frame does not trigger a send but
        // joins the records already waiting.
        if (frame > lastFrame) {
            sendDeferred(mode);
            lastFrame = frame;
        }
        const bool keyed = e.type <= NoteEvent::pressureExpression || e.type == NoteEvent::releaseAllVoices;
        // Checked before the key and channel index any table. The other event types skip the
        // check, as their handling does not use those fields as indexes.
        if (keyed && (e.key < 0 || e.key > 127 || e.channel < 0 || e.channel >= kChannels))
            BASE_ILLEGAL_STATE(::base::core::String("Note key or channel out of range"));
        switch (e.type) {
        case NoteEvent::noteOn: {
            std::int32_t channel = e.channel;
            if (mode == mpe) {
                channel = assignMemberChannel(e.channel, e.key);
                // The member is claimed while reading, not while sending, so that later events of
                // the same frame already find it. If all members are busy, its key stays that of
                // the older note.
                if (channel >= 1 && _mpe[channel].key < 0) {
                    _mpe[channel].key = std::int8_t(e.key);
                    _mpe[channel].sourceChannel = std::int8_t(e.channel);
                }
            }
            defer({frame, e.type, channel, e.key, e.velocity, e.noteId}, mode);
            continue;
        }
        case NoteEvent::noteOff: {
            std::int32_t channel = e.channel;
            if (mode == mpe) {
                const std::int32_t member = findMemberChannel(e.channel, e.key);
                if (member >= 0) {
                    // The member is freed at once, though the note-off still waits. If key 60 ends
                    // on channel 1 and key 62 starts there in the same frame, 62 can reuse member
                    // 1, and the queue still sends the note-off first.
                    resetMpeChannel(_mpe[member]);
                    channel = member;
                }
            } else if (mode == perNote) {
                // Returns the ramps to their defaults but leaves lastSent alone. If the key sounds
                // again before the set is given back, the next render sends the defaults that
                // differ.
                if (KeyRamps* set = keyRamps(e.channel, e.key, false))
                    for (std::int32_t k = 0; k < 5; ++k)
                        set->ramps[k].init(rampDefault(k));
            }
            defer({frame, e.type, channel, e.key, e.velocity, e.noteId}, mode);
            continue;
        }
        case NoteEvent::pitchExpression:
        case NoteEvent::gainExpression:
        case NoteEvent::panExpression:
        case NoteEvent::timbreExpression:
        case NoteEvent::pressureExpression:
            if (mode == mpe) {
                const std::int32_t member = findMemberChannel(e.channel, e.key);
                if (member >= 0 && kMpeRamp[e.type] >= 0)
                    feedRamp(_mpe[member].ramps[kMpeRamp[e.type]], e, frame);
            } else if (mode == perNote) {
                // The target goes out as a record at its own frame; the ramp then supplies the
                // values in between from the next render on.
                defer({frame, e.type, e.channel, e.key, e.velocity, e.noteId}, mode);
                // Expression types run from 2 to 6, so pitch uses ramp 0 and pressure ramp 4.
                if (KeyRamps* set = keyRamps(e.channel, e.key, true))
                    feedRamp(set->ramps[e.type - 2], e, frame);
            } else if (e.type == NoteEvent::pressureExpression) {
                if (KeyRamps* set = keyRamps(e.channel, e.key, true))
                    feedRamp(set->ramps[4], e, frame);
            }
            continue;
        case NoteEvent::midiMessage: {
            // The status is the lowest byte, with the data bytes above it. On channel 5, the word
            // 0x4007B3 becomes status 0xB5 with data 7 and 64.
            const auto word = std::uint32_t(e.noteId);
            auto status = std::uint8_t(word);
            if (status < 0xF0)
                status = std::uint8_t((status & 0xF0) | c);
            // Sent directly, as are releaseAllVoices and dataEvent, so these go ahead of note
            // records still waiting for the same frame.
            sendMidi(frame, status, std::uint8_t((word >> 8) & 0x7F), std::uint8_t((word >> 16) & 0x7F));
            continue;
        }
        case NoteEvent::releaseAllVoices: sendReleaseAll(frame, -1, e.channel, e.key); continue;
        case NoteEvent::dataEvent: {
            // The payload lives in the event's last 16 bytes; a larger size would read past the event.
            std::int32_t size;
            std::memcpy(&size, reinterpret_cast<const std::byte*>(&e) + 28, sizeof size);
            sendData(frame, reinterpret_cast<const std::byte*>(&e) + 32, std::clamp(size, 0, 16));
            continue;
        }
        default: continue; // no MIDI form (including the per-note type 12)
        }
    }
    // Sends the last frame's records, as no later frame comes to trigger them.
    sendDeferred(mode);
}

// MPE wins when both mode queries hold. The mode is fixed for the whole call, because records
// deferred in one mode must be sent in the same one.
void NoteToMidiConverter::convert(const Context& context) {
    const Mode mode = isMpe() ? mpe : usesNoteExpressions() ? perNote : plain;
    if (!initialised) {
        if (mode == mpe)
            setUpMpe();
        // Set in every mode, so the MPE zone messages are considered only while this flag is still
        // false.
        initialised = true;
    }
    renderExpressions(std::int32_t(context.chunkLength), mode);
    for (std::int32_t c = 0; c < kChannels; ++c) {
        // Comes before the channel's events are read, so notes starting in this block are not cut.
        // It applies to disabled channels too.
        if (shouldReleaseNotes(c) && (_activeNotes[c][0] | _activeNotes[c][1]) != 0) {
            for (std::int32_t half = 0; half < 2; ++half)
                for (std::uint64_t bits = _activeNotes[c][half]; bits != 0; bits &= bits - 1)
                    sendNoteOff(0, -1, c, half * 64 + std::countr_zero(bits), 64);
            _activeNotes[c][0] = _activeNotes[c][1] = 0;
        }
        if (isChannelEnabled(c))
            readEvents(c, mode);
    }
    releaseSilentKeyRamps();
    endConvert();
}

} // namespace engine
