#pragma once

// ComputerKeyboardSourceNode: notes played on the computer keyboard of the
// user interface. Per chunk it appends every event waiting in the computer
// keyboard's ring (filled by the "MIDI Client" thread) to its buffer; the
// document node empties the buffer once the chunk's readers are done. Events
// whose channel or key cannot be a note are dropped (the ring's producer
// reports them).
//
// Built on the "Object Manager" thread; run by the document node on the
// audio thread.

#include "tmo/routing/NoteSourceNode.h"

namespace engine {
struct Context;
}

struct NoteEventRing;

namespace tmo::core {

class ComputerKeyboardSourceNode : public LedNoteSourceNode {
public:
    using LedNoteSourceNode::LedNoteSourceNode;

    engine::ProcessableAndProcessFunc chooseProcessFunc(engine::ProcessableOptions* options) override;
    // Audio thread; allocates nothing.
    void process(const engine::Context* context);
    // The same from a given ring.
    void readRing(NoteEventRing& ring);
};

} // namespace tmo::core
