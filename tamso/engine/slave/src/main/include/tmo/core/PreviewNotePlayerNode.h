#pragma once

// PreviewNotePlayerNode: plays the notes the user auditions on a track (a
// clicked key, a previewed note); its outport 0 carries them into the track's
// device input.
//
// Made on the "Object Manager" thread; run on the audio thread.

#include "engine/port/Outport.h"
#include "tmo/core/ComponentNode.h"

namespace tmo::core {

class PreviewNotePlayerNode : public ComponentNode {
public:
    // Throws engine::BadAllocation.
    explicit PreviewNotePlayerNode(EngineObject* player)
        : ComponentNode(player), output(engine::port_type::kNoteEvents, 64)
    {
    }

    engine::Outport* getOutport(engine::uint port) override { return port == 0 ? &output : nullptr; }

protected:
    engine::EventOutport output;
};

} // namespace tmo::core
