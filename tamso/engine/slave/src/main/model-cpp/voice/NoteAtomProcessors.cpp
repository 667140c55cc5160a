/*
 * Turns gates and control values into notes, filters notes by range and turns note starts into
 * plain trigger events. Control inputs are read once per block, from their last event or first
 * sample, before the block's events are walked, so one set of values serves the whole block. The
 * generator carries its held key, and the filter its bounds, from block to block. Once the
 * generator and the trigger have their output buffer they clear it before looking at their event
 * input, so a block without input leaves it empty.
 */
#include "tmo/voice/NoteAtomProcessors.h"

#include <algorithm>

#include "engine/core/Context.h"
#include "engine/event/EventBuffer.h"
#include "engine/event/Events.h"
#include "engine/vector/AudioBuffer.h"

namespace tmo::common_atoms {

namespace {

// Stack info of a note that is index 0 of a stack of one.
constexpr int32_t SINGLE_STACK = 256;

// Two port classes can carry events, so both are tried. A null inport, or one of another class
// such as audio, gives null, because the casts fail for it.
const engine::EventBufferBase* eventsOf(const engine::Inport* inport)
{
    if (const auto* plain = dynamic_cast<const engine::EventInport*>(inport)) {
        return plain->getEvents();
    }
    if (const auto* value = dynamic_cast<const engine::DiscreteParameterInport*>(inport)) {
        return value->getEvents();
    }
    return nullptr;
}

// The value of the last event of an int-event inport; false without one.
bool lastInt(const engine::Inport* inport, int32_t& value)
{
    // The value is written only when there is an event, so a caller can pass in its current
    // setting and keep it through a block without events.
    const engine::EventBufferBase* events = eventsOf(inport);
    if (events == nullptr || events->count == 0) {
        return false;
    }
    value = events->event<engine::IntEvent>(events->count - 1u).value;
    return true;
}

} // namespace

// ---- note generator ----

NoteGeneratorAtomProcessor::NoteGeneratorAtomProcessor(const engine::PortLayout* layout,
                                                       const engine::ProcessorCreationArgument* argument)
    : DynamicPortsAtomProcessor(layout)
{
    configurePorts(layout, argument);
}

engine::ProcessableAndProcessFunc NoteGeneratorAtomProcessor::chooseProcessFunc(engine::ProcessableOptions*)
{
    return engine::ProcessableAndProcessFunc::of(this, &NoteGeneratorAtomProcessor::process);
}

void NoteGeneratorAtomProcessor::process(const engine::Context*)
{
    auto* outport = outports.empty() ? nullptr : dynamic_cast<engine::EventOutport*>(outports[0]);
    if (outport == nullptr || inports.size() < 3) {
        return;
    }
    engine::EventBufferBase& out = *outport->getBuffer();
    out.clear();
    int32_t key = 0;
    const bool hasKey = lastInt(inports[1], key);
    // Keeps the key within 0 to 127, so that it can't be taken for the -1 that marks no held key:
    // 130 becomes 2, and -1 becomes 127.
    key &= 0x7F;
    float velocity = 0.0f;
    if (const auto* audio = dynamic_cast<const engine::AudioInport*>(inports[2])) {
        if (const engine::AudioBuffer* buffer = audio->isConnected() ? audio->getBuffer() : nullptr) {
            velocity = buffer->samples()[0];
        }
    }
    const engine::EventBufferBase* gate = eventsOf(inports[0]);
    if (gate == nullptr) {
        return;
    }
    for (uint32_t i = 0; i < gate->count; ++i) {
        const auto& g = gate->event<engine::BoolEvent>(i);
        // One note at a time: a gate that opens while a key is held adds nothing. The note-off
        // later uses heldKey, so it matches its note-on even if the key input has moved since.
        if (g.value && heldKey == -1) {
            if (!hasKey) {
                // heldKey stays -1 here, so the closing gate sends no note-off for a note that
                // wasn't started.
                continue;
            }
            engine::NoteEvent on{};
            on.time = g.time;
            on.type = engine::NoteEvent::noteOn;
            on.key = key;
            on.velocity = velocity;
            on.stack = SINGLE_STACK;
            on.noteId = -1;
            out.append(on);
            heldKey = key;
        } else if (!g.value && heldKey != -1) {
            engine::NoteEvent off{};
            off.time = g.time;
            off.type = engine::NoteEvent::noteOff;
            off.key = heldKey;
            off.velocity = 0.5f;
            out.append(off);
            heldKey = -1;
        }
    }
}

// ---- note range filter ----

NoteRangeFilterAtomProcessor::NoteRangeFilterAtomProcessor(const engine::PortLayout* layout,
                                                           const engine::ProcessorCreationArgument* argument)
    : NoteFilterProcessor(layout, argument)
{
}

engine::ProcessableAndProcessFunc NoteRangeFilterAtomProcessor::chooseProcessFunc(engine::ProcessableOptions*)
{
    return engine::ProcessableAndProcessFunc::of(this, &NoteRangeFilterAtomProcessor::process);
}

void NoteRangeFilterAtomProcessor::process(const engine::Context* context)
{
    int32_t* bounds[] = {&keyLow, &keyHigh, &velocityLow, &velocityHigh};
    for (uint32_t i = 0; i < 4 && i + 1 < inports.size(); ++i) {
        // A port without events leaves its bound as it was. With three inports just keyLow and
        // keyHigh are read.
        lastInt(inports[i + 1], *bounds[i]);
    }
    int32_t invert = 0;
    if (inports.size() > 5 && lastInt(inports[5], invert)) {
        invertRange = invert != 0;
    }
    if (inports.empty() || outports.empty()) {
        return;
    }
    // Comes last so that the bounds and invertRange are up to date before the notes are
    // dispatched.
    dispatchInputEvents(context);
}

// ---- note trigger ----

NoteTriggerAtomProcessor::NoteTriggerAtomProcessor(const engine::PortLayout*, const engine::ProcessorCreationArgument*)
    : output(8, CAPACITY)
{
    setPorts({&input}, {&output});
}

engine::ProcessableAndProcessFunc NoteTriggerAtomProcessor::chooseProcessFunc(engine::ProcessableOptions*)
{
    return engine::ProcessableAndProcessFunc::of(this, &NoteTriggerAtomProcessor::process);
}

void NoteTriggerAtomProcessor::process(const engine::Context*)
{
    engine::EventBufferBase& out = *output.getBuffer();
    out.clear();
    const engine::EventBufferBase* in = input.getEvents();
    if (in == nullptr) {
        return;
    }
    for (uint32_t i = 0; i < in->count; ++i) {
        const auto& e = in->event<engine::NoteEvent>(i);
        if (e.type == engine::NoteEvent::noteOn) {
            // The trigger takes over the time of the note-on. Other event types leave nothing in
            // the output.
            out.append(engine::Event{e.time, 0});
        }
    }
}

} // namespace tmo::common_atoms
