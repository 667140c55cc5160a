#include <algorithm>
#include <climits>

#include "engine/core/Context.h"
#include "engine/event/EventBuffer.h"
#include "engine/event/NoteState.h"
#include "midiserver/MidiProvider.h"
#include "tmo/routing/ComputerKeyboardSourceNode.h"
#include "tmo/routing/OnscreenKeyboardSourceNode.h"

namespace tmo::core {

engine::ProcessableAndProcessFunc ComputerKeyboardSourceNode::chooseProcessFunc(engine::ProcessableOptions* options)
{
    return engine::ProcessableAndProcessFunc::of(this, &ComputerKeyboardSourceNode::process);
}

void ComputerKeyboardSourceNode::process(const engine::Context* context)
{
    readRing(computerKeyboardNoteRing);
    runLed(context);
}

void ComputerKeyboardSourceNode::readRing(NoteEventRing& ring)
{
    engine::EventBufferBase& events = getEventBuffer();
    uint64_t read = ring.read.load(std::memory_order_relaxed);
    const uint64_t write = ring.write.load(std::memory_order_acquire);
    while (read != write) {
        const engine::NoteEvent event = ring.entries[read & (NoteEventRing::capacity - 1)];
        ++read;
        if (engine::isNoteInRange(event)) {
            events.append(event);
        }
    }
    ring.read.store(read, std::memory_order_release);
}

engine::ProcessableAndProcessFunc OnscreenKeyboardSourceNode::chooseProcessFunc(engine::ProcessableOptions* options)
{
    return engine::ProcessableAndProcessFunc::of(this, &OnscreenKeyboardSourceNode::process);
}

void OnscreenKeyboardSourceNode::process(const engine::Context* context)
{
    readRing(onscreenKeyboardNoteRing, context);
    runLed(context);
}

void OnscreenKeyboardSourceNode::readRing(NoteEventRing& ring, const engine::Context* context)
{
    engine::EventBufferBase& events = getEventBuffer();
    events.clear();
    converter.output = &events;
    converter.rampFrames = int32_t(context->sampleRate * 0.02);
    uint64_t read = ring.read.load(std::memory_order_relaxed);
    const uint64_t write = ring.write.load(std::memory_order_acquire);
    const uint64_t end = read + std::min<uint64_t>(write - read, MAX_ENTRIES_PER_CHUNK);
    int32_t lastKey = -1;
    int32_t lastTime = INT_MIN;
    for (; read != end; ++read) {
        const engine::NoteEvent& entry = ring.entries[read & (NoteEventRing::capacity - 1)];
        if (entry.key < 0 || entry.key > 127) {
            continue;
        }
        engine::NoteEvent event{};
        event.time = entry.time;
        event.key = entry.key;
        event.velocity = entry.velocity;
        switch (entry.type) {
        case engine::NoteEvent::noteOn:
            event.type = engine::NoteEvent::noteOn;
            event.stack = 256;
            event.noteId = -1;
            events.append(event);
            lastKey = entry.key;
            lastTime = entry.time;
            break;
        case engine::NoteEvent::noteOff:
            event.type = engine::NoteEvent::noteOff;
            events.append(event);
            break;
        case engine::NoteEvent::pitchExpression:
        case engine::NoteEvent::timbreExpression:
        case engine::NoteEvent::pressureExpression:
            converter.queueNoteExpression(entry.time, entry.type, 0, entry.key, entry.velocity,
                                          entry.key == lastKey && entry.time == lastTime);
            break;
        default:
            break;
        }
    }
    ring.read.store(read, std::memory_order_release);
    converter.endBlock(context);
}

} // namespace tmo::core
