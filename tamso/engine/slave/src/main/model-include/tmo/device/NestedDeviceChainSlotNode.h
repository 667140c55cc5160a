#pragma once

// NestedDeviceChainSlotNode: holds at most one nested chain (message 0
// hands it a new one) and forwards the chain's outputs; with
// "handle_pdc_separately" it also reports, per block, whether the chain has
// devices (outport 2, bool events) and its latency (outport 3, int events):
// the chain's compensation delay plus the delays of its enabled, active
// devices.
//
//   inports: 0 audio, 1 notes
//   outports: 0 audio, 1 notes, 2 chain present, 3 chain latency
//
// Threads: built on the "Object Manager" thread; messages and the block on
// the audio thread.

#include <cstdint>

#include "engine/port/Outport.h"
#include "tmo/device/NestedDeviceChainContainerNode.h"

namespace tmo::core {

class NestedDeviceChainSlotNode : public NestedDeviceChainContainerNode {
public:
    static constexpr uint32_t CHAIN_MESSAGE = 0; // the chain's node (sender pointer), null to empty

    NestedDeviceChainSlotNode(EngineObject* slot, bool handlePdcSeparately);
    ~NestedDeviceChainSlotNode() override;

    engine::Outport* getOutport(engine::uint port) override;
    void connectInport(engine::uint port, const engine::Outport* outport) override;
    // Without a chain both reports hold 0; with one, as a block would.
    void build() override;
    void processMessage(engine::uint messageId, const engine::Arguments* arguments) override;
    void activate() override;
    void deactivate() override;
    engine::ProcessableAndProcessFunc chooseProcessFunc(engine::ProcessableOptions* options) override;
    void refreshSettingsNode() override;
    void forgetPart(EngineObjectNode* part) override;

    // Model thread, before the build: the chain the slot starts with.
    void holdChainUntilBuild(NestedDeviceChainNode* node) noexcept { chain = node; }
    NestedDeviceChainNode* getChain() const noexcept { return chain; }
    // The chain's compensation delay plus its enabled, active devices' delays.
    int32_t latencySum() const noexcept;

    void processSlot(const engine::Context* context);

private:
    void takeChain(NestedDeviceChainNode* node);
    void report();

    NestedDeviceChainNode* chain = nullptr;
    const engine::Outport* outerAudio = nullptr;
    const engine::Outport* outerNotes = nullptr;
    engine::ProxyAudioOutport audioProxy;
    engine::ProxyEventOutport notesProxy;
    engine::DiscreteParameterOutport present{26, 4};
    engine::DiscreteParameterOutport latency{25, 4};
};

} // namespace tmo::core
