#pragma once

// MidiParameterContainerNode: a track's MIDI parameters (controllers, pitch
// bend and the like as automatable parameters). It passes the track's notes
// from inport 0 to outport 0 and adds the events its parameter nodes
// generate, delayed like the track's input.
//
// Made on the "Object Manager" thread; run on the audio thread.

#include <cstdint>

#include "engine/port/Outport.h"
#include "tmo/core/ComponentNode.h"

namespace tmo::core {

class MidiParameterContainerNode : public ComponentNode {
public:
    explicit MidiParameterContainerNode(EngineObject* container) : ComponentNode(container)
    {
        output.setForward(engine::EventOutport::getEmptyNoteOutport());
    }

    // Inport 0: the track's notes.
    void connectInport(engine::uint port, const engine::Outport* outport) override
    {
        if (port == 0) {
            output.setForward(outport != nullptr ? const_cast<engine::Outport*>(outport)
                                                 : engine::EventOutport::getEmptyNoteOutport());
        }
    }
    engine::Outport* getOutport(engine::uint port) override { return port == 0 ? &output : nullptr; }

    // The buffer its MIDI parameter nodes append their events to in its block
    // (raw MIDI messages as note events of kind 7); none while the container
    // has no event outport of its own.
    virtual engine::EventBufferBase* getParameterEvents() noexcept { return nullptr; }

    // Samples the generated events are delayed by.
    void setDelay(int32_t samples) noexcept { delay = samples; }
    int32_t getDelay() const noexcept { return delay; }

protected:
    engine::ProxyEventOutport output;
    int32_t delay = 0;
};

} // namespace tmo::core
