#pragma once

// MidiClockSlaveComponentNode: the node of the component that follows an
// external MIDI clock. The root runs its record once per chunk and copies its
// published value into the status block. Built on the "Object Manager"
// thread, run on the audio thread.

#include "tmo/core/ComponentNode.h"

namespace tmo::core {

class MidiClockSlaveComponentNode : public ComponentNode {
public:
    using ComponentNode::ComponentNode;

    // Written by the node on the audio thread, read by the root there.
    double publishedValue = 0;
};

} // namespace tmo::core
