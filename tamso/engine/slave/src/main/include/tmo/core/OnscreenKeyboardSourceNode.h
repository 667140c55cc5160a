#pragma once

// OnscreenKeyboardSourceNode: notes played on the on-screen keyboard.
// Built on the "Object Manager" thread; run by the root on the audio thread.

#include "tmo/core/NoteSourceNode.h"

namespace tmo::core {

class OnscreenKeyboardSourceNode : public BufferedNoteSourceNode {
public:
    using BufferedNoteSourceNode::BufferedNoteSourceNode;
};

} // namespace tmo::core
