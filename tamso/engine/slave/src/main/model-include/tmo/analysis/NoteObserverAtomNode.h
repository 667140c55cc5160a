#pragma once

// NoteObserverAtomNode: shows the notes passing a note port, per key, in a
// 2,080-byte record (little-endian):
//   0 held keys (2 x uint64, bit k of word k / 64), 16 ended keys (same),
//   32 velocity of the last note-on per key, 544 / 1056 / 1568 the last
//   expression of kind 2 / 5 / 6 per key (128 x float32 each).
// Notes are shown when they are heard: the document's total processing delay
// less the atom's delay relative to the input after they pass the inport
// (at once when that is zero or less). Events wait in a ring of 4,096 that is
// part of the node; more outstanding events overwrite the oldest. Events
// whose key or channel lies outside the MIDI ranges are ignored.
//
// Without an input the node has no process function and the record shows no
// held or ended keys. The ring persists across deactivation.
//
// Made on the "Object Manager" thread; run on the audio thread.

#include <bitset>
#include <cstdint>

#include "engine/event/Events.h"
#include "engine/port/PortType.h"
#include "tmo/analysis/AnalysisAtomNode.h"

namespace engine {
class Outport;
}

namespace tmo::core {

class NoteObserverAtomNode : public SharedMemoryAnalysisAtomNode {
public:
    static constexpr uint32_t INPUT_PORT_TYPE = engine::port_type::kNoteEvents;
    static constexpr uint32_t RECORD_BYTES = 2080;
    static constexpr uint32_t RING_SIZE = 4096;

    explicit NoteObserverAtomNode(EngineObject* atom) : SharedMemoryAnalysisAtomNode(atom) {}

    // Inport 0; the process function is chosen anew.
    void connectInport(engine::uint port, const engine::Outport* outport) override;
    // One input of notes, so that a device's graph wires it.
    uint32_t getInputPortCount() const override { return 1; }
    uint32_t getInputPortType(uint32_t index) const override
    {
        return index == 0 ? INPUT_PORT_TYPE : DEFAULT_PORT_TYPE;
    }
    const engine::Outport* getInput() const noexcept { return input; }
    // Inactive; the node's own held keys are forgotten.
    void deactivate() override;
    // Forgets every observed note (the node's own held keys).
    void clearObservedState() { held.reset(); }

protected:
    engine::ProcessableAndProcessFunc chooseReadoutProcessFunc(engine::ProcessableOptions* options) override;

private:
    void process(const engine::Context* context);
    void apply(const engine::NoteEvent& event);
    void clearRecordKeys();

    const engine::Outport* input = nullptr;
    std::bitset<128> held;
    engine::NoteEvent ring[RING_SIZE];
    uint32_t readIndex = 0;
    uint32_t writeIndex = 0;
};

} // namespace tmo::core
