#pragma once

// TriggerLedAtomNode: an activity LED for plain events. Each chunk with
// events lights it until 100 ms after the last one; the record's int32 is
// written only when the LED goes on (1) or off (0). The remaining lit time
// survives deactivation, which writes 0.
//
// Made on the "Object Manager" thread; run on the audio thread.

#include "tmo/analysis/AnalysisAtomNode.h"

namespace tmo::core {

class TriggerLedAtomNode : public SharedMemoryAnalysisAtomNode {
public:
    static constexpr uint32_t INPUT_PORT_TYPE = 8; // plain events

    explicit TriggerLedAtomNode(EngineObject* atom) : SharedMemoryAnalysisAtomNode(atom) {}

    // Inport 0; the process function is chosen anew.
    void connectInport(engine::uint port, const engine::Outport* outport) override;
    // One input of plain events, so that a device's graph wires it.
    uint32_t getInputPortCount() const override { return 1; }
    uint32_t getInputPortType(uint32_t index) const override
    {
        return index == 0 ? INPUT_PORT_TYPE : DEFAULT_PORT_TYPE;
    }
    void deactivate() override;

    // Samples the LED stays lit from the end of the last chunk.
    float getLitSamples() const noexcept { return litSamples; }

protected:
    engine::ProcessableAndProcessFunc chooseReadoutProcessFunc(engine::ProcessableOptions* options) override;

private:
    void process(const engine::Context* context);

    const engine::Outport* input = nullptr;
    float litSamples = 0.0f;
};

} // namespace tmo::core
