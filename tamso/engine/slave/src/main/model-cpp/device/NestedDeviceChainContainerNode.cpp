/*
 * Holds a container's row of nested chain nodes, keeps their inputs and activation in step with
 * the container, and provides the one stereo output their audio is added to. The build makes a
 * node for each chain of the model and puts it in through addChildNode, and the onChain hooks
 * report each change of the row together with its index. Connected inputs are remembered as well
 * as forwarded, so a chain that joins later can still be wired to them. The remaining helpers cut
 * the row into chunks and work out from recentWork how many pool threads a section is worth.
 */
#include "tmo/device/NestedDeviceChainContainerNode.h"

#include <atomic>
#include <chrono>

#include "base/core/Assertions.h"
#include "engine/core/Context.h"
#include "engine/core/Engine.h"
#include "engine/vector/AudioBuffer.h"
#include "tmo/engine/HeldParts.h"
#include "tmo/core/MultiNestedDeviceChainContainerBase.h"
#include "tmo/device/NestedDeviceChain.h"

namespace tmo::core {

namespace {

constexpr uint32_t STEREO = 1;
constexpr uint32_t NOTES = 12;
constexpr uint32_t BOOLEAN_VALUE = 26;
constexpr uint32_t INTEGER_VALUE = 25;

uint32_t internalBlockSize()
{
    engine::Engine* engine = engine::Engine::instance;
    return engine != nullptr && engine->_internalBlockSize != 0 ? engine->_internalBlockSize : 1024;
}

void unknownChildKind()
{
    BASE_ILLEGAL_STATE("Unknown child type");
}

} // namespace

uint32_t NestedDeviceChainContainerNode::getInputPortType(uint32_t index) const
{
    return index == 0 ? STEREO : index == 1 ? NOTES : DEFAULT_PORT_TYPE;
}

uint32_t NestedDeviceChainContainerNode::getOutputPortType(uint32_t index) const
{
    // Ports 2 and 3 have types of their own only with handlePdcSeparately; without it they fall
    // through to DEFAULT_PORT_TYPE.
    if (handlePdcSeparately && index == 2) {
        return BOOLEAN_VALUE;
    }
    if (handlePdcSeparately && index == 3) {
        return INTEGER_VALUE;
    }
    return getInputPortType(index);
}

MultiNestedDeviceChainContainerNode::MultiNestedDeviceChainContainerNode(EngineObject* container,
                                                                         bool handlePdcSeparately, Traits traits)
    : NestedDeviceChainContainerNode(container, handlePdcSeparately), containerTraits(traits)
{
}

MultiNestedDeviceChainContainerNode::~MultiNestedDeviceChainContainerNode()
{
    // Chains still in the row belong to the container and end with it. Those taken out by
    // removeChildNode or clearChildNodes were only detached, so they are not destroyed here.
    for (std::size_t i = 0; i < chains.size(); ++i) {
        destroyHeldPart(chains.get(i));
    }
    chains.clear();
}

engine::Outport* MultiNestedDeviceChainContainerNode::getOutport(engine::uint port)
{
    return port == 0 ? output.get() : nullptr;
}

const engine::Outport* MultiNestedDeviceChainContainerNode::getChainInput(uint32_t kind) const
{
    return kind == 0 ? audioInput : kind == 1 ? notesInput : nullptr;
}

void MultiNestedDeviceChainContainerNode::connectInport(engine::uint port, const engine::Outport* outport)
{
    if (port == 1) {
        notesInput = outport;
    } else if (port == 0) {
        audioInput = outport;
    } else {
        return;
    }
    // The new port has to be stored before this loop, because getChainInput reads the stored one.
    // A null port is passed on as null, and the chain then falls back to its silent audio or empty
    // notes.
    if (forwardsInputsOnConnect()) {
        for (std::size_t i = 0; i < chains.size(); ++i) {
            chains.get(i)->connectInport(port, getChainInput(port));
        }
    }
}

void MultiNestedDeviceChainContainerNode::build()
{
    updateChannelCount();
    if (auto* model = dynamic_cast<MultiNestedDeviceChainContainerBase*>(getEngineObject())) {
        for (uint64_t i = 0; i < model->getNestedDeviceChainsCount(); ++i) {
            auto* node = model->getNestedDeviceChainsAt(i)->createNode<NestedDeviceChainNode>();
            if (node != nullptr) {
                addChildNode(CHAIN_KIND, node, std::size_t(i));
            }
        }
    }
    output = std::make_unique<engine::AudioOutport>(internalBlockSize(), 2);
}

void MultiNestedDeviceChainContainerNode::addChildNode(uint32_t kind, EngineObjectNode* child, std::size_t index)
{
    if (kind != CHAIN_KIND) {
        unknownChildKind();
        return;
    }
    auto* chain = static_cast<NestedDeviceChainNode*>(child);
    // A chain that is not wired here keeps the input it already has, which for a fresh node is
    // silent audio and no notes.
    if (containerTraits.wireAudio) {
        chain->connectInport(0, getChainInput(0));
    }
    if (containerTraits.wireNotes) {
        chain->connectInport(1, getChainInput(1));
    }
    chain->partHolder = this;
    chain->setParent(this);
    chains.insert(chain, index);
    if (chains.size() == 1) {
        updateProcessFunc();
    }
    // The index reported is held to the last place in the row: index 5 with three chains after the
    // insertion is reported as 2. In the build this matters when an earlier chain of the model
    // gave no node.
    onChainAdded(std::min(index, chains.size() - 1));
    // The chain is brought to the container's state. One that arrives active is switched off if
    // the container is inactive, or if its traits say that chains do not follow its activation.
    if (containerTraits.chainsFollowActivation && active) {
        if (!chain->active) {
            chain->activate();
        }
    } else if (chain->active) {
        chain->deactivate();
    }
}

void MultiNestedDeviceChainContainerNode::removeChildNode(uint32_t kind, EngineObjectNode* child, std::size_t index)
{
    if (kind != CHAIN_KIND) {
        unknownChildKind();
        return;
    }
    auto* chain = static_cast<NestedDeviceChainNode*>(child);
    std::size_t at = index;
    // The index is only a hint: when that slot holds another chain, the row is searched for the
    // pointer, and a chain that is not found leaves everything as it was.
    if (at >= chains.size() || chains.get(at) != chain) {
        for (at = 0; at < chains.size() && chains.get(at) != chain; ++at) {
        }
    }
    if (at == chains.size()) {
        return;
    }
    // Null inputs put the chain back on its own silent ports, so it keeps no pointer to the
    // container's inputs after it leaves. The node itself is not deleted.
    chain->connectInport(0, nullptr);
    chain->connectInport(1, nullptr);
    chains.remove(chain, at);
    chain->partHolder = nullptr;
    chain->parent = nullptr;
    onChainRemoved(at);
    if (chain->active) {
        chain->deactivate();
    }
}

void MultiNestedDeviceChainContainerNode::clearChildNodes(uint32_t kind)
{
    if (kind != CHAIN_KIND) {
        unknownChildKind();
        return;
    }
    for (std::size_t i = 0; i < chains.size(); ++i) {
        NestedDeviceChainNode* chain = chains.get(i);
        chain->connectInport(0, nullptr);
        chain->connectInport(1, nullptr);
        chain->partHolder = nullptr;
        chain->parent = nullptr;
        if (chain->active) {
            chain->deactivate();
        }
    }
    chains.clear();
    // One call stands for the whole row; onChainRemoved is not called for the single chains.
    onChainsCleared();
}

// Drops the entry by comparing pointers, without unwiring or deactivating the part as
// removeChildNode does.
void MultiNestedDeviceChainContainerNode::forgetPart(EngineObjectNode* part)
{
    for (std::size_t i = 0; i < chains.size(); ++i) {
        if (chains.get(i) == part) {
            chains.remove(part, i);
            onChainRemoved(i);
            return;
        }
    }
}

uint32_t MultiNestedDeviceChainContainerNode::ItemChunks::plan(uint32_t itemCount, uint32_t threads) noexcept
{
    const uint32_t wanted = std::clamp<uint32_t>(threads, 1, MAX_THREADS) * CHUNKS_PER_THREAD;
    items = itemCount;
    // Both divisions round up. With 10 items and 8 chunks wanted, the size is 17 / 8 = 2 and the
    // count 11 / 2 = 5, the last chunk being full. The count never exceeds the wanted number, and
    // no items give size 1 and count 0.
    size = std::max<uint32_t>(1, (itemCount + wanted - 1) / wanted);
    count = (itemCount + size - 1) / size;
    return count;
}

int64_t MultiNestedDeviceChainContainerNode::ItemChunks::totalNanos() const noexcept
{
    int64_t total = 0;
    // Only the chunks of the present plan are added up, since plan does not reset the times and
    // later entries may stem from a larger one.
    for (uint32_t chunk = 0; chunk < count; ++chunk) {
        total += nanos[chunk];
    }
    return total;
}

namespace {
// About two wake-ups of a sleeping worker: a helper then costs the section
// at most half of what it takes over.
std::atomic<int64_t> minimumWorkPerThread{16000};
} // namespace

void MultiNestedDeviceChainContainerNode::setMinimumWorkPerThread(int64_t nanos) noexcept
{
    // Relaxed order is enough because no other data is published along with this number. Zero or
    // less switches off the work test in sectionThreads.
    minimumWorkPerThread.store(nanos, std::memory_order_relaxed);
}

int64_t MultiNestedDeviceChainContainerNode::getMinimumWorkPerThread() noexcept
{
    return minimumWorkPerThread.load(std::memory_order_relaxed);
}

int64_t MultiNestedDeviceChainContainerNode::nowNanos() noexcept
{
    // The steady clock does not go back when the system time is changed. Its starting point is
    // arbitrary, so only differences between two readings mean something.
    return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

uint32_t MultiNestedDeviceChainContainerNode::sectionThreads(uint32_t count) const noexcept
{
    base::core::ThreadPool* pool = count >= 2 ? audioPool() : nullptr;
    if (pool == nullptr || pool->getWorkerCount() < 2) {
        return 1;
    }
    uint32_t threads = std::min({pool->getWorkerCount(), count, ItemChunks::MAX_THREADS});
    const int64_t minimum = minimumWorkPerThread.load(std::memory_order_relaxed);
    if (minimum > 0) {
        // A negative recentWork gives nothing to divide, so the section stays on one thread.
        if (recentWork < 0) {
            return 1;
        }
        // With a minimum of 16000, recent work of 40000 gives 2 threads, and 10000 gives 0, which
        // is raised to 1. The upper end is the limit found above from workers, items and
        // MAX_THREADS.
        threads = uint32_t(std::clamp<int64_t>(recentWork / minimum, 1, threads));
    }
    return threads;
}

base::core::ThreadPool* MultiNestedDeviceChainContainerNode::audioPool() noexcept
{
    engine::Engine* engine = engine::Engine::instance;
    return engine != nullptr ? engine->audioPool.get() : nullptr;
}

void MultiNestedDeviceChainContainerNode::activate()
{
    active = true;
    if (containerTraits.chainsFollowActivation) {
        for (std::size_t i = 0; i < chains.size(); ++i) {
            chains.get(i)->activate();
        }
    }
}

void MultiNestedDeviceChainContainerNode::deactivate()
{
    if (containerTraits.chainsFollowActivation) {
        for (std::size_t i = 0; i < chains.size(); ++i) {
            chains.get(i)->deactivate();
        }
    }
    active = false;
}

void MultiNestedDeviceChainContainerNode::refreshSettingsNode()
{
    ComponentNode::refreshSettingsNode();
    for (std::size_t i = 0; i < chains.size(); ++i) {
        chains.get(i)->refreshSettingsNode();
    }
}

void MultiNestedDeviceChainContainerNode::addChainOutput(const NestedDeviceChainNode& chain, uint32_t frames) noexcept
{
    // Adds to what the output buffer already holds, so the buffer must be prepared before the
    // first chain of a block. A chain without audio adds nothing. The output exists only after the
    // build.
    if (const engine::AudioBuffer* audio = chain.outputAudio()) {
        output->getBuffer()->add(*audio, frames);
    }
}

bool MultiNestedDeviceChainContainerNode::audioInputAudible(uint32_t frames) const noexcept
{
    if (audioInput == nullptr) {
        return false;
    }
    // The cast relies on port 0 being connected to audio outports only.
    const engine::AudioBuffer* audio = static_cast<const engine::AudioOutport*>(audioInput)->resolveAudio();
    return audio != nullptr && !audio->isSilent(frames);
}

} // namespace tmo::core
