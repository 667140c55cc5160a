#pragma once

// OmniNoteSourceNode: the project's omni note input: per chunk its buffer
// becomes the time-ordered merge of every gathered note input, then its LED
// runs.
// Built on the "Object Manager" thread; run by the root on the audio thread.

#include "tmo/routing/NoteSourceNode.h"

namespace tmo::core {

class OmniNoteSourceNode : public LedNoteSourceNode {
public:
    using LedNoteSourceNode::LedNoteSourceNode;
};

} // namespace tmo::core
