#pragma once

// NoteObserverAtomNode: watches notes (inport 0) and publishes which keys
// sound into its atom's shared record, for the user interface's keyboards.
//
// Made on the "Object Manager" thread; run on the audio thread.

#include "tmo/core/AnalysisAtomNode.h"

namespace engine {
class Outport;
}

namespace tmo::core {

class NoteObserverAtomNode : public SharedMemoryAnalysisAtomNode {
public:
    explicit NoteObserverAtomNode(EngineObject* atom) : SharedMemoryAnalysisAtomNode(atom) {}

    void connectInport(engine::uint port, const engine::Outport* outport) override
    {
        if (port == 0) {
            input = outport;
        }
    }
    const engine::Outport* getInput() const noexcept { return input; }

    // Forgets every observed note.
    virtual void clearObservedState() {}

protected:
    const engine::Outport* input = nullptr;
};

} // namespace tmo::core
