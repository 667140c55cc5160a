#pragma once

// ComputerKeyboardSourceNode: notes played on the computer keyboard; the root empties its buffer after each chunk.
// Built on the "Object Manager" thread; run by the root on the audio thread.

#include "tmo/core/NoteSourceNode.h"

namespace tmo::core {

class ComputerKeyboardSourceNode : public BufferedNoteSourceNode {
public:
    using BufferedNoteSourceNode::BufferedNoteSourceNode;
};

} // namespace tmo::core
