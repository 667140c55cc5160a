#pragma once

// OnscreenKeyboardSourceNode: notes played on the on-screen keyboard.
// Built on the "Object Manager" thread; run by the root on the audio thread.

#include "tmo/core/NoteSourceNode.h"

namespace tmo::core {

class OnscreenKeyboardSourceNode : public NoteSourceNode {
public:
    using NoteSourceNode::NoteSourceNode;
};

} // namespace tmo::core
