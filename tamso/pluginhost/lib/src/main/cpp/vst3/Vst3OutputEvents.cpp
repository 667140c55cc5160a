/*
 * Converts the events a VST3 plug-in outputs into the engine's fixed-size event records, checking
 * ranges on the way. Note expressions in VST3 name only a note id, while the records need channel
 * and key, so note-ons enter their id in a Vst3NoteIdTable and note-offs take it out again. The
 * caller owns that table and passes it in, so notes can stay known from one call to the next.
 * Values out of range are reported through the fault sink.
 */
#include "plugin/vst3/Vst3OutputEvents.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "plugin/PluginText.h"

using namespace base::core;

namespace plugin::vst3 {

namespace {

// Values above 2 are read as MIDI-style 0 to 127: 100.7 gives 100 / 127, about 0.79. Values
// between 1 and 2 are taken as slight overshoot and limited to 1.
float engineVelocity(float velocity)
{
    float value = velocity > 2.0f ? std::floor(velocity) / 127.0f : velocity;
    return std::fmin(std::fmax(value, 0.0f), 1.0f);
}

// Unlike velocity, anything above 1 is already read as 0 to 127: 64 gives about 0.5, and 1.5 gives
// about 0.012, not 1.
float enginePressure(float pressure)
{
    return pressure > 1.0f ? std::fmin(pressure / 127.0f, 1.0f) : std::fmax(pressure, 0.0f);
}

} // namespace

// Adds ".0" when the text has no decimal point, so 1 prints as "1.0" and 0.5 stays "0.5".
String vst3NumberText(double value)
{
    char text[64];
    std::snprintf(text, sizeof text, "%g", value);
    String out(text);
    return std::strchr(text, '.') == nullptr ? joinText(out, ".0") : out;
}

// When the table is full the note is silently left out; it still sounds, but later expressions for
// its id find nothing and are dropped.
void Vst3NoteIdTable::add(int32 noteId, int16 channel, int16 pitch)
{
    if (count < CAPACITY) {
        entries[count++] = {noteId, channel, pitch};
    }
}

// Removes each entry for this channel and key, whatever its note id.
void Vst3NoteIdTable::remove(int16 channel, int16 pitch)
{
    for (std::int32_t i = 0; i < count;) {
        if (entries[i].channel == channel && entries[i].pitch == pitch) {
            // The last entry fills the gap, so order is not kept. i stays put because the moved
            // entry has not been tested yet: removing A from A, B, C leaves C, B, and C is looked
            // at next.
            entries[i] = entries[--count];
        } else {
            ++i;
        }
    }
}

bool Vst3NoteIdTable::find(int32 noteId, int16& channel, int16& pitch) const
{
    for (std::int32_t i = 0; i < count; ++i) {
        if (entries[i].noteId == noteId) {
            channel = entries[i].channel;
            pitch = entries[i].pitch;
            return true;
        }
    }
    return false;
}
// Appends to out after the count records already there and returns the new total, never above
// capacity. When the buffer is full the remaining events are left unread, so their note-ons and
// note-offs do not reach the notes table either. In the switch, continue drops the event, while
// break goes on to store the record.
std::int32_t convertVst3OutputEvents(const Event* events, std::int32_t eventCount, PluginEventRecord* out,
                                     std::int32_t count, std::int32_t capacity, std::int32_t lastOffset,
                                     Vst3NoteIdTable& notes, Vst3OutputFaultSink& faults)
{
    count = std::min(std::max(count, 0), capacity);
    for (std::int32_t e = 0; e < eventCount; ++e) {
        const Event& event = events[e];
        if (count >= capacity) {
            break;
        }
        PluginEventRecord record;
        // Cleared as raw memory so that fields an event type does not set, and any padding, are
        // zero when the record is copied out.
        std::memset(&record, 0, sizeof record);
        // Offsets are forced into the block: with lastOffset 511, -5 becomes 0 and 600 becomes
        // 511.
        record.sampleOffset = static_cast<std::uint16_t>(std::min(std::max(event.sampleOffset, 0), lastOffset));
        switch (event.type) {
        case kNoteOnEvent:
        case kNoteOffEvent: {
            const bool on = event.type == kNoteOnEvent;
            const int16 channel = on ? event.noteOn.channel : event.noteOff.channel;
            const int16 pitch = on ? event.noteOn.pitch : event.noteOff.pitch;
            float velocity = on ? event.noteOn.velocity : event.noteOff.velocity;
            const int32 noteId = on ? event.noteOn.noteId : event.noteOff.noteId;
            // A bad channel drops the event without a report, whereas a bad pitch is reported and
            // dropped.
            if (channel > 15 || channel < 0) {
                continue;
            }
            if (pitch < 0 || pitch > 127) {
                faults.reportOutputFault(on ? Vst3OutputFault::noteOnPitch : Vst3OutputFault::noteOffPitch,
                                   joinText(on ? "the plugin produced an output note on event with an invalid pitch: "
                                               : "the plugin produced an output note off event with an invalid pitch: ",
                                            pitch, ", the pitch must be between 0 and 127, droping event"));
                continue;
            }
            // The negated test also catches NaN. A bad velocity is reported but the note is kept:
            // NaN becomes 0 here, and engineVelocity() brings the rest into range.
            if (!(velocity >= 0.0f && velocity <= 1.0f)) {
                faults.reportOutputFault(
                    on ? Vst3OutputFault::noteOnVelocity : Vst3OutputFault::noteOffVelocity,
                    joinText(on ? "the plugin produced an output note on event with an invalid velocity: "
                                : "the plugin produced an output note off event with an invalid velocity: ",
                             vst3NumberText(velocity), ", the velocity must be between 0 and 1"));
                if (std::isnan(velocity)) {
                    velocity = 0.0f;
                }
            }
            record.type = static_cast<std::uint16_t>(on ? PluginEventType::NoteOn : PluginEventType::NoteOff);
            record.note.noteId = noteId;
            record.note.channel = channel;
            record.note.key = pitch;
            record.note.value = engineVelocity(velocity);
            // -1 means the plug-in gave no note id, so there is nothing an expression could refer
            // to later. A note-off clears its entry by channel and key, so it works without an id
            // as well.
            if (on && noteId != -1) {
                notes.add(noteId, channel, pitch);
            } else if (!on) {
                notes.remove(channel, pitch);
            }
            break;
        }
        case kPolyPressureEvent: {
            const int16 channel = event.polyPressure.channel;
            const int16 pitch = event.polyPressure.pitch;
            float pressure = event.polyPressure.pressure;
            if (channel > 15 || channel < 0) {
                continue;
            }
            if (pitch < 0 || pitch > 127) {
                faults.reportOutputFault(Vst3OutputFault::pressurePitch,
                                   joinText("the plugin produced an output poly pressure event with an invalid pitch: ",
                                            pitch, ", the pitch must be between 0 and 127, droping event"));
                continue;
            }
            // As with velocity, the event survives a bad pressure: it is reported, and
            // enginePressure() corrects the value.
            if (!(pressure >= 0.0f && pressure <= 1.0f)) {
                faults.reportOutputFault(
                    Vst3OutputFault::pressureValue,
                    joinText("the plugin produced an output poly pressure event with an invalid pressure: ",
                             vst3NumberText(pressure), ", the pressure must be between 0 and 1"));
                if (std::isnan(pressure)) {
                    pressure = 0.0f;
                }
            }
            record.type = static_cast<std::uint16_t>(PluginEventType::NoteExpression);
            record.note.noteId = event.polyPressure.noteId;
            record.note.channel = channel;
            record.note.key = pitch;
            record.note.value = enginePressure(pressure);
            record.note.expressionKind = static_cast<std::uint8_t>(NoteExpressionKind::Pressure);
            break;
        }
        case kNoteExpressionValueEvent: {
            int16 channel = 0;
            int16 pitch = 0;
            const double value = event.noteExpressionValue.value;
            // An expression is usable only while its note is in the table, that is after a tracked
            // note-on and before the matching note-off. Otherwise there is no channel or key to
            // send it to.
            if (!notes.find(event.noteExpressionValue.noteId, channel, pitch) || std::isnan(value)) {
                continue;
            }
            double converted = 0;
            NoteExpressionKind kind;
            // VST3 expression values are normalized and are stretched here to the engine's ranges:
            // volume 0.25 gives 1, pan or brightness 0.5 gives 0, tuning 0.5 gives 0 and 0.55
            // gives 12. Other expression types are dropped.
            switch (event.noteExpressionValue.typeId) {
            case kVolumeTypeID:
                kind = NoteExpressionKind::Volume;
                converted = value * 4;
                break;
            case kPanTypeID:
                kind = NoteExpressionKind::Pan;
                converted = 2 * value - 1;
                break;
            case kTuningTypeID:
                kind = NoteExpressionKind::Tuning;
                converted = value * 240 - 120;
                break;
            case kBrightnessTypeID:
                kind = NoteExpressionKind::Brightness;
                converted = 2 * value - 1;
                break;
            default:
                continue;
            }
            record.type = static_cast<std::uint16_t>(PluginEventType::NoteExpression);
            // The note is addressed by the channel and key found in the table, not by its id.
            record.note.noteId = -1;
            record.note.channel = channel;
            record.note.key = pitch;
            record.note.value = static_cast<float>(converted);
            record.note.expressionKind = static_cast<std::uint8_t>(kind);
            break;
        }
        case kLegacyMIDICCOutEvent: {
            LegacyMIDICCOutEvent cc;
            // Copied out of the event's raw bytes instead of being read through a cast pointer,
            // which avoids aliasing and alignment trouble.
            std::memcpy(&cc, event.space, sizeof cc);
            // Masks keep the MIDI bytes well formed: the channel fits the low four bits of the
            // status byte and data bytes stay below 128. Controller 7 on channel 2 with value 100
            // becomes 0xB2, 7, 100.
            const std::uint8_t channel = static_cast<std::uint8_t>(cc.channel) & 0x0F;
            const std::uint8_t value = static_cast<std::uint8_t>(cc.value) & 0x7F;
            const std::uint8_t second = static_cast<std::uint8_t>(cc.value2) & 0x7F;
            record.type = static_cast<std::uint16_t>(PluginEventType::MidiMessage);
            if (cc.controlNumber < 128) {
                record.midi = {static_cast<std::uint8_t>(0xB0 + channel), cc.controlNumber, value};
            } else if (cc.controlNumber == kAfterTouch) {
                record.midi = {static_cast<std::uint8_t>(0xD0 + channel), value, second};
            } else if (cc.controlNumber == kPitchBend) {
                record.midi = {static_cast<std::uint8_t>(0xE0 + channel), value, second};
            } else {
                continue;
            }
            break;
        }
        default:
            continue;
        }
        std::memcpy(out + count, &record, sizeof record);
        ++count;
    }
    return count;
}

} // namespace plugin::vst3
