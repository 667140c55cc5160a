#pragma once

// The nodes of containers of nested chains (layers, parallel racks,
// selectors, drum pads): NestedDeviceChainContainerNode answers the ports
// every container has; MultiNestedDeviceChainContainerNode keeps the chains
// (children of kind 0, in list order), wires the container's inputs into
// them as its class says, follows activation and owns the stereo output.
//
//   inports: 0 audio, 1 notes          outport: 0 audio (the sum)
//
// Made and built on the "Object Manager" thread; child edits, messages and
// the block on the audio thread.

#include <cstddef>
#include <cstdint>
#include <memory>

#include "base/core/ThreadPool.h"
#include "engine/port/Outport.h"
#include "tmo/core/ComponentNode.h"
#include "tmo/core/NodeChildContainer.h"
#include "tmo/core/NestedDeviceChainNode.h"

namespace tmo::core {

class NestedDeviceChainContainerNode : public ComponentNode {
public:
    NestedDeviceChainContainerNode(EngineObject* container, bool handlePdcSeparately)
        : ComponentNode(container), handlePdcSeparately(handlePdcSeparately)
    {
    }

    uint32_t getInputPortCount() const override { return 2; }
    uint32_t getOutputPortCount() const override { return handlePdcSeparately ? 4 : 2; }
    uint32_t getInputPortType(uint32_t index) const override;
    uint32_t getOutputPortType(uint32_t index) const override;

protected:
    bool handlePdcSeparately;
};

class MultiNestedDeviceChainContainerNode : public NestedDeviceChainContainerNode {
public:
    static constexpr uint32_t CHAIN_KIND = 0;

    // What a container class does with its chains (constant per class).
    struct Traits {
        bool chainsFollowActivation = true;
        bool wireAudio = true;
        bool wireNotes = true;
    };

    MultiNestedDeviceChainContainerNode(EngineObject* container, bool handlePdcSeparately, Traits traits);
    // The chains it still holds go with it.
    ~MultiNestedDeviceChainContainerNode() override;

    engine::Outport* getOutport(engine::uint port) override;
    void connectInport(engine::uint port, const engine::Outport* outport) override;
    // The model's chains (their nodes made on demand) and a new output.
    void build() override;
    void activate() override;
    void deactivate() override;
    void refreshSettingsNode() override;
    // Kind 0 only; any other is fatal ("Unknown child type").
    void addChildNode(uint32_t kind, EngineObjectNode* child, std::size_t index) override;
    void removeChildNode(uint32_t kind, EngineObjectNode* child, std::size_t index) override;
    void clearChildNodes(uint32_t kind) override;
    void forgetPart(EngineObjectNode* part) override;

    std::size_t getChainCount() const noexcept { return chains.size(); }
    NestedDeviceChainNode* getChain(std::size_t index) const noexcept { return chains.get(index); }
    engine::AudioOutport* getOutput() const noexcept { return output.get(); }
    const Traits& getContainerTraits() const noexcept { return containerTraits; }

protected:
    // Runs a block's items 0..count-1 of `task`: two or more on the engine's
    // audio pool when there is one, otherwise each on the calling thread in
    // order through `runOne`.
    template <class Task, class Node>
    static void runItems(Task& task, uint32_t count, Node* node, void (Node::*runOne)(uint32_t))
    {
        if (base::core::ThreadPool* pool = count >= 2 ? audioPool() : nullptr) {
            task.execute(*pool, count);
            return;
        }
        for (uint32_t item = 0; item < count; ++item) {
            (node->*runOne)(item);
        }
    }
    // The engine's audio pool, or null.
    static base::core::ThreadPool* audioPool() noexcept;

    virtual bool forwardsInputsOnConnect() const { return true; }
    virtual void onChainAdded(std::size_t index) {}
    virtual void onChainRemoved(std::size_t index) {}
    virtual void onChainsCleared() {}
    // 0: the audio input; 1: the notes input; others null.
    virtual const engine::Outport* getChainInput(uint32_t kind) const;

    // Adds a chain's audio (the end of its proxy's forward chain) into the output.
    void addChainOutput(const NestedDeviceChainNode& chain, uint32_t frames) noexcept;
    // Whether the audio input holds a sample above 2^-23 in magnitude.
    bool audioInputAudible(uint32_t frames) const noexcept;

    SharedNodeChildContainer<NestedDeviceChainNode> chains;
    const engine::Outport* notesInput = nullptr;
    const engine::Outport* audioInput = nullptr;
    std::unique_ptr<engine::AudioOutport> output;

private:
    Traits containerTraits;
};

} // namespace tmo::core
