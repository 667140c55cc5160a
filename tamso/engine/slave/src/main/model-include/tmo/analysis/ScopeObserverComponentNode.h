#pragma once

// ScopeObserverComponentNode: a rolling history of one signal as min/max
// pairs, one pair per window of N = rate / 180 samples (5.56 ms; the window
// is fixed when the node is made). Record (8,196 bytes): int32 index of the
// next slot to be written (0-1023), then 1,024 pairs (float32 min, max). The
// pair is written before the index; the closing sample of a window seeds the
// next one.
//
// The node embeds its shared-memory helper's node (message 0 arrives from it
// as message 0): looking wakes the device around it (`keepsParentAwake`,
// `forwardToParent`), also when its settings arrive anew while it looks.
// Made on the "Object Manager" thread; run on the audio thread.

#include <cstdint>

#include "tmo/component/ComponentNode.h"
#include "tmo/analysis/EngineAnalysisHelperNode.h"

namespace tmo::core {

class ScopeObserverComponentNode : public ComponentNode {
public:
    static constexpr uint32_t SLOTS = 1024;
    static constexpr uint32_t INPUT_PORT_TYPE = 0; // mono audio

    // `sampleRate`: the engine's rate now (the window needs at least one sample).
    ScopeObserverComponentNode(EngineObject* component, EngineObject* helperObject, double sampleRate);
    ~ScopeObserverComponentNode() override;

    // The signal, for any index; chosen anew.
    void connectInport(engine::uint port, const engine::Outport* outport) override;
    // One mono signal, so that a device's graph wires it.
    uint32_t getInputPortCount() const override { return 1; }
    uint32_t getInputPortType(uint32_t index) const override
    {
        return index == 0 ? INPUT_PORT_TYPE : DEFAULT_PORT_TYPE;
    }
    // 0 (bool): looking or not; the settings node (as for every component),
    // after which a looking observer runs and wakes its device again.
    void processMessage(engine::uint messageId, const engine::Arguments* arguments) override;
    engine::ProcessableAndProcessFunc chooseProcessFunc(engine::ProcessableOptions* options) override;

    EngineSharedMemoryHelperNode* getHelperNode() noexcept { return &helper; }
    uint32_t getWindowLength() const noexcept { return window; }

private:
    void process(const engine::Context* context);
    void wake();

    EngineSharedMemoryHelperNode helper;
    EngineObject* helperObject;
    const engine::Outport* input = nullptr;
    uint32_t window;
    uint32_t count = 0;
    uint32_t slot = 0;
    float lo;
    float hi;
};

} // namespace tmo::core
