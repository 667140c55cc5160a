#pragma once

// SelectableAudioSourceNode: an audio signal a track or device offers to
// routing (a track's pre-fader, post-fader and delayed post-fader signals).
// Its outport 0 forwards to the outport its owner points it at, so readers
// read the owner's buffer in place; without one it is silent.
//
// Made on the "Object Manager" thread; pointed and read on the audio thread.

#include "engine/port/Outport.h"
#include "tmo/core/ComponentNode.h"

namespace tmo::core {

class SelectableAudioSourceNode : public ComponentNode {
public:
    explicit SelectableAudioSourceNode(EngineObject* source) : ComponentNode(source)
    {
        output.setForward(engine::AudioOutport::getZeroOutport(2));
    }

    // `outport` null: silence.
    void setSourceOutport(engine::Outport* outport) noexcept
    {
        output.setForward(outport != nullptr ? outport : engine::AudioOutport::getZeroOutport(2));
    }
    engine::Outport* getOutport(engine::uint port) override { return port == 0 ? &output : nullptr; }

protected:
    engine::ProxyAudioOutport output;
};

} // namespace tmo::core
