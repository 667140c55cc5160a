#pragma once

// NoteLedAtomNode: an activity LED for notes. Inport 0 takes notes; the node
// tracks which keys are held per channel and writes 1 into its record's int32
// while any is, else 0, every chunk. Events outside the MIDI ranges are
// ignored. Without an input, and when deactivated or cleared, the held keys
// are forgotten (deactivation and clearing also write 0).
//
// Made on the "Object Manager" thread; run on the audio thread.

#include <cstdint>

#include "engine/event/NoteState.h"
#include "engine/port/PortType.h"
#include "tmo/analysis/AnalysisAtomNode.h"

namespace engine {
class Outport;
}

namespace tmo::core {

class NoteLedAtomNode : public SharedMemoryAnalysisAtomNode {
public:
    static constexpr uint32_t INPUT_PORT_TYPE = engine::port_type::kNoteEvents;

    explicit NoteLedAtomNode(EngineObject* atom) : SharedMemoryAnalysisAtomNode(atom) {}

    // Inport 0; the process function is chosen anew.
    void connectInport(engine::uint port, const engine::Outport* outport) override;
    // One input of notes, so that a device's graph wires it.
    uint32_t getInputPortCount() const override { return 1; }
    uint32_t getInputPortType(uint32_t index) const override
    {
        return index == 0 ? INPUT_PORT_TYPE : DEFAULT_PORT_TYPE;
    }
    const engine::Outport* getInput() const noexcept { return input; }
    void deactivate() override;

    // No held notes; 0 published.
    void clearNoteState();
    // What the LED last published (0 or 1).
    int32_t getPublishedValue() const noexcept { return publishedValue; }

protected:
    engine::ProcessableAndProcessFunc chooseReadoutProcessFunc(engine::ProcessableOptions* options) override;

private:
    void process(const engine::Context* context);
    void publish(int32_t value);

    const engine::Outport* input = nullptr;
    engine::NoteState notes;
    int32_t publishedValue = 0;
};

} // namespace tmo::core
