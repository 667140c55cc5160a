#pragma once

// IntObserverAtomNode: shows an integer signal in its record's int32. From a
// discrete-parameter input (whose block starts with the value carried over)
// it shows the value at the block start, from a plain event input the last
// event of the block, 0 when the block has none; written every chunk.
// Without an input, and when deactivated, the record shows 0.
//
// Made on the "Object Manager" thread; run on the audio thread.

#include "tmo/analysis/AnalysisAtomNode.h"

namespace tmo::core {

class IntObserverAtomNode : public SharedMemoryAnalysisAtomNode {
public:
    static constexpr uint32_t INPUT_PORT_TYPE = 13; // int events

    explicit IntObserverAtomNode(EngineObject* atom) : SharedMemoryAnalysisAtomNode(atom) {}

    // Inport 0, told apart by the outport's class; chosen anew.
    void connectInport(engine::uint port, const engine::Outport* outport) override;
    // One input of int events (a discrete-parameter source connects as
    // well), so that a device's graph wires it.
    uint32_t getInputPortCount() const override { return 1; }
    uint32_t getInputPortType(uint32_t index) const override
    {
        return index == 0 ? INPUT_PORT_TYPE : DEFAULT_PORT_TYPE;
    }
    void deactivate() override;

protected:
    engine::ProcessableAndProcessFunc chooseReadoutProcessFunc(engine::ProcessableOptions* options) override;

private:
    void processDiscrete(const engine::Context* context);
    void processEvents(const engine::Context* context);
    void show(int32_t value) const;

    const engine::Outport* discreteInput = nullptr;
    const engine::Outport* eventInput = nullptr;
};

} // namespace tmo::core
