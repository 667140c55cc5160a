/*
 * Turns notes, MIDI and expressions of one block into event records in a plugin's input event
 * array. The owner binds the array with setInputEvents and calls convertBlock for each block;
 * convert then reaches the send methods here, and these write through append. append places the
 * record, stamps its time and flags the array for sorting when times run backwards. The other
 * methods tell the conversion which note source serves a channel and which channels need their
 * notes released.
 */
#include "tmo/plugin/PluginNoteToMidiConverter.h"

#include <algorithm>
#include <cstring>

#include "engine/core/Context.h"
#include "engine/port/Outport.h"
#include "plugin/PluginAudioContext.h"
#include "tmo/routing/EngineDeviceMidiNoteDestinationNode.h"
#include "tmo/routing/SelectableNoteSourceNode.h"

namespace tmo::core {

using plugin::PluginEventRecord;
using plugin::PluginEventType;

namespace {

// Scales beat times held as integers with 32 fraction bits: 4294967296 becomes 1.0 beat.
constexpr double TWO_TO_MINUS_32 = 1.0 / 4294967296.0;

// Maps 0 to 127 onto 0 to 1, so 64 gives about 0.504; values outside the range are held at the
// ends.
float velocityOf(std::int32_t velocity) noexcept
{
    return std::clamp(float(velocity) / 127.0f, 0.0f, 1.0f);
}

const engine::EventBufferBase* eventsOf(const engine::Outport* outport) noexcept
{
    if (outport == nullptr) {
        return nullptr;
    }
    const auto* events = static_cast<const engine::EventBufferBase*>(outport->resolveBuffer());
    // The element size is checked so that a buffer of some other event type is not read as notes.
    return events != nullptr && events->elementSize == sizeof(engine::NoteEvent) ? events : nullptr;
}

} // namespace

void PluginNoteToMidiConverter::setInputEvents(plugin::PluginAudioContext* context) noexcept
{
    audio = context;
    records = context != nullptr ? context->getInputEvents() : nullptr;
    count = context != nullptr ? context->getInputEventCountPointer() : nullptr;
    // A capacity of 0 marks the converter as unbound; convertBlock and append test it before they
    // touch the pointers.
    capacity = records != nullptr && count != nullptr ? plugin::PluginAudioContext::EVENT_CAPACITY : 0;
}

void PluginNoteToMidiConverter::setModes(bool noteExpressions, bool forceMpe) noexcept
{
    noteExpressionMode = noteExpressions;
    // Note expressions win over MPE: when both are asked for, mpeMode stays false.
    mpeMode = forceMpe && !noteExpressions;
    initialised = false;
}

void PluginNoteToMidiConverter::convertBlock(const engine::Context& context)
{
    if (capacity <= 0) {
        return;
    }
    *count = 0;
    // The count and sort flag are reset before the source is checked, so that a block without a
    // source does not hand the plugin the previous block's events.
    audio->setInputEventsNeedSorting(false);
    if (defaultSource == nullptr) {
        return;
    }
    // append needs the context for beat times, and the pointer is valid only during this call.
    converting = &context;
    convert(context);
    converting = nullptr;
}

// Returns the next record with type and time filled in, or null when unbound or full; the send
// methods then drop the event.
PluginEventRecord* PluginNoteToMidiConverter::append(std::int32_t time, PluginEventType type) noexcept
{
    if (capacity <= 0) {
        return nullptr;
    }
    const std::int32_t n = std::clamp(*count, 0, capacity);
    if (n >= capacity) {
        return nullptr;
    }
    PluginEventRecord& record = records[n];
    *count = n + 1;
    // The record keeps its offset in 16 bits: a time of -5 becomes 0 and 70000 becomes 65535.
    const std::int32_t offset = std::clamp(time, 0, 0xFFFF);
    // Comparing with the previous record is enough, since a list is in order when every
    // neighbouring pair is. Once set, the flag holds until the next block.
    if (n > 0 && records[n - 1].sampleOffset > offset) {
        audio->setInputEventsNeedSorting(true);
    }
    // Slots are reused from block to block, so fields a sender does not set must be zeroed here.
    std::memset(&record, 0, sizeof record);
    record.type = std::uint16_t(type);
    record.sampleOffset = std::uint16_t(offset);
    const std::int64_t beats = converting != nullptr ? converting->getBeatTimeAt(offset) : 0;
    record.musicalPosition = double(beats) * TWO_TO_MINUS_32;
    return &record;
}

void PluginNoteToMidiConverter::sendNoteOn(std::int32_t time, std::int32_t noteId, std::int32_t channel,
                                           std::int32_t key, std::int32_t velocity)
{
    if (PluginEventRecord* r = append(time, PluginEventType::NoteOn)) {
        r->note.noteId = noteId;
        r->note.channel = std::int16_t(channel);
        r->note.key = std::int16_t(key);
        r->note.value = velocityOf(velocity);
    }
}

void PluginNoteToMidiConverter::sendNoteOff(std::int32_t time, std::int32_t noteId, std::int32_t channel,
                                            std::int32_t key, std::int32_t velocity)
{
    if (PluginEventRecord* r = append(time, PluginEventType::NoteOff)) {
        r->note.noteId = noteId;
        r->note.channel = std::int16_t(channel);
        r->note.key = std::int16_t(key);
        r->note.value = velocityOf(velocity);
    }
}

void PluginNoteToMidiConverter::sendReleaseAll(std::int32_t time, std::int32_t noteId, std::int32_t channel,
                                               std::int32_t key)
{
    // A choke carries no velocity; its value stays at the zero left by append.
    if (PluginEventRecord* r = append(time, PluginEventType::NoteChoke)) {
        r->note.noteId = noteId;
        r->note.channel = std::int16_t(channel);
        r->note.key = std::int16_t(key);
    }
}

void PluginNoteToMidiConverter::sendMidi(std::int32_t time, std::uint8_t status, std::uint8_t data1,
                                         std::uint8_t data2)
{
    if (PluginEventRecord* r = append(time, PluginEventType::MidiMessage)) {
        r->midi.status = status;
        r->midi.data1 = data1;
        r->midi.data2 = data2;
    }
}

void PluginNoteToMidiConverter::sendNoteExpression(std::int32_t time, std::uint8_t kind, std::int32_t noteId,
                                                   std::uint16_t channel, std::uint16_t key, float value)
{
    if (PluginEventRecord* r = append(time, PluginEventType::NoteExpression)) {
        r->note.noteId = noteId;
        r->note.channel = std::int16_t(channel);
        r->note.key = std::int16_t(key);
        // Unlike a velocity, the expression value is stored as given, without scaling or limits.
        r->note.value = value;
        r->note.expressionKind = kind;
    }
}

void PluginNoteToMidiConverter::sendData(std::int32_t time, const void* data, std::int32_t size)
{
    // The record holds 15 bytes of a message; a longer one cannot go whole.
    if (size < 0 || size > 15) {
        return;
    }
    if (PluginEventRecord* r = append(time, PluginEventType::SysEx)) {
        // An empty message still makes a record, with length 0, and its data pointer is not read.
        if (size > 0) {
            std::memcpy(r->sysex.bytes, data, std::size_t(size));
        }
        r->sysex.length = std::uint8_t(size);
    }
}

// Prefers a source selected for this channel and falls back to the default one. The flag tells the
// caller whether it must still pick out the channel's events itself; when null is returned, the
// flag is left untouched.
const engine::EventBufferBase* PluginNoteToMidiConverter::getInputEvents(std::int32_t channel, bool* filterByChannel)
{
    if (destination != nullptr) {
        for (std::size_t i = 0; i < destination->getSourceCount(); ++i) {
            auto* source = dynamic_cast<SelectableNoteSourceNode*>(destination->getSource(i));
            if (source == nullptr || source->midiChannel != channel) {
                continue;
            }
            // A matching source without a usable note buffer does not end the search; the next one
            // is tried.
            if (const engine::EventBufferBase* events = eventsOf(source->getOutport(0))) {
                *filterByChannel = false;
                return events;
            }
        }
    }
    if (const engine::EventBufferBase* events = eventsOf(defaultSource)) {
        *filterByChannel = true;
        return events;
    }
    return nullptr;
}

bool PluginNoteToMidiConverter::shouldReleaseNotes(std::int32_t channel)
{
    // Channel 3 tests bit 3, mask 8. The range check comes first, as a shift by a negative or too
    // large count is undefined.
    return destination != nullptr && channel >= 0 && channel <= 15 &&
           (destination->channelDirtyMask & (1u << channel)) != 0;
}

void PluginNoteToMidiConverter::endConvert()
{
    if (destination != nullptr) {
        // Clears the release requests of the 16 channels and keeps the higher bits, so
        // shouldReleaseNotes must be asked before this.
        destination->channelDirtyMask &= ~0xFFFFu;
    }
}

} // namespace tmo::core
