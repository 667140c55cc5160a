/*
 * Converts the engine's PluginEventRecord entries into VST3 events and holds them in a
 * reference-counted list that is read through IEventList. addEngineEvent() chooses the conversion
 * by record type. Notes, pressure, note expressions and SysEx become entries of the input list,
 * while MIDI controllers, channel pressure, pitch bend and program changes go straight to the
 * Vst3EngineEventTarget. Note events and expressions derive their note id from channel and key in
 * the same way, which ties an expression to its note.
 */
#include "plugin/Vst3EventList.h"

#include <algorithm>
#include <cstring>

namespace plugin {

using namespace vst3;

Vst3EventList::Vst3EventList()
{
    events.reserve(INITIAL_ROOM);
}

// A match adds a reference that the caller has to release; any other id gives a null pointer and
// kNoInterface.
tresult Vst3EventList::queryInterface(const TUID iid, void** obj)
{
    if (FUnknown::iid.matches(iid) || IEventList::iid.matches(iid)) {
        addRef();
        *obj = static_cast<IEventList*>(this);
        return kResultOk;
    }
    *obj = nullptr;
    return kNoInterface;
}

uint32 Vst3EventList::addRef()
{
    return static_cast<uint32>(refCount.fetch_add(1) + 1);
}

uint32 Vst3EventList::release()
{
    // fetch_sub() returns the count before the subtraction, hence the extra - 1. The result sits
    // in a local because no member may be read once the object has deleted itself.
    const std::int32_t count = refCount.fetch_sub(1) - 1;
    if (count == 0) {
        delete this;
    }
    return static_cast<uint32>(count);
}

int32 Vst3EventList::getEventCount()
{
    return static_cast<int32>(events.size());
}

// An index outside 0 to size - 1 returns kResultFalse and leaves e as it was.
tresult Vst3EventList::getEvent(int32 index, Event& e)
{
    if (index < 0 || static_cast<std::size_t>(index) >= events.size()) {
        return kResultFalse;
    }
    e = events[static_cast<std::size_t>(index)];
    return kResultOk;
}

tresult Vst3EventList::addEvent(Event& e)
{
    // The event is copied, but a pointer inside it, such as the SysEx bytes, still refers to the
    // original memory. Beyond INITIAL_ROOM entries the vector has to allocate.
    events.push_back(e);
    return kResultOk;
}

namespace {

Event startEvent(const PluginEventRecord& record, uint16 type)
{
    Event event;
    // Clears the union as well, so a field that a helper below does not set reads as zero.
    std::memset(&event, 0, sizeof event);
    event.busIndex = 0;
    event.sampleOffset = record.sampleOffset;
    event.ppqPosition = record.musicalPosition;
    event.flags = 0;
    event.type = type;
    return event;
}

// Channel 1, key 60 gives 316. Ids stay distinct as long as keys are in 0 to 255. The id is
// computed rather than taken from the record, so note-on, note-off, pressure and expression for
// the same key agree without any lookup.
int32 noteIdOf(int32 channel, int32 key)
{
    return channel * 256 + key;
}

Event noteOn(const PluginEventRecord& record, int16 channel, int16 pitch, float velocity)
{
    Event event = startEvent(record, kNoteOnEvent);
    event.noteOn.channel = channel;
    event.noteOn.pitch = pitch;
    event.noteOn.tuning = 0.0f;
    event.noteOn.velocity = velocity;
    event.noteOn.length = -1;
    event.noteOn.noteId = noteIdOf(channel, pitch);
    return event;
}

Event noteOff(const PluginEventRecord& record, int16 channel, int16 pitch, float velocity)
{
    Event event = startEvent(record, kNoteOffEvent);
    event.noteOff.channel = channel;
    event.noteOff.pitch = pitch;
    event.noteOff.velocity = velocity;
    event.noteOff.noteId = noteIdOf(channel, pitch);
    event.noteOff.tuning = 0.0f;
    return event;
}

Event polyPressure(const PluginEventRecord& record, int16 channel, int16 pitch, float pressure)
{
    Event event = startEvent(record, kPolyPressureEvent);
    event.polyPressure.channel = channel;
    event.polyPressure.pitch = pitch;
    event.polyPressure.pressure = pressure;
    event.polyPressure.noteId = noteIdOf(channel, pitch);
    return event;
}

Event expressionValue(const PluginEventRecord& record, uint32 typeId, double value)
{
    Event event = startEvent(record, kNoteExpressionValueEvent);
    event.noteExpressionValue.typeId = typeId;
    event.noteExpressionValue.noteId = noteIdOf(record.note.channel, record.note.key);
    event.noteExpressionValue.value = value;
    return event;
}

// Without a range from the target, v follows a cubic curve capped at 1: v = 1 gives 0.25. With a
// range, v = 0 maps to the minimum, 1 to the default and 2 to the maximum, with a straight line on
// each side of the default. For a minimum of 0 and a default of 0.25, v = 0.5 gives 0.125.
double volumeExpression(Vst3EngineEventTarget& target, int16 channel, float v)
{
    double value = std::min(static_cast<double>(v) * v * v / 4.0, 1.0);
    double defaultValue = 0.0;
    double minimum = 0.0;
    double maximum = 0.0;
    if (target.getVolumeExpressionRange(channel, defaultValue, minimum, maximum)) {
        if (v == 1.0f) {
            value = defaultValue;
        } else if (v > 1.0f) {
            value = defaultValue + (maximum - defaultValue) * (v - 1.0);
        } else {
            value = minimum + (defaultValue - minimum) * v;
        }
    }
    return value;
}

void convertMidiMessage(Vst3EventList& input, Vst3EngineEventTarget& target, const PluginEventRecord& record)
{
    const std::uint8_t status = record.midi.status;
    const auto channel = static_cast<int16>(status & 0x0F);
    const std::uint8_t data1 = record.midi.data1;
    const std::uint8_t data2 = record.midi.data2;
    const int32 offset = record.sampleOffset;
    Event event;
    ParamID id = 0;
    switch (status & 0xF0) {
    case 0x90:
        event = noteOn(record, channel, data1, std::max<std::uint8_t>(data2, 1) / 127.0f);
        input.addEvent(event);
        break;
    case 0x80:
        event = noteOff(record, channel, data1, data2 / 127.0f);
        input.addEvent(event);
        break;
    case 0xA0:
        event = polyPressure(record, channel, data1, data2 / 127.0f);
        input.addEvent(event);
        break;
    case 0xB0:
        // A controller without an assignment changes no parameter, yet it can still be offered to
        // MIDI learn. While one learned controller is waiting, later ones do not replace it.
        if (target.getMidiControllerAssignment(channel, data1, id)) {
            target.addParameterChange(id, offset, data2 / 127.0);
        }
        if (!target.isMidiLearnControllerWaiting()) {
            target.setMidiLearnController(channel, data1);
        }
        break;
    case 0xC0:
        target.setProgramAtOffset(data1 & 0x7F, offset);
        break;
    case 0xD0:
        if (target.getMidiControllerAssignment(channel, kAfterTouch, id)) {
            target.addParameterChange(id, offset, data1 / 127.0);
        }
        break;
    case 0xE0:
        // data2 holds the upper seven bits: the centre position, data1 = 0 and data2 = 64, is 8192
        // and comes out just above 0.5.
        if (target.getMidiControllerAssignment(channel, kPitchBend, id)) {
            // 16,385 / 2^28 is 1 / 16,383 in single precision.
            const float bend = static_cast<float>(data1 + 128 * data2) * (16385.0f / 268435456.0f);
            target.addParameterChange(id, offset, bend);
        }
        break;
    default: // system messages
        break;
    }
}

} // namespace

void Vst3EventList::addEngineEvent(Vst3EventList& input, Vst3EngineEventTarget& target,
                                   const PluginEventRecord& record)
{
    Event event;
    switch (static_cast<PluginEventType>(record.type)) {
    case PluginEventType::MidiMessage:
        convertMidiMessage(input, target, record);
        break;
    case PluginEventType::SysEx:
        event = startEvent(record, kDataEvent);
        // The record holds at most 16 bytes, whatever its length byte says.
        event.data.size = std::min<uint32>(record.sysex.length, sizeof record.sysex.bytes);
        event.data.type = kMidiSysEx;
        // Only the address is stored, so the record must stay in place until the plug-in has read
        // the event.
        event.data.bytes = record.sysex.bytes;
        input.addEvent(event);
        break;
    case PluginEventType::NoteOn:
        event = noteOn(record, record.note.channel, record.note.key, record.note.value);
        input.addEvent(event);
        break;
    case PluginEventType::NoteOff:
        event = noteOff(record, record.note.channel, record.note.key, record.note.value);
        input.addEvent(event);
        break;
    case PluginEventType::NoteExpression: {
        const float v = record.note.value;
        switch (static_cast<NoteExpressionKind>(record.note.expressionKind)) {
        case NoteExpressionKind::Volume:
            event = expressionValue(record, kVolumeTypeID, volumeExpression(target, record.note.channel, v));
            break;
        case NoteExpressionKind::Pan:
            // Maps -1..1 to 0..1, with the centre at 0.5.
            event = expressionValue(record, kPanTypeID, v / 2.0f + 0.5f);
            break;
        case NoteExpressionKind::Tuning:
            // The factor is 1/240, so -120..120 semitones map to 0..1: 12 gives 0.55.
            event = expressionValue(record, kTuningTypeID, v * 0.004166667f + 0.5f);
            break;
        case NoteExpressionKind::Brightness:
            event = expressionValue(record, kBrightnessTypeID, v / 2.0f + 0.5f);
            break;
        // Pressure travels as a poly pressure event instead of a note expression value.
        case NoteExpressionKind::Pressure:
            event = polyPressure(record, record.note.channel, record.note.key, v);
            break;
        default:
            // Leaves before addEvent(), because no branch has filled event.
            return;
        }
        input.addEvent(event);
        break;
    }
    default:
        break;
    }
}

} // namespace plugin
