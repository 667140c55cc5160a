#pragma once

// DecimalValueAtomNode: the node of a decimal value atom (a parameter). Its
// output (outport 0) is its current value as a constant mono buffer. A value the user
// sets by hand arrives as timed events in a slot of the root's float
// user-input list (`queueUserValue` takes the slot on the chunk's first
// event); the root then applies the slot and, at the chunk's end, has the
// node forget it. Built on the "Object Manager" thread; everything else on
// the audio thread, without allocating once the slot exists.

#include <cstdint>

#include "engine/event/EventBuffer.h"
#include "engine/port/Outport.h"
#include "tmo/core/ValueAtomNode.h"
#include "tmo/core/ValueAtomUserInput.h"

namespace engine {
class AudioBuffer;
}

namespace tmo::core {

class TamsoDocumentNode;

class DecimalValueAtomNode : public ValueAtomNode {
public:
    // Throws engine::BadAllocation.
    DecimalValueAtomNode(EngineObject* atom, double value);
    ~DecimalValueAtomNode() override;

    engine::Outport* getOutport(engine::uint port) override { return port == 0 ? &output : nullptr; }

    // Audio thread. Appends a user value at `frame` of the chunk, taking a
    // slot of `root` for the first one of the chunk.
    void queueUserValue(TamsoDocumentNode& root, float value, int32_t frame);

    // Applies every event of the slot whose value differs from the current
    // one; the last one stands.
    void flushControllerInput() override;
    void dropControllerBuffer() override;

    float getValue() const noexcept { return value; }
    // Also sets the output.
    void setValue(float newValue) noexcept;
    const engine::AudioBuffer& getOutputBuffer() const noexcept { return *output.getBuffer(); }
    // The values applied from user input so far (a diagnostic for tests).
    uint32_t getAppliedUserValueCount() const noexcept { return appliedUserValues; }

private:
    engine::EventBufferBase* userInput = nullptr; // the slot's buffer, this chunk only
    float value;
    uint32_t appliedUserValues = 0;
    engine::AudioOutport output;
};

} // namespace tmo::core
