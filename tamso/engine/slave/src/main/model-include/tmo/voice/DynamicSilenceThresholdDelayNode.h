#pragma once

// DynamicSilenceThresholdDelayNode: keeps its root generic module awake
// while its audio input (inport 1) is above -96 dB, and for 1.1 times the
// delay (inport 0, seconds, the first sample of its buffer) after it has
// fallen below; a delay of 0 or less keeps the last answer. The node is its
// own processor and runs only while both inputs are connected.
//
// Threads: built on the model thread; blocks on the audio thread.

#include <cstdint>
#include <limits>

#include "tmo/component/ComponentNode.h"

namespace tmo::common_atoms {

class DynamicSilenceThresholdDelayNode final : public core::ComponentNode {
public:
    static constexpr double THRESHOLD = 1.5848931924611134e-05; // -96 dB
    static constexpr double HOLD_FACTOR = 1.1;

    explicit DynamicSilenceThresholdDelayNode(core::EngineObject* component);

    engine::Outport* getOutport(engine::uint port) override { return nullptr; }
    void connectInport(engine::uint port, const engine::Outport* outport) override;
    engine::ProcessableAndProcessFunc chooseProcessFunc(engine::ProcessableOptions* options) override;
    uint32_t getInputPortCount() const override { return 2; }
    uint32_t getInputPortType(uint32_t index) const override;
    void process(const engine::Context* context);

    bool sounding = true;
    double lastDelay = 10000.0;
    int64_t holdSamples = std::numeric_limits<int64_t>::max();
    int64_t silentSamples = 0;

private:
    const engine::Outport* audioIn = nullptr;
    const engine::Outport* delayIn = nullptr;
};

} // namespace tmo::common_atoms
