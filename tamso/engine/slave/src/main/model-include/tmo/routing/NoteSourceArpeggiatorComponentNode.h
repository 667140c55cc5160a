#pragma once

// NoteSourceArpeggiatorComponentNode: the arpeggiator a note source carries.
// What it exposes (`getOutport(0)`) is its input as it is: the node arpeggiates
// nothing yet, which is what a disabled arpeggiator does, so a chain through
// it (a control-script note source) already plays every note it is given.
//
// Made on the "Object Manager" thread; connected on the audio thread.

#include "engine/port/Outport.h"
#include "tmo/component/ComponentNode.h"

namespace tmo::core {

class NoteSourceArpeggiatorComponentNode : public ComponentNode {
public:
    using ComponentNode::ComponentNode;

    engine::Outport* getOutport(engine::uint port) override { return port == 0 ? &exposed : nullptr; }
    // Port 0: the notes to arpeggiate.
    void connectInport(engine::uint port, const engine::Outport* outport) override
    {
        if (port == 0) {
            exposed.setForward(const_cast<engine::Outport*>(outport));
        }
    }
    // Its own messages (the arpeggiator's settings) change nothing yet.
    void processMessage(engine::uint messageId, const engine::Arguments* arguments) override {}

private:
    engine::ProxyEventOutport exposed;
};

} // namespace tmo::core
