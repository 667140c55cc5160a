#pragma once

// OnscreenKeyboardSourceNode: notes played on the on-screen keyboard of the
// user interface. Per chunk it takes at most 128 entries of the on-screen
// keyboard's ring (the rest wait for the next chunk) and turns them into note
// events on channel 0: note-ons (kind 0), note-offs (kind 1) and the
// expressions pitch (2), timbre (5) and pressure (6), ramped over 20 ms and
// applied at once to a note that starts at the same time; other kinds are
// ignored, and so are keys outside 0..127.
//
// Built on the "Object Manager" thread; run by the document node on the
// audio thread.

#include "engine/event/MidiToNoteConverter.h"
#include "tmo/routing/NoteSourceNode.h"

namespace engine {
struct Context;
}

struct NoteEventRing;

namespace tmo::core {

class OnscreenKeyboardSourceNode : public LedNoteSourceNode {
public:
    static constexpr uint32_t MAX_ENTRIES_PER_CHUNK = 128;

    using LedNoteSourceNode::LedNoteSourceNode;

    engine::ProcessableAndProcessFunc chooseProcessFunc(engine::ProcessableOptions* options) override;
    // Audio thread; allocates nothing.
    void process(const engine::Context* context);
    // The same from a given ring.
    void readRing(NoteEventRing& ring, const engine::Context* context);

private:
    engine::MidiToNoteConverter converter;
};

} // namespace tmo::core
