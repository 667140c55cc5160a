#pragma once

// NoteDestinationNode: where notes routed to a track arrive (the track's
// note destination and its controller note destination). Its outport 0
// carries the notes of the block.
//
// Made on the "Object Manager" thread; filled and read on the audio thread.

#include "engine/port/Outport.h"
#include "tmo/core/ComponentNode.h"

namespace tmo::core {

class NoteDestinationNode : public ComponentNode {
public:
    // Throws engine::BadAllocation.
    explicit NoteDestinationNode(EngineObject* destination)
        : ComponentNode(destination), output(engine::port_type::kNoteEvents, 64)
    {
    }

    engine::Outport* getOutport(engine::uint port) override { return port == 0 ? &output : nullptr; }

protected:
    engine::EventOutport output;
};

} // namespace tmo::core
