#pragma once

// SendModuleNode: one send of a mixer module, feeding part of the channel to
// an effect track. A child (kind 0) of its mixer module node, which connects
// its inports: 0 the channel input, 1 the post-fader signal, 2 the mute
// button's state, 3 and 4 the one-block-delayed pre-fader and post-fader
// signals; and tells it whether the channel carries signal.
//
// Made on the "Object Manager" thread; run on the audio thread.

#include "engine/port/Outport.h"
#include "tmo/core/ComponentNode.h"

namespace tmo::core {

class SendModuleNode : public ComponentNode {
public:
    static constexpr engine::uint INPORT_COUNT = 5;

    explicit SendModuleNode(EngineObject* send) : ComponentNode(send) {}

    void connectInport(engine::uint port, const engine::Outport* outport) override
    {
        if (port < INPORT_COUNT) {
            inputs[port] = outport;
        }
    }
    const engine::Outport* getInput(engine::uint port) const noexcept
    {
        return port < INPORT_COUNT ? inputs[port] : nullptr;
    }

    // The send's parameter work follows whether the channel carries signal.
    virtual void setSignalPresent(bool value) { signalPresent = value; }
    bool isSignalPresent() const noexcept { return signalPresent; }

protected:
    const engine::Outport* inputs[INPORT_COUNT] = {};
    bool signalPresent = false;
};

} // namespace tmo::core
