#pragma once

// ParallelNestedDeviceChainContainerNode: layers and parallel racks. Per
// block it copies the incoming notes into each chain whose channel filter
// passes them (the chain's own note input), tells every chain whether its
// inputs carry anything, runs the chains that depend on nothing at the same
// time on the engine's "audio" pool (the audio thread takes items too), then
// the dependent ones in order on the audio thread, and sums every chain's
// output in chain order: the result does not depend on the worker count.
//
// Threads: messages, child edits and the block on the audio thread; during
// the parallel section each independent chain runs on exactly one thread
// and writes only its own outputs: whether anything ran is read from the
// chains afterwards, so the threads share no written line but the task's
// counters. Nothing allocates in the block; the per-chain sets grow with
// the chain list.

#include <cstdint>
#include <vector>

#include "base/core/Semaphore.h"
#include "base/core/ThreadPool.h"
#include "tmo/device/NestedDeviceChainContainerNode.h"

namespace tmo::core {

class ParallelNestedDeviceChainContainerNode : public MultiNestedDeviceChainContainerNode {
public:
    ParallelNestedDeviceChainContainerNode(EngineObject* container, bool handlePdcSeparately);
    // Waits for helpers of the last run still leaving.
    ~ParallelNestedDeviceChainContainerNode() override;

    engine::ProcessableAndProcessFunc chooseProcessFunc(engine::ProcessableOptions* options) override;

    // The block. Audio thread.
    void processParallelChains(const engine::Context* context);
    // The task body for one collected chain. Audio thread and pool workers.
    void processChainFromThread(uint32_t item);

    // Notes were written into chain i's note input in the last block.
    bool isNotesRouted(std::size_t chain) const noexcept { return chain < notesRouted.size() && notesRouted[chain] != 0; }
    // Chains of the last block's parallel section.
    std::size_t getParallelCount() const noexcept { return parallelList.size(); }

protected:
    void onChainAdded(std::size_t index) override;
    void onChainRemoved(std::size_t index) override;
    void onChainsCleared() override;

private:
    using ChainTask =
        ChunkTask<ParallelNestedDeviceChainContainerNode, &ParallelNestedDeviceChainContainerNode::processChainFromThread>;

    void distributeNotes();
    void runChain(NestedDeviceChainNode& chain) const;
    void reserveForChains();

    // One byte per chain, sized with the chain list (any number of chains).
    std::vector<uint8_t> notesRouted;
    std::vector<uint8_t> chainHasNotes;
    std::vector<int32_t> parallelList;
    const engine::Context* blockContext = nullptr;
    base::core::Semaphore completion{0};
    // On lines of its own: its counters change with every claim, while the
    // fields above are read by every thread of the section.
    alignas(64) ChainTask task{this, &completion};
};

} // namespace tmo::core
