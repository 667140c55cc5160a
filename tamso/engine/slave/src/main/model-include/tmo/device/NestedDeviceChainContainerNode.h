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

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "base/core/ThreadPool.h"
#include "engine/port/Outport.h"
#include "tmo/component/ComponentNode.h"
#include "tmo/engine/NodeChildContainer.h"
#include "tmo/device/NestedDeviceChainNode.h"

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

    // The least work (in nanoseconds, the recent peak of a block's items)
    // that makes a helper thread worth waking for a parallel section; 0:
    // every section runs on as many threads as it can. Any thread.
    static void setMinimumWorkPerThread(int64_t nanos) noexcept;
    static int64_t getMinimumWorkPerThread() noexcept;

protected:
    // How a block's items are spread over the threads of a parallel section:
    // a thread claims a run of consecutive items at a time, a few runs per
    // thread, so that claiming costs little next to small items while a
    // helper that wakes late still finds work. Any split gives the same
    // result: each item runs once and writes only its own outputs. Each run
    // also notes how long its items took, on its own thread.
    class ItemChunks {
    public:
        static constexpr uint32_t CHUNKS_PER_THREAD = 4;
        static constexpr uint32_t MAX_THREADS = 128;

        ItemChunks() : nanos(MAX_THREADS * CHUNKS_PER_THREAD, 0) {}
        // Splits `items` for `threads` (2 .. MAX_THREADS) threads; returns the
        // number of chunks (at most CHUNKS_PER_THREAD per thread).
        uint32_t plan(uint32_t items, uint32_t threads) noexcept;
        uint32_t begin(uint32_t chunk) const noexcept { return chunk * size; }
        uint32_t end(uint32_t chunk) const noexcept { return std::min(items, (chunk + 1) * size); }
        void setNanos(uint32_t chunk, int64_t value) noexcept { nanos[chunk] = value; }
        // The time the items of the planned chunks took together.
        int64_t totalNanos() const noexcept;

    private:
        uint32_t items = 0;
        uint32_t size = 1;
        uint32_t count = 0;
        std::vector<int64_t> nanos;
    };

    // Runs item `chunk`'s items of the current section through RunOne.
    // Audio thread and pool workers.
    template <class Node, void (Node::*RunOne)(uint32_t)>
    void runChunk(uint32_t chunk)
    {
        Node* node = static_cast<Node*>(this);
        const int64_t start = nowNanos();
        for (uint32_t item = chunks.begin(chunk), end = chunks.end(chunk); item < end; ++item) {
            (node->*RunOne)(item);
        }
        chunks.setNanos(chunk, nowNanos() - start);
    }

    // The task that runs the chunks of a section.
    template <class Node, void (Node::*RunOne)(uint32_t)>
    using ChunkTask = base::core::ThreadPool::ParallelFor<Node, &Node::template runChunk<Node, RunOne>>;

    // Runs a block's items 0..count-1 through `runOne`: split into chunks for
    // `task` (a ChunkTask of the same RunOne) on the engine's audio pool when
    // `sectionThreads` gives two or more threads, otherwise each on the
    // calling thread in order. Either way it notes how long the items took.
    template <class Task, class Node>
    void runItems(Task& task, uint32_t count, Node* node, void (Node::*runOne)(uint32_t))
    {
        const uint32_t threads = sectionThreads(count);
        if (threads >= 2) {
            task.execute(*audioPool(), chunks.plan(count, threads));
            noteWork(chunks.totalNanos());
            return;
        }
        const int64_t start = nowNanos();
        for (uint32_t item = 0; item < count; ++item) {
            (node->*runOne)(item);
        }
        noteWork(nowNanos() - start);
    }
    // The threads a section of `count` items runs on: at most the audio
    // pool's workers (none without a pool of two or more), and no more than
    // the recent work of a block keeps busy for the minimum work per thread,
    // so that light items are not slowed down by waking helpers. Until a
    // block's work is known, one.
    uint32_t sectionThreads(uint32_t count) const noexcept;
    static int64_t nowNanos() noexcept;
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
    ItemChunks chunks;

private:
    // Keeps the recent peak of a block's item time: a heavy block counts for
    // a while, so that one light block does not drop the helpers at once.
    void noteWork(int64_t nanos) noexcept { recentWork = std::max(nanos, recentWork - recentWork / 8); }

    Traits containerTraits;
    // -1 until a block has run its items.
    int64_t recentWork = -1;
};

} // namespace tmo::core
