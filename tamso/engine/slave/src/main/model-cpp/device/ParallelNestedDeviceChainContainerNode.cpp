/*
 * Feeds one stream of notes to several nested chains, runs those without dependencies as items of
 * a task and the others one by one, and sums the audio. Each block clears the note inputs used
 * last time, copies the new notes, lists the independent chains, runs that list and then mixes in
 * chain order. The mixing relies on runItems() having finished its items on return. notesRouted
 * and chainHasNotes are indexed like the chains, so the chain callbacks have to keep them in step.
 */
#include "tmo/device/ParallelNestedDeviceChainContainerNode.h"

#include <algorithm>

#include "engine/core/Context.h"
#include "engine/core/Engine.h"
#include "engine/event/EventBuffer.h"
#include "engine/vector/AudioBuffer.h"

namespace tmo::core {


ParallelNestedDeviceChainContainerNode::ParallelNestedDeviceChainContainerNode(EngineObject* container,
                                                                               bool handlePdcSeparately)
    : MultiNestedDeviceChainContainerNode(container, handlePdcSeparately, Traits{})
{
    reserveForChains();
}

ParallelNestedDeviceChainContainerNode::~ParallelNestedDeviceChainContainerNode()
{
    // The task is a member, so helpers must have left it before it is destroyed.
    task.waitForHelpers();
}

engine::ProcessableAndProcessFunc ParallelNestedDeviceChainContainerNode::chooseProcessFunc(
    engine::ProcessableOptions*)
{
    return engine::ProcessableAndProcessFunc::of(this, &ParallelNestedDeviceChainContainerNode::processParallelChains);
}

void ParallelNestedDeviceChainContainerNode::reserveForChains()
{
    // Room for at least eight chains. parallelList is filled during processing, and the reserve
    // keeps push_back from allocating there.
    const std::size_t wanted = std::max<std::size_t>(chains.size(), 8);
    notesRouted.reserve(wanted);
    chainHasNotes.reserve(wanted);
    parallelList.reserve(wanted);
}

void ParallelNestedDeviceChainContainerNode::onChainAdded(std::size_t index)
{
    reserveForChains();
    // A new chain's note input is emptied at the next block.
    notesRouted.insert(notesRouted.begin() + std::ptrdiff_t(index), uint8_t{1});
    // A plain resize is enough, as the values are written anew in each block; notesRouted carries
    // over between blocks and needs its entry at the right index.
    chainHasNotes.resize(chains.size());
}

void ParallelNestedDeviceChainContainerNode::onChainRemoved(std::size_t index)
{
    if (index < notesRouted.size()) {
        notesRouted.erase(notesRouted.begin() + std::ptrdiff_t(index));
    }
    chainHasNotes.resize(chains.size());
}

void ParallelNestedDeviceChainContainerNode::onChainsCleared()
{
    notesRouted.clear();
    chainHasNotes.clear();
    parallelList.clear();
}

void ParallelNestedDeviceChainContainerNode::distributeNotes()
{
    const engine::EventBufferBase* events =
        notesInput != nullptr ? static_cast<const engine::EventOutport*>(notesInput)->resolveEvents() : nullptr;
    if (events == nullptr) {
        return;
    }
    for (uint32_t e = 0; e < events->count; ++e) {
        const auto& event = events->event<engine::NoteEvent>(e);
        for (std::size_t i = 0; i < chains.size(); ++i) {
            NestedDeviceChainNode* chain = chains.get(i);
            // Set even if the chain takes no copy: this flag says that notes came in, while
            // notesRouted marks an input that the next block has to clear.
            chainHasNotes[i] = 1;
            // A chain without a note input of its own takes no copy.
            if (chain->receiveNote(event)) {
                notesRouted[i] = 1;
            }
        }
    }
}

void ParallelNestedDeviceChainContainerNode::runChain(NestedDeviceChainNode& chain) const
{
    if (chain.processFunc.isEmpty()) {
        // The flag tells the mixing loop whether this chain has fresh output.
        chain.processedThisBlock = false;
        return;
    }
    chain.processFunc.call(blockContext);
    chain.processedThisBlock = true;
}

void ParallelNestedDeviceChainContainerNode::processChainFromThread(uint32_t item)
{
    runChain(*chains.get(std::size_t(parallelList[item])));
}

void ParallelNestedDeviceChainContainerNode::processParallelChains(const engine::Context* context)
{
    engine::AudioBuffer& sum = *output->getBuffer();
    sum.setSilent();
    if (chains.empty()) {
        return;
    }
    // Work items receive just an index, so runChain() takes the context from this member, which
    // must be set before runItems().
    blockContext = context;
    const std::size_t count = chains.size();
    for (std::size_t i = 0; i < count; ++i) {
        if (notesRouted[i] != 0) {
            if (engine::EventBufferBase* input = chains.get(i)->noteInputBuffer()) {
                input->clear();
            }
            notesRouted[i] = 0;
        }
        chainHasNotes[i] = 0;
    }
    // Has to follow the loop above, which would otherwise wipe the notes and flags just set.
    distributeNotes();

    const bool audible = audioInputAudible(context->chunkLength);
    parallelList.clear();
    for (std::size_t i = 0; i < count; ++i) {
        NestedDeviceChainNode* chain = chains.get(i);
        if (!chain->isChannelActive()) {
            continue;
        }
        chain->setInputActivity(audible, chainHasNotes[i] != 0);
        chain->processedThisBlock = false;
        if (!chain->hasDependencies()) {
            // Holds chain indices, not item numbers. Of chains 0 to 3, with 1 dependent and 2
            // inactive, the list is {0, 3}, so item 1 means chain 3.
            parallelList.push_back(int32_t(i));
        }
    }

    runItems(task, uint32_t(parallelList.size()), this, &ParallelNestedDeviceChainContainerNode::processChainFromThread);

    bool processed = false;
    for (std::size_t i = 0; i < count; ++i) {
        NestedDeviceChainNode* chain = chains.get(i);
        if (!chain->isChannelActive()) {
            continue;
        }
        if (chain->hasDependencies()) {
            // Dependent chains run on this thread, after the independent ones and after dependent
            // chains of lower index.
            runChain(*chain);
        }
        if (chain->processedThisBlock) {
            // Added up here rather than in the work items, so that just one thread writes to the
            // sum.
            addChainOutput(*chain, context->chunkLength);
            processed = true;
        }
    }
    keepsParentAwake = processed;
    blockContext = nullptr;
}

} // namespace tmo::core
