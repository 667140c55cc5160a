/*
 * Runs the MIDI parameter children and merges the notes they generate with the notes from the
 * input. Generated notes are collected, sorted and put into a ring queue, because some may lie
 * beyond the current block. Each block copies the input through, adds the queued notes that are
 * due, sorts the output and shifts the rest back by the block length. Edits to the children only
 * set childrenChanged; the next process call rebuilds runList from it.
 */
#include "tmo/track/MidiParameterContainerNode.h"

#include <algorithm>

#include "engine/core/Context.h"
#include "engine/event/EventBuffer.h"
#include "engine/event/NoteState.h"
#include "engine/port/PortType.h"
#include "tmo/control/MidiParameterAtomNode.h"

namespace tmo::core {

namespace {

// Wrapping with a mask works only if QUEUE_SLOTS is a power of two: with 8 slots the mask is 7,
// and index 7 + 1 wraps to 0.
constexpr int32_t QUEUE_MASK = MidiParameterContainerNode::QUEUE_SLOTS - 1;

} // namespace

MidiParameterContainerNode::MidiParameterContainerNode(EngineObject* container)
    : ComponentNode(container),
      collection(engine::port_type::kNoteEvents, BUFFER_CAPACITY),
      output(engine::port_type::kNoteEvents, BUFFER_CAPACITY),
      // Left uninitialised: a slot is read only after the block wrote it, and
      // clearing 768 KB here made every track hold it resident even when it
      // has no MIDI parameters at all.
      queue(new engine::NoteEvent[QUEUE_SLOTS])
{
    parameters.reserve(8);
    runList.reserve(8);
}

MidiParameterContainerNode::~MidiParameterContainerNode() = default;

void MidiParameterContainerNode::connectInport(engine::uint port, const engine::Outport* outport)
{
    if (port == 0) {
        input = outport;
    }
}

void MidiParameterContainerNode::addChildNode(uint32_t kind, EngineObjectNode* child, std::size_t index)
{
    if (kind != PARAMETERS_KIND || child == nullptr) {
        return;
    }
    if (auto* parameter = dynamic_cast<MidiParameterAtomNode*>(child)) {
        parameter->setContainerNode(this);
    }
    // An index past the end appends: with 3 parameters, index 10 becomes 3.
    parameters.insert(parameters.begin() + std::ptrdiff_t(std::min(index, parameters.size())), child);
    child->updateProcessFunc();
    child->setParent(this);
    child->updateProcessFunc();
    if (active && !child->active) {
        child->activate();
    } else if (!active && child->active) {
        child->deactivate();
    }
    childrenChanged = true;
}

void MidiParameterContainerNode::removeChildNode(uint32_t kind, EngineObjectNode* child, std::size_t index)
{
    if (kind != PARAMETERS_KIND) {
        return;
    }
    // The child is found by pointer and the index is ignored; an unknown child changes nothing.
    const auto found = std::find(parameters.begin(), parameters.end(), child);
    if (found == parameters.end()) {
        return;
    }
    if (child->active) {
        child->deactivate();
    }
    parameters.erase(found);
    childrenChanged = true;
}

void MidiParameterContainerNode::clearChildNodes(uint32_t kind)
{
    if (kind != PARAMETERS_KIND) {
        return;
    }
    for (EngineObjectNode* child : parameters) {
        if (child->active) {
            child->deactivate();
        }
    }
    parameters.clear();
    childrenChanged = true;
}

void MidiParameterContainerNode::activate()
{
    active = true;
    for (EngineObjectNode* child : parameters) {
        if (!child->active) {
            child->activate();
        }
    }
}

void MidiParameterContainerNode::deactivate()
{
    active = false;
    for (EngineObjectNode* child : parameters) {
        if (child->active) {
            child->deactivate();
        }
    }
}

engine::ProcessableAndProcessFunc MidiParameterContainerNode::chooseProcessFunc(engine::ProcessableOptions* options)
{
    return engine::ProcessableAndProcessFunc::of(this, &MidiParameterContainerNode::process);
}

void MidiParameterContainerNode::process(const engine::Context* context)
{
    const int32_t frames = int32_t(context->chunkLength);
    engine::EventBufferBase& generated = *collection.getBuffer();
    generated.clear();
    // The list holds copies of the process functions, so it must be rebuilt after an edit before
    // any entry is called. Children with an empty function are left out.
    if (childrenChanged) {
        childrenChanged = false;
        runList.clear();
        for (EngineObjectNode* child : parameters) {
            if (!child->processFunc.isEmpty()) {
                runList.push_back(child->processFunc);
            }
        }
    }
    for (const engine::ProcessableAndProcessFunc& record : runList) {
        record.call(context);
    }
    engine::sortNotesByTime(generated);
    for (uint32_t i = 0; i < generated.count; ++i) {
        // One slot stays unused, since equal indices already mean an empty queue.
        if (((writeIndex + 1) & QUEUE_MASK) == readIndex) {
            // Full: the newest event is the one dropped.
            dropped.fetch_add(1, std::memory_order_relaxed);
            continue;
        }
        queue[writeIndex] = generated.event<engine::NoteEvent>(i);
        writeIndex = (writeIndex + 1) & QUEUE_MASK;
    }

    engine::EventBufferBase& out = *output.getBuffer();
    out.clear();
    if (input != nullptr) {
        if (const auto* notes = static_cast<const engine::EventBufferBase*>(input->resolveBuffer())) {
            for (uint32_t i = 0; i < notes->count; ++i) {
                out.append(notes->event<engine::NoteEvent>(i));
            }
        }
    }
    while (readIndex != writeIndex) {
        engine::NoteEvent& event = queue[readIndex];
        // The low eight bits are a fraction of a frame, so time 2600 is frame 10.
        const int32_t frame = event.time >> 8;
        if (frame >= frames) {
            break;
        }
        // An event queued behind a later one waits for it, and its time may be negative by then;
        // it is played at frame 0. The fraction is dropped too.
        event.time = engine::frameToTime(std::max(frame, 0));
        out.append(event);
        readIndex = (readIndex + 1) & QUEUE_MASK;
    }
    engine::sortNotesByTime(out);
    // Times are relative to the block start. With 512 frames, a note at frame 700 stays queued,
    // becomes 188 and is due in the next block.
    for (int32_t i = readIndex; i != writeIndex; i = (i + 1) & QUEUE_MASK) {
        queue[i].time -= engine::frameToTime(frames);
    }
}

} // namespace tmo::core
