#pragma once

// MidiClockMasterComponentNode: a MIDI clock sender's node (root child kind 7).
// Built on the "Object Manager" thread by its engine object; owned and run by
// the project's root node on the audio thread. It processes nothing yet: its
// record stays empty, so the root's call costs one test.

#include "tmo/core/ComponentNode.h"

namespace tmo::core {

class MidiClockMasterComponentNode : public ComponentNode {
public:
    using ComponentNode::ComponentNode;
};

} // namespace tmo::core
