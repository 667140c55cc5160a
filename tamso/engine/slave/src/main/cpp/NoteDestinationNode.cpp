/*
 * Merges the notes of all connected sources into one output buffer per block and tracks the notes
 * that went out. After a disconnect, the next block releases the notes still held, provided fewer
 * than two sources remain.
 */
#include "tmo/core/NoteDestinationNode.h"

#include <algorithm>
#include <cstring>

#include "engine/event/EventBuffer.h"
#include "engine/port/PortType.h"
#include "tmo/core/NoteSourceNode.h"

namespace tmo::core {

NoteDestinationNode::NoteDestinationNode(EngineObject* destination)
    : DestinationIoBusNode(destination), output(engine::port_type::kNoteEvents, INITIAL_EVENT_CAPACITY)
{
}

bool NoteDestinationNode::acceptsSource(EngineObjectNode* node) const
{
    return dynamic_cast<NoteSourceNode*>(node) != nullptr;
}

engine::ProcessableAndProcessFunc NoteDestinationNode::chooseProcessFunc(engine::ProcessableOptions* options)
{
    return engine::ProcessableAndProcessFunc::of(this, &NoteDestinationNode::process);
}

void NoteDestinationNode::disconnectSource(uint32_t index)
{
    flush = true;
}

void NoteDestinationNode::process(const engine::Context* context)
{
    engine::EventBufferBase& out = *output.getBuffer();
    out.clear();
    // Sources are appended one after another and releases come in front, so both cases need
    // sorting; a lone source keeps its order.
    bool sort = false;
    if (sources.size() < 2) {
        if (flush && !noteState.isEmpty()) {
            sort = noteState.appendReleases(out) > 0;
            noteState.reset();
        }
        flush = false;
    } else {
        sort = true;
    }
    for (EngineObjectNode* node : sources) {
        const engine::EventBufferBase* notes = static_cast<NoteSourceNode*>(node)->resolveNotes();
        if (notes == nullptr) {
            continue;
        }
        for (uint32_t i = 0; i < notes->count; ++i) {
            if (std::byte* slot = out.append()) {
                // Copies the smaller element size, so neither slot is overrun if the buffers
                // differ.
                std::memcpy(slot, notes->at(i), std::min(out.elementSize, notes->elementSize));
            }
        }
    }
    // Tracks the merged result, releases included, so the state matches what listeners received.
    noteState.trackAll(out);
    if (sort) {
        engine::sortNotesByTime(out);
    }
}

} // namespace tmo::core
