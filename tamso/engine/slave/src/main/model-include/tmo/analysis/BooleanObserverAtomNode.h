#pragma once

// BooleanObserverAtomNode: shows a switch signal. Inport 0 takes bool
// discrete-parameter events; each chunk that has events writes the value at
// the block start (the first event) into the record's one byte. Without an
// input the record keeps what it showed; deactivation writes 0.
//
// Made on the "Object Manager" thread; run on the audio thread.

#include "engine/port/PortType.h"
#include "tmo/analysis/AnalysisAtomNode.h"

namespace tmo::core {

class BooleanObserverAtomNode : public SharedMemoryAnalysisAtomNode {
public:
    static constexpr uint32_t INPUT_PORT_TYPE = engine::port_type::kBoolValues;

    explicit BooleanObserverAtomNode(EngineObject* atom) : SharedMemoryAnalysisAtomNode(atom) {}

    // Inport 0; the process function is chosen anew.
    void connectInport(engine::uint port, const engine::Outport* outport) override;
    // One input of bool discrete-parameter events, so that a device's graph wires it.
    uint32_t getInputPortCount() const override { return 1; }
    uint32_t getInputPortType(uint32_t index) const override
    {
        return index == 0 ? INPUT_PORT_TYPE : DEFAULT_PORT_TYPE;
    }
    void deactivate() override;

protected:
    engine::ProcessableAndProcessFunc chooseReadoutProcessFunc(engine::ProcessableOptions* options) override;

private:
    void process(const engine::Context* context);

    const engine::Outport* input = nullptr;
};

} // namespace tmo::core
