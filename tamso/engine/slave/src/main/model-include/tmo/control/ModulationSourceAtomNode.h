#pragma once

// The modulation source atom on the audio side: the source end of a device's
// modulation mappings. It computes nothing per block. Each voice's processor
// forwards whatever feeds its inport 0, and for a polyphonic source the node
// offers one more signal, the average of its active voices, made on demand
// at most once per chunk however many mappings read it.
//
// Children: kind 0 the mappings that read this source (they belong to the
// source's list), kind 1 the mappings that use it as their auxiliary
// (scaling) source (they belong to another source and only point here).
// Adding a mapping links it to this node; the links are what the mappings
// read (DeviceModulationMappingNode). A mapping removed from kind 0 keeps
// reading this source until it gets another; the node keeps it in a list of
// its own, so that either end going unlinks the other.
//
// Made on the "Object Manager" thread; child edits and readings on the audio
// thread (all readers of one source run on the same audio thread).

#include <cstddef>
#include <cstdint>

#include "engine/port/Outport.h"
#include "tmo/component/AtomNode.h"
#include "tmo/engine/NodeChildContainer.h"
#include "tmo/component/PortsOnlyProcessor.h"

namespace engine {
struct Context;
}

namespace tmo::core {

class DeviceModulationMappingNode;

// One voice of a modulation source: its outport 0 is what feeds its inport 0
// (the shared silent outport while nothing does), never a copy.
class ModulationSourceAtomProcessor final : public PortsOnlyProcessor {
public:
    using PortsOnlyProcessor::PortsOnlyProcessor;

    engine::Outport* getOutport(engine::uint index) override;
    void inportConnected(engine::uint index) override;
    void inportDisconnected(engine::uint index) override;
    // Computes nothing: no process function.
    engine::ProcessableAndProcessFunc chooseProcessFunc(engine::ProcessableOptions*) override { return {}; }

private:
    engine::Outport* source = nullptr;
};

class ModulationSourceAtomNode : public AbstractAtomNode {
public:
    static constexpr uint32_t MAPPING_KIND = 0;
    static constexpr uint32_t AUXILIARY_MAPPING_KIND = 1;
    static constexpr uint32_t VOICE_MIX_FRAMES = 1024;

    // Throws engine::BadAllocation.
    explicit ModulationSourceAtomNode(EngineObject* atom);
    ~ModulationSourceAtomNode() override;

    // Several voices: the voice mix (brought up to date by readers that
    // know the block, `updateVoiceMix`); one voice: its processor's outport.
    engine::Outport* getOutport(engine::uint port) override;
    engine::ProcessableAndProcessFunc chooseProcessFunc(engine::ProcessableOptions*) override { return {}; }
    void addChildNode(uint32_t kind, EngineObjectNode* child, std::size_t index) override;
    void removeChildNode(uint32_t kind, EngineObjectNode* child, std::size_t index) override;
    void clearChildNodes(uint32_t kind) override;

    // Whether the source has one output per voice.
    bool hasPerVoiceOutputs() const noexcept { return processors.size() > 1; }
    // Makes the average of the active voices for the chunk of `context`,
    // unless it was made for that chunk already. Audio thread; real-time.
    void updateVoiceMix(const engine::Context* context);
    engine::AudioOutport& getVoiceMixOutport() noexcept { return voiceMix; }

    // `mapping` is going: no list of this node names it any more. Audio
    // thread (its delete record), or the model thread outside a graph.
    void forgetMapping(DeviceModulationMappingNode* mapping) noexcept;

    const NodeChildContainerBase& getMappings() const noexcept { return mappings; }
    const NodeChildContainerBase& getAuxiliaryMappings() const noexcept { return auxiliaryMappings; }

private:
    engine::AudioOutport voiceMix;
    int64_t mixedFor = -1;
    // Both lists name nodes that belong to their mappings' engine objects.
    SharedNodeChildContainer<DeviceModulationMappingNode> mappings;
    SharedNodeChildContainer<DeviceModulationMappingNode> auxiliaryMappings;
    // Removed from kind 0 and still reading this source.
    SharedNodeChildContainer<DeviceModulationMappingNode> unlistedMappings;
};

} // namespace tmo::core
