#pragma once

// SelectableNoteSourceNode: notes a track or device offers to routing (a
// track's post-FX notes, with and without delay). Its outport 0 forwards to
// the outport its owner points it at; without one it carries no notes.
//
// Made on the "Object Manager" thread; pointed and read on the audio thread.

#include "engine/port/Outport.h"
#include "tmo/core/ComponentNode.h"

namespace tmo::core {

class SelectableNoteSourceNode : public ComponentNode {
public:
    explicit SelectableNoteSourceNode(EngineObject* source) : ComponentNode(source)
    {
        output.setForward(engine::EventOutport::getEmptyNoteOutport());
    }

    void setSourceOutport(engine::Outport* outport) noexcept
    {
        output.setForward(outport != nullptr ? outport : engine::EventOutport::getEmptyNoteOutport());
    }
    engine::Outport* getOutport(engine::uint port) override { return port == 0 ? &output : nullptr; }

protected:
    engine::ProxyEventOutport output;
};

} // namespace tmo::core
