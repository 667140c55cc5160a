/*
 * Combines the note events of its connected sources into one output buffer per block. It tracks
 * which notes are sounding so that a disconnect can be followed by releases for them.
 * disconnectSource only raises a flag, and process writes the releases ahead of the new events. A
 * small number of sources is merged by time, while a larger number is appended and then sorted.
 */
#include "tmo/routing/NoteDestinationNode.h"

#include <algorithm>
#include <cstring>

#include "engine/core/PrefetchPlan.h"
#include "engine/event/EventBuffer.h"
#include "engine/port/PortType.h"
#include "tmo/routing/NoteSourceNode.h"

namespace tmo::core {

NoteDestinationNode::NoteDestinationNode(EngineObject* destination)
    : DestinationIoBusNode(destination), output(engine::port_type::kNoteEvents, INITIAL_EVENT_CAPACITY)
{
}

// process casts each source to NoteSourceNode without checking, so nothing else may be accepted
// here.
bool NoteDestinationNode::acceptsSource(EngineObjectNode* node) const
{
    return dynamic_cast<NoteSourceNode*>(node) != nullptr;
}

engine::ProcessableAndProcessFunc NoteDestinationNode::chooseProcessFunc(engine::ProcessableOptions* options)
{
    return engine::ProcessableAndProcessFunc::of(this, &NoteDestinationNode::process);
}

// The releases are written later by process. While two or more sources remain the flag stays set,
// and it is used once fewer than two are left.
void NoteDestinationNode::disconnectSource(uint32_t index)
{
    flush = true;
}

namespace {

// Drops the event when out has no slot to give. Copying the smaller of the two element sizes keeps
// the copy inside both elements.
void append(engine::EventBufferBase& out, const engine::EventBufferBase& from, uint32_t index)
{
    if (std::byte* slot = out.append()) {
        std::memcpy(slot, from.at(index), std::min(out.elementSize, from.elementSize));
    }
}

} // namespace

// Adds the state that process uses on top of what the base class lists.
void NoteDestinationNode::addToPrefetchPlan(engine::PrefetchPlan& plan) const noexcept
{
    DestinationIoBusNode::addToPrefetchPlan(plan);
    plan.add(&noteState);
    plan.add(&flush);
    plan.addOutport(&output);
}

void NoteDestinationNode::process(const engine::Context* context)
{
    engine::EventBufferBase& out = *output.getBuffer();
    out.clear();
    bool sort = false;
    if (sources.size() < 2) {
        if (flush && noteState.hasActiveNotes()) {
            // Releases come first in the buffer and may carry later times than the new events, so
            // a sort is needed only if some were written. Clearing the state keeps them from being
            // released twice.
            sort = noteState.appendReleases(out) > 0;
            noteState.clear();
        }
        flush = false;
    } else {
        sort = true;
    }
    // The limit also sizes the two arrays below. Above it there are at least two sources, so sort
    // is already true and puts the appended events in order.
    if (sources.size() <= MERGE_LIMIT) {
        // Every source's buffer is in time order, so a merge of the sources
        // (ties to the earlier source) gives the stable order of their
        // concatenation without sorting it.
        const engine::EventBufferBase* lists[MERGE_LIMIT];
        // Index of the next unread event in each list. Sources without notes take no slot.
        uint32_t positions[MERGE_LIMIT];
        uint32_t count = 0;
        for (EngineObjectNode* node : sources) {
            const engine::EventBufferBase* notes = static_cast<NoteSourceNode*>(node)->resolveNotes();
            if (notes != nullptr && notes->count > 0) {
                lists[count] = notes;
                positions[count++] = 0;
            }
        }
        for (;;) {
            int32_t best = -1;
            for (uint32_t s = 0; s < count; ++s) {
                // The strict comparison lets the earlier list win a tie. Times 0, 10 and 5, 10
                // come out as 0, 5, then the 10 of the first list, then the 10 of the second.
                if (positions[s] < lists[s]->count &&
                    (best < 0 || lists[s]->timeAt(positions[s]) < lists[best]->timeAt(positions[uint32_t(best)]))) {
                    best = int32_t(s);
                }
            }
            if (best < 0) {
                break;
            }
            append(out, *lists[best], positions[best]++);
        }
    } else {
        for (EngineObjectNode* node : sources) {
            const engine::EventBufferBase* notes = static_cast<NoteSourceNode*>(node)->resolveNotes();
            for (uint32_t i = 0; notes != nullptr && i < notes->count; ++i) {
                append(out, *notes, i);
            }
        }
    }
    // Runs on the complete output, releases included, so the state matches what the reader has
    // been sent.
    noteState.trackAll(out);
    if (sort) {
        engine::sortNotesByTime(out);
    }
}

} // namespace tmo::core
