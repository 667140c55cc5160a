#pragma once

// OmniNoteSourceNode: the project's omni note input: per chunk its buffer becomes the time-ordered merge of every gathered note input.
// Built on the "Object Manager" thread; run by the root on the audio thread.

#include "tmo/core/NoteSourceNode.h"

namespace tmo::core {

class OmniNoteSourceNode : public BufferedNoteSourceNode {
public:
    using BufferedNoteSourceNode::BufferedNoteSourceNode;
};

} // namespace tmo::core
