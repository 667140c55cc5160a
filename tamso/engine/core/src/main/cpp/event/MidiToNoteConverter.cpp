/*
 * Turns MIDI messages into timed note events, and filters, re-channels and tracks note events for
 * a second class. The converter appends to output as messages arrive and parks the end values of
 * ramped expressions in a ring; endBlock sends those that fall inside the block, restores time
 * order and rebases the rest. Times carry 8 fraction bits, so time >> 8 is the frame. The output
 * pointer serves one block: endBlock clears it, and append drops events while it is null. The
 * filter keeps its own key bits and last bend, and writes straight into the buffer it is given.
 */
#include "engine/event/MidiToNoteConverter.h"

#include "engine/core/Context.h"
#include "engine/event/ChannelKeyBits.h"
#include "engine/event/EventBuffer.h"
#include "engine/port/Outport.h"

#include "base/core/Assertions.h"
#include "base/core/String.h"

#include <algorithm>
#include <bit>

namespace engine {

namespace {


// Types without a listed range pass unchanged. The ring stores the raw value, so both the ramp
// event and its later final go through this clamp.
float clampExpression(std::int32_t type, float value) {
    switch (type) {
    case NoteEvent::pitchExpression: return std::clamp(value, -128.0f, 128.0f);
    case NoteEvent::gainExpression: return std::clamp(value, 0.0f, 10.0f);
    case NoteEvent::panExpression: return std::clamp(value, -1.0f, 1.0f);
    case NoteEvent::timbreExpression: return std::clamp(value, -10.0f, 10.0f);
    case NoteEvent::pressureExpression: return std::clamp(value, 0.0f, 1.0f);
    default: return value;
    }
}

// The fields change meaning with the type: an expression carries its value in velocity and its
// ramp length in frames in stack, and a midiMessage carries its packed word in noteId.
NoteEvent makeEvent(time_fx1616 time, std::int32_t type, std::int32_t channel, std::int32_t key, float velocity,
                    std::int32_t stack = 0, std::int32_t noteId = 0) {
    NoteEvent e{};
    e.time = time;
    e.type = type;
    e.channel = channel;
    e.key = key;
    e.velocity = velocity;
    e.stack = stack;
    e.noteId = noteId;
    return e;
}

} // namespace

// ---- MIDI to notes ----

void MidiToNoteConverter::append(const NoteEvent& event) {
    if (output)
        output->append(event);
}

void MidiToNoteConverter::processMidiMessage(EventOutport* passThrough, const MidiEvent& event) {
    const time_fx1616 t = event.time;
    const std::uint8_t status = event.status();
    const std::int32_t d1 = event.data1();
    const std::int32_t d2 = event.data2();
    const std::int32_t kind = status & 0xF0;
    // From 0xF0 up the low nibble belongs to the message type, not to a channel, so system
    // messages count as channel 0.
    const std::int32_t channel = status >= 0xF0 ? 0 : status & 0x0F;
    const float velocity = std::clamp(float(d2) / 127.0f, 0.0f, 1.0f);
    // By MIDI convention a note-on with velocity 0 is a note-off; it fails this test and lands in
    // the next branch.
    if (kind == 0x90 && d2 > 0) {
        noteOn(t, channel, d1, velocity);
        return;
    }
    if (kind == 0x80 || kind == 0x90) {
        // A note-off for a key that is not marked active is dropped, so a repeated one produces no
        // second event.
        if (testKeyBit(activeNotes, channel, d1)) {
            append(makeEvent(t, NoteEvent::noteOff, channel, d1, velocity));
            setKeyBit(activeNotes, channel, d1, false);
        }
        return;
    }
    const std::int32_t value14 = d2 * 128 + d1;
    // Visits the set bits from lowest to highest; bits &= bits - 1 clears the one just used. In
    // half 1, bits 4 and 7 give keys 68 and 71.
    auto forEachKeyOn = [&](std::int32_t type, float value) {
        for (std::int32_t half = 0; half < 2; ++half)
            for (std::uint64_t bits = activeNotes[channel][half]; bits != 0; bits &= bits - 1)
                queueNoteExpression(t, type, channel, half * 64 + std::countr_zero(bits), value, false);
    };
    switch (event.messageClass()) {
    case 0:
        if (status >= 0xF0)
            return;
        if (kind == 0xA0) {
            if (testKeyBit(activeNotes, channel, d1))
                queueNoteExpression(t, NoteEvent::pressureExpression, channel, d1, float(d2) / 127.0f, false);
            return;
        }
        // Other channel messages go out raw through the passThrough port rather than into output,
        // and are dropped when there is no port or buffer.
        if (passThrough)
            if (EventBufferBase* buffer = passThrough->getBuffer())
                buffer->append(makeEvent(t, NoteEvent::midiMessage, channel, 0, 0.0f, 0, std::int32_t(event.word)));
        return;
    case 1: {
        // A signed 14-bit number of 1/128 semitones.
        const std::int32_t signed14 = value14 >= 8192 ? value14 - 16384 : value14;
        // For example, value14 = 16256 becomes -128, which is -1 semitone. The value is kept so
        // that noteOn can give it to later keys.
        channelPitch[channel] = float(signed14) / 128.0f;
        forEachKeyOn(NoteEvent::pitchExpression, channelPitch[channel]);
        return;
    }
    case 4:
        // The centre 8192 maps to 0, and 12288 maps to 0.5.
        channelTimbre[channel] = float(value14 - 8192) / 8192.0f;
        forEachKeyOn(NoteEvent::timbreExpression, channelTimbre[channel]);
        return;
    case 5:
        // The factor stretches the range so that the top value 16383 reaches 1.0 after rounding to
        // float; dividing by 16384 would stop just short.
        channelPressure[channel] = float(double(value14) * 16385.0 / 268435456.0);
        forEachKeyOn(NoteEvent::pressureExpression, channelPressure[channel]);
        return;
    default:
        return;
    }
}

void MidiToNoteConverter::noteOn(time_fx1616 time, std::int32_t channel, std::int32_t key, float velocity) {
    // A key struck again while active gets a note-off first, so that on and off events stay
    // paired.
    if (testKeyBit(activeNotes, channel, key))
        append(makeEvent(time, NoteEvent::noteOff, channel, key, velocity));
    setKeyBit(activeNotes, channel, key, true);
    append(makeEvent(time, NoteEvent::noteOn, channel, key, velocity, 0x100, -1));
    // An earlier bend or timbre change reached only the keys down at that moment. The new key gets
    // it here, after its note-on and without a ramp.
    if (channelPitch[channel] != 0.0f)
        queueNoteExpression(time, NoteEvent::pitchExpression, channel, key, channelPitch[channel], true);
    if (channelTimbre[channel] != 0.0f)
        queueNoteExpression(time, NoteEvent::timbreExpression, channel, key, channelTimbre[channel], true);
}

void MidiToNoteConverter::sendFinal(const Pending& entry, time_fx1616 time) {
    append(makeEvent(time, entry.type, entry.channel, entry.key, clampExpression(entry.type, entry.value)));
    // A final is appended only once a later event or the block end finds it due, so it can land
    // behind events with later times.
    needsSort = true;
}

// Relies on the ring being in stamp order, as it stops at the first entry not yet due. The given
// frame itself is excluded: at a block end of 64, a final at frame 64 waits for the next block.
void MidiToNoteConverter::flushUpTo(std::int32_t frame) {
    while (readIndex != writeIndex) {
        const Pending& entry = pending[readIndex];
        if ((entry.stamp >> 8) >= frame)
            return;
        readIndex = (readIndex + 1) % kRingSize;
        if (!entry.cancelled)
            sendFinal(entry, time_fx1616(std::uint32_t(entry.stamp) & ~0xFFu));
    }
}

void MidiToNoteConverter::queueNoteExpression(time_fx1616 time, std::int32_t type, std::int32_t channel,
                                              std::int32_t key, float value, bool immediate) {
    flushUpTo(time >> 8);
    // A newer value for the key and type replaces the waiting final. The entry is only marked,
    // since removing it from the middle would break the ring's order.
    for (std::int32_t i = readIndex; i != writeIndex; i = (i + 1) % kRingSize)
        if (!pending[i].cancelled && pending[i].key == key && pending[i].type == type)
            pending[i].cancelled = true;
    append(makeEvent(time, type, channel, key, clampExpression(type, value), immediate ? 0 : rampFrames));
    if (immediate)
        return;
    const std::int32_t next = (writeIndex + 1) % kRingSize;
    // Equal indexes mean empty, so one slot stays unused and the ring holds at most kRingSize - 1
    // entries.
    if (next == readIndex) {
        // Full: the oldest value arrives early rather than never.
        const Pending& oldest = pending[readIndex];
        readIndex = (readIndex + 1) % kRingSize;
        if (!oldest.cancelled)
            sendFinal(oldest, time);
    }
    // With rampFrames = 100, an event at frame 10 gets its final at frame 110.
    pending[writeIndex] = {time + rampFrames * 256, type, channel, key, value, false};
    writeIndex = next;
}

void MidiToNoteConverter::releaseAll(time_fx1616 time, std::int32_t channel, std::int32_t key) {
    append(makeEvent(time, NoteEvent::releaseAllVoices, channel, key, 0.0f));
}

void MidiToNoteConverter::endBlock(const Context* context) {
    const auto length = std::int32_t(context->chunkLength);
    flushUpTo(length);
    if (needsSort) {
        needsSort = false;
        if (output) {
            // Stable: an event moves before another only for a strictly smaller stamp.
            for (std::uint32_t i = 1; i < output->count; ++i) {
                const NoteEvent moving = output->event<NoteEvent>(i);
                std::uint32_t j = i;
                while (j > 0 && moving.time < output->event<NoteEvent>(j - 1).time) {
                    output->event<NoteEvent>(j) = output->event<NoteEvent>(j - 1);
                    --j;
                }
                output->event<NoteEvent>(j) = moving;
            }
        }
    }
    // Stamps are relative to the block start. After a block of 64 frames, a final due at frame 110
    // is due at frame 46 of the next one.
    for (std::int32_t i = readIndex; i != writeIndex; i = (i + 1) % kRingSize)
        pending[i].stamp -= length * 256;
    output = nullptr;
}

// ---- note input filter ----

void NoteInputFilter::processEvent(NoteInputFilterSettings& settings, EventBufferBase& output, const NoteEvent& event) {
    if (settings.channelFilter != -1 && event.channel != settings.channelFilter)
        return;
    const std::int32_t a = settings.channelRemap != -1 ? settings.channelRemap : event.channel;
    // Runs after the channel filter, so events filtered out are never checked. It covers
    // midiMessage events too, so these also need a key within 0 to 127.
    if (a < 0 || a > 15 || event.channel < 0 || event.channel > 15 || event.key < 0 || event.key > 127)
        base::core::abortWithPrefixedMessage("Illegal state: ", base::core::String("Note key or channel out of range"),
                                             "tamso/engine/core/src/main/cpp/event/MidiToNoteConverter", __LINE__);
    // The lower range is negated: with bendRangeDown = -2, a lastBend of -0.5 is multiplied by 2
    // and gives -1 semitone.
    auto bendTo = [&](time_fx1616 time, std::int32_t key) {
        const float range = float(lastBend > 0.0f ? settings.bendRangeUp : -settings.bendRangeDown);
        output.append(makeEvent(time, NoteEvent::pitchExpression, a, key, std::clamp(lastBend * range, -128.0f, 128.0f)));
    };
    if (event.type == NoteEvent::midiMessage) {
        const auto word = std::uint32_t(event.noteId);
        const std::uint32_t status = word & 0xFF;
        if (settings.convertPitchBend && (status & 0xF0) == 0xE0) {
            // The data bytes sit above the status byte, low 7 bits first. Bytes 0 and 96 give
            // 12288, a bend of 0.5.
            lastBend = float(std::int32_t(((word >> 16) & 0x7F) * 128 + ((word >> 8) & 0x7F)) - 8192) / 8192.0f;
            const bool sounding = (activeNotes[a][0] | activeNotes[a][1] | heldNotes[a][0] | heldNotes[a][1]) != 0 ||
                                  ((holdChannels >> a) & 1) != 0;
            if (sounding)
                for (std::int32_t half = 0; half < 2; ++half)
                    for (std::uint64_t bits = activeNotes[a][half]; bits != 0; bits &= bits - 1)
                        bendTo(event.time, half * 64 + std::countr_zero(bits));
            // The bend message is consumed even when no key is down; lastBend keeps it for the
            // next note-on.
            return;
        }
        NoteEvent moved = event;
        moved.channel = a;
        // System messages carry no channel in their status byte.
        if (status < 0xF0)
            moved.noteId = std::int32_t((word & ~0x0Fu) | std::uint32_t(a));
        output.append(moved);
        return;
    }
    NoteEvent moved = event;
    moved.channel = a;
    output.append(moved);
    const bool hold = (holdChannels >> a) & 1;
    // The event has already been forwarded; this only moves the key from active to held while its
    // channel's hold bit is set.
    if (event.type == NoteEvent::noteOff) {
        if (testKeyBit(activeNotes, a, event.key)) {
            setKeyBit(activeNotes, a, event.key, false);
            setKeyBit(heldNotes, a, event.key, hold);
        }
    } else if (event.type == NoteEvent::noteOn) {
        setKeyBit(activeNotes, a, event.key, true);
        setKeyBit(heldNotes, a, event.key, hold);
        if (settings.convertPitchBend && lastBend != 0.0f)
            bendTo(event.time, event.key);
    }
}

// A one-shot request: the flag is cleared at the end. Only active keys get a note-off, because
// held ones had theirs forwarded when they left activeNotes.
void NoteInputFilter::releaseAllNotes(NoteInputFilterSettings& settings, EventBufferBase& output) {
    if (!settings.releaseRequested)
        return;
    for (std::int32_t channel = 0; channel < 16; ++channel)
        for (std::int32_t half = 0; half < 2; ++half)
            for (std::uint64_t bits = activeNotes[channel][half]; bits != 0; bits &= bits - 1)
                output.append(makeEvent(0, NoteEvent::noteOff, channel, half * 64 + std::countr_zero(bits), 0.5f));
    for (std::int32_t channel = 0; channel < 16; ++channel)
        activeNotes[channel][0] = activeNotes[channel][1] = heldNotes[channel][0] = heldNotes[channel][1] = 0;
    holdChannels = 0;
    settings.releaseRequested = false;
}

} // namespace engine
