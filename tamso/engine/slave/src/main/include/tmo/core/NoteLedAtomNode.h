#pragma once

// NoteLedAtomNode: an activity LED for notes. Inport 0 takes notes; it
// publishes 1 while notes sound and 0 otherwise into its atom's shared
// record. Clearing its note state publishes 0.
//
// Made on the "Object Manager" thread; run on the audio thread.

#include <cstdint>

#include "tmo/core/AnalysisAtomNode.h"

namespace engine {
class Outport;
}

namespace tmo::core {

class NoteLedAtomNode : public SharedMemoryAnalysisAtomNode {
public:
    explicit NoteLedAtomNode(EngineObject* atom) : SharedMemoryAnalysisAtomNode(atom) {}

    void connectInport(engine::uint port, const engine::Outport* outport) override
    {
        if (port == 0) {
            input = outport;
        }
    }
    const engine::Outport* getInput() const noexcept { return input; }

    // Published value 0 and no held notes.
    virtual void clearNoteState() { publishedValue = 0; }
    int32_t getPublishedValue() const noexcept { return publishedValue; }

protected:
    const engine::Outport* input = nullptr;
    int32_t publishedValue = 0;
};

} // namespace tmo::core
