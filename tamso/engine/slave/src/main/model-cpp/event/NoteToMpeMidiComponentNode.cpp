/*
 * Turns note events into MIDI messages in the MPE layout, or copies them unchanged while the MPE
 * switch is off. Port 0 brings the notes, port 1 the switch and port 2 the pitch bend range.
 * process reads the switch in each chunk and picks one of the two paths; the converter reaches
 * this node's buffers through getInputEvents and sendMidi.
 */
#include "tmo/event/NoteToMpeMidiComponentNode.h"

#include "base/core/Assertions.h"
#include "base/core/String.h"
#include "engine/core/Context.h"
#include "engine/event/EventBuffer.h"
#include "engine/event/Events.h"

namespace tmo::common_atoms {

NoteToMpeMidiComponentNode::NoteToMpeMidiComponentNode(tmo::core::EngineObject* component) : ComponentNode(component) {}

void NoteToMpeMidiComponentNode::connectInport(engine::uint port, const engine::Outport* outport)
{
    if (port > 2) {
        return;
    }
    inputs[port] = dynamic_cast<const engine::EventOutport*>(outport);
    // Without notes chooseProcessFunc returns an empty function, so process would no longer clear
    // the output. Events of the last chunk would stay in the buffer unless they are removed here.
    if (port == 0 && inputs[0] == nullptr) {
        output.getBuffer()->clear();
    }
    // The choice of routine depends on inputs[0], so it has to be made again after the pointers
    // change.
    updateProcessFunc();
}

uint32_t NoteToMpeMidiComponentNode::getInputPortType(uint32_t index) const
{
    switch (index) {
    case 0: return 12;
    case 1: return 26;
    case 2: return 25;
    default: return DEFAULT_PORT_TYPE;
    }
}

// Expects an index below 3. An unconnected port gives null, which process treats as no events.
const engine::EventBufferBase* NoteToMpeMidiComponentNode::inputEvents(uint32_t index) const noexcept
{
    return inputs[index] != nullptr ? inputs[index]->resolveEvents() : nullptr;
}

engine::ProcessableAndProcessFunc NoteToMpeMidiComponentNode::chooseProcessFunc(engine::ProcessableOptions*)
{
    return inputs[0] != nullptr ? engine::ProcessableAndProcessFunc::of(this, &NoteToMpeMidiComponentNode::process)
                                : engine::ProcessableAndProcessFunc{};
}

void NoteToMpeMidiComponentNode::process(const engine::Context* context)
{
    engine::EventBufferBase* out = output.getBuffer();
    out->clear();
    const engine::EventBufferBase* switches = inputEvents(1);
    // Just the first event of the chunk decides, and a missing or empty switch input means off.
    const bool mpe = switches != nullptr && switches->count > 0 && switches->event<engine::BoolEvent>(0).value;
    if (mpe) {
        if (!converter.mpe) {
            converter.mpe = true;
            converter.initialised = false;
        }
        const engine::EventBufferBase* ranges = inputEvents(2);
        // With no range event the converter keeps the range it had.
        if (ranges != nullptr && ranges->count > 0) {
            const int32_t range = ranges->event<engine::IntEvent>(0).value;
            if (range != converter.pitchBendRange) {
                converter.pitchBendRange = range;
                // Has to be cleared before convert runs, so the new range counts from this chunk
                // on.
                converter.initialised = false;
            }
        }
        converter.convert(*context);
        return;
    }
    const engine::EventBufferBase* notes = inputEvents(0);
    // The element size is checked because the loop reads each element as a NoteEvent.
    if (notes == nullptr || notes->elementSize != sizeof(engine::NoteEvent)) {
        return;
    }
    for (uint32_t i = 0; i < notes->count; ++i) {
        out->append(notes->event<engine::NoteEvent>(i));
    }
}

// ---- Converter ----

void NoteToMpeMidiComponentNode::Converter::sendMidi(int32_t time, uint8_t status, uint8_t data1, uint8_t data2)
{
    engine::NoteEvent event{};
    event.time = engine::frameToTime(time);
    event.type = engine::NoteEvent::midiMessage;
    // Status bytes from 0xF0 up carry no channel in their low four bits, so they are filed under
    // channel 0.
    event.channel = status < 0xF0 ? status & 0x0F : 0;
    // Packs the message into the note id with the status in the lowest byte: 0x90, 60 and 100 give
    // 0x643C90.
    event.noteId = int32_t(uint32_t(status) | uint32_t(data1) << 8 | uint32_t(data2) << 16);
    owner.output.getBuffer()->append(event);
}

void NoteToMpeMidiComponentNode::Converter::sendNoteExpression(int32_t, uint8_t, int32_t, uint16_t, uint16_t, float)
{
    // Expressions leave as channel messages in the MPE layout: never asked.
    base::core::abortWithMessage(base::core::String("Unreachable"), __FILE__, __LINE__);
}

const engine::EventBufferBase* NoteToMpeMidiComponentNode::Converter::getInputEvents(int32_t, bool* filterByChannel)
{
    // One buffer for every channel: each event is read in its own channel's pass.
    *filterByChannel = true;
    const engine::EventBufferBase* notes = owner.inputEvents(0);
    return notes != nullptr && notes->elementSize == sizeof(engine::NoteEvent) ? notes : nullptr;
}

} // namespace tmo::common_atoms
