/*
 * Keeps a component's engine-side node in step with its settings node and channel count, and runs
 * the child nodes of containers. Messages swap the settings node or set the channel count, while
 * the container class attaches children and calls them either in order or through the parallel
 * executor. In a parallel run the container first gathers a task list, then the executor queues
 * the entries without dependencies, and each finishing entry releases those that waited for it.
 * The executor's tasks live in one block pool shared by the whole process.
 */
#include "tmo/component/ComponentNode.h"

#include <cstdio>
#include <cstdlib>
#include <new>

#include "base/core/Assertions.h"
#include "base/core/ThreadPool.h"
#include "engine/core/AlignedClass.h"
#include "engine/core/Arguments.h"
#include "engine/core/Engine.h"
#include "engine/core/Oversampling.h"
#include "tmo/component/Component.h"
#include "tmo/component/ComponentSettings.h"
#include "tmo/component/ComponentSettingsNode.h"

namespace tmo::core {

namespace {

// Fixed pool of the executor's tasks: a bitmap of taken blocks, searched from
// a rotating index. Built at start-up; a run takes and gives blocks without
// allocating.
class ApplyComponentTask;

class ComponentTaskPool {
public:
    // A multiple of 64, so the bitmap words cover the blocks exactly, and a divisor of 2^32, so
    // `next` can wrap from its highest value to 0 without skipping an index.
    static constexpr uint32_t BLOCKS = 65536;

    ComponentTaskPool();
    void* take();
    void give(void* block);

private:
    struct alignas(64) Block {
        unsigned char bytes[64];
    };
    Block* blocks;
    std::atomic<uint64_t> taken[BLOCKS / 64];
    std::atomic<uint32_t> next{0};
};

// The pool is made on first use and not deleted, so a block stays valid for a task that still runs
// while the process exits.
ComponentTaskPool& taskPool()
{
    static ComponentTaskPool* pool = new ComponentTaskPool();
    return *pool;
}

class ApplyComponentTask : public base::core::ThreadPool::Task {
public:
    ApplyComponentTask(ParallelComponentExecutor::Entry* entry, ParallelComponentExecutor* executor)
        : Task(QueueReference::none), entry(entry), executor(executor)
    {
    }
    bool run() override
    {
        // Both fields are copied to locals first: once the block is given back, another thread may
        // take it and build a new task over this one.
        ParallelComponentExecutor::Entry* first = entry;
        ParallelComponentExecutor* owner = executor;
        // The block goes back before the work: nothing of the task is read later.
        this->~ApplyComponentTask();
        taskPool().give(this);
        owner->runFrom(first);
        return false;
    }

private:
    ParallelComponentExecutor::Entry* entry;
    ParallelComponentExecutor* executor;
};

// A field added to the task that pushes it past 64 bytes stops the build here instead of
// overwriting the neighbouring block.
static_assert(sizeof(ApplyComponentTask) <= 64, "a task fits one pool block");

ComponentTaskPool::ComponentTaskPool()
    : blocks(static_cast<Block*>(engine::alignedAllocate(sizeof(Block) * BLOCKS, 64)))
{
    for (auto& word : taken) {
        word.store(0, std::memory_order_relaxed);
    }
}

// Tries each index at most once per call, starting where the shared counter stands, and aborts the
// process when no attempt finds a free block. Callers therefore need no null check.
void* ComponentTaskPool::take()
{
    for (uint32_t attempt = 0; attempt < BLOCKS; ++attempt) {
        const uint32_t index = next.fetch_add(1, std::memory_order_relaxed) % BLOCKS;
        std::atomic<uint64_t>& word = taken[index / 64];
        // Index 130, for example, is bit 2 of word 2.
        const uint64_t bit = uint64_t(1) << (index % 64);
        uint64_t expected = word.load(std::memory_order_relaxed);
        // A failed exchange reloads `expected`. If only other bits of the word changed, the same
        // block is tried again; if this bit was taken meanwhile, the loop ends and the next index
        // follows.
        while ((expected & bit) == 0) {
            if (word.compare_exchange_weak(expected, expected | bit, std::memory_order_acquire)) {
                return &blocks[index];
            }
        }
    }
    base::core::abortWithMessage(base::core::String("MemoryPool ran out of blocks"), "MemoryPool", 90);
}

// Accepts only a pointer into the block array and aborts on others, since the index computed from
// a foreign pointer would clear some other block's bit.
void ComponentTaskPool::give(void* block)
{
    auto* asBlock = static_cast<Block*>(block);
    if (asBlock < blocks || asBlock >= blocks + BLOCKS) {
        std::fputs("Tried to release chunk from MemoryPool with invalid pointer.\n", stdout);
        std::fflush(stdout);
        std::abort();
    }
    const uint32_t index = uint32_t(asBlock - blocks);
    // The release order pairs with the acquire in take(), so the next owner of the block sees what
    // the last one finished writing.
    taken[index / 64].fetch_and(~(uint64_t(1) << (index % 64)), std::memory_order_release);
}

} // namespace

// ---- ComponentNode ----

ComponentNode::ComponentNode(EngineObject* component)
    : EngineObjectNode(component), oversampling(engine::getOversamplingOneX())
{
}

// Runs the same path as a swap to null, which unlinks the settings node and deletes it unless its
// deletion is already queued.
ComponentNode::~ComponentNode()
{
    replaceSettingsNode(nullptr);
}

Component* ComponentNode::getComponent() const
{
    return dynamic_cast<Component*>(getEngineObject());
}

engine::Outport* ComponentNode::getOutport(engine::uint port)
{
    BASE_ASSERT_MSG(false, "Not implemented: This component has no overridden outport!");
    return nullptr;
}

void ComponentNode::connectInport(engine::uint port, const engine::Outport* outport)
{
    BASE_ASSERT_MSG(false, "Not implemented: This component has no ports!");
}

// Reads the count directly from the component; later changes arrive as CHANNEL_COUNT_MESSAGE.
void ComponentNode::build()
{
    updateChannelCount();
}

// Takes over `node`, which may be null, and disposes of the one held before. Passing the node
// already held does nothing, which keeps it from being deleted while still in use.
void ComponentNode::replaceSettingsNode(ComponentSettingsNode* node)
{
    if (node == settingsNode) {
        return;
    }
    ComponentSettingsNode* old = settingsNode;
    settingsNode = node;
    if (node != nullptr) {
        node->mHolder = this;
    }
    if (old == nullptr) {
        return;
    }
    // The back link is cut before the delete below, because the settings node's destructor calls
    // its holder when the link is set.
    if (old->mHolder == this) {
        old->mHolder = nullptr;
    }
    // A settings node whose deletion is queued belongs to the node manager's
    // deferred deletion, which deletes it once; deleting it here too would
    // free it twice. Its engine object is not asked: the tick may have
    // destroyed it before this node.
    if (!old->isDeletionQueued()) {
        delete old;
    }
}

void ComponentNode::processMessage(engine::uint messageId, const engine::Arguments* arguments)
{
    switch (messageId) {
    case SETTINGS_NODE_MESSAGE:
        // The pointer was sent as an EngineObjectNode, so it is cast back to that type before the
        // step down to the settings node. A message without arguments clears the settings node.
        replaceSettingsNode(arguments != nullptr && arguments->count > 0
                                ? static_cast<ComponentSettingsNode*>(
                                      static_cast<EngineObjectNode*>(arguments->getPointer(0)))
                                : nullptr);
        break;
    case CHANNEL_COUNT_MESSAGE:
        if (arguments != nullptr && arguments->count > 0) {
            setChannelCount(uint32_t(arguments->getInt(0)));
        }
        break;
    default:
        break;
    }
}

// Without a component or settings the present settings node stays as it is; it is not cleared.
void ComponentNode::refreshSettingsNode()
{
    Component* component = getComponent();
    if (component == nullptr || component->getSettings() == nullptr) {
        return;
    }
    replaceSettingsNode(component->getSettings()->createNode<ComponentSettingsNode>());
}

void ComponentNode::updateChannelCount()
{
    if (Component* component = getComponent()) {
        setChannelCount(uint32_t(component->computeChannelCount()));
    }
}

// The voice is ignored here: unless overridden, every voice reads the same outport.
engine::Outport* ComponentNode::getVoiceOutport(uint32_t port, uint32_t voice)
{
    return getOutport(port);
}

void ComponentNode::connectVoiceInport(uint32_t port, uint32_t voice, const engine::Outport* outport)
{
    BASE_ASSERT_MSG(false, "Not implemented: This component has no ports!");
}

// ---- ComponentNodeWithChildren ----

ComponentNodeWithChildren::ComponentNodeWithChildren(EngineObject* component, uint8_t traits)
    : ComponentNode(component), traits(traits)
{
}

ComponentNodeWithChildren::~ComponentNodeWithChildren() = default;

// Reserving here keeps the list from growing during processing as long as it holds no more than
// TASK_LIST_RESERVE tasks.
void ComponentNodeWithChildren::build()
{
    ComponentNode::build();
    if ((traits & parallelContainer) != 0 && tasks.capacity() < TASK_LIST_RESERVE) {
        tasks.reserve(TASK_LIST_RESERVE);
    }
}

engine::ProcessableAndProcessFunc ComponentNodeWithChildren::chooseProcessFunc(engine::ProcessableOptions*)
{
    return engine::ProcessableAndProcessFunc::of(this, &ComponentNodeWithChildren::processChildren);
}

void ComponentNodeWithChildren::dumpTree(uint32_t indent)
{
    EngineObjectNode::dumpTree(indent);
    // Containers are numbered from 0 without gaps. The first null ends the walk, so a container
    // after a gap would not be visited.
    for (uint32_t c = 0; NodeChildContainerBase* container = getChildContainer(c); ++c) {
        for (EngineObjectNode* child : *container) {
            child->dumpTree(indent + 1);
        }
    }
}

// The parent is set before the process function is updated, so the update already sees the new
// parent.
void ComponentNodeWithChildren::attachChild(EngineObjectNode* child)
{
    child->setParent(this);
    child->updateProcessFunc();
}

void ComponentNodeWithChildren::detachChild(EngineObjectNode* child)
{
    child->setParent(nullptr);
    child->updateProcessFunc();
}

void ComponentNodeWithChildren::addChildNode(uint32_t kind, EngineObjectNode* child, std::size_t index)
{
    if (isProcessedKind(kind, child, index)) {
        attachChild(child);
    }
    doAddChildNode(kind, child, index);
}

// Detaches while the child is still in its container; kinds that are not processed skip that step
// and are only removed.
void ComponentNodeWithChildren::removeChildNode(uint32_t kind, EngineObjectNode* child, std::size_t index)
{
    if (isProcessedKind(kind, child, index)) {
        detachChild(child);
    }
    doRemoveChildNode(kind, child, index);
}

// The children must be detached before the container is emptied, since afterwards they could no
// longer be reached from here.
void ComponentNodeWithChildren::clearChildNodes(uint32_t kind)
{
    if (NodeChildContainerBase* container = getChildContainer(kind)) {
        for (EngineObjectNode* child : *container) {
            detachChild(child);
        }
    }
    doClearChildNodes(kind);
}

// Appends the runnable components in container order. A transparent nested container with both
// traits is replaced by its own children, so they can run in parallel with their parent's other
// children. A child with an empty process function is skipped together with all below it.
void ComponentNodeWithChildren::collectTasks(const engine::Context* argument, std::vector<ComponentTask>& list)
{
    for (uint32_t c = 0; NodeChildContainerBase* container = getChildContainer(c); ++c) {
        for (EngineObjectNode* child : *container) {
            if (child->processFunc.isEmpty()) {
                continue;
            }
            auto* nested = dynamic_cast<ComponentNodeWithChildren*>(child);
            if (nested != nullptr && (nested->traits & (nestedContainer | parallelContainer)) ==
                                         (nestedContainer | parallelContainer) &&
                nested->isTransparent()) {
                nested->collectTasks(argument, list);
            } else if (auto* component = dynamic_cast<ComponentNode*>(child)) {
                list.push_back({component, argument});
            }
        }
    }
}

// Without the parallel trait the children are called one after another on this thread. With it
// they become tasks, run by the executor or, when that can't be used, in list order here.
void ComponentNodeWithChildren::processChildren(const engine::Context* context)
{
    if ((traits & parallelContainer) == 0) {
        for (uint32_t c = 0; NodeChildContainerBase* container = getChildContainer(c); ++c) {
            for (EngineObjectNode* child : *container) {
                child->processFunc.call(context);
            }
        }
        return;
    }
    // clear() keeps the capacity reserved in build(), so the list is refilled without a new
    // allocation while it fits.
    tasks.clear();
    collectTasks(context, tasks);
    // Nothing to run: the workers are not woken for an empty list.
    if (tasks.empty()) {
        return;
    }
    engine::Engine* engine = engine::Engine::instance;
    base::core::ThreadPool* pool = engine != nullptr ? engine->audioPool.get() : nullptr;
    // More entries than the executor holds run in order on this thread, as
    // they would without the engine's parallel switch.
    if (pool == nullptr || !engine->parallelProcessing ||
        tasks.size() > std::size_t(ParallelComponentExecutor::MAX_ENTRIES)) {
        for (const ComponentTask& task : tasks) {
            task.component->processFunc.call(task.argument);
        }
        return;
    }
    ParallelComponentExecutor executor(*pool);
    for (const ComponentTask& task : tasks) {
        executor.add(task.component, task.argument);
    }
    executor.execute();
}

// ---- ParallelComponentExecutor ----

bool ParallelComponentExecutor::tryAdd(ComponentNode* component, const engine::Context* argument)
{
    if (entryCount >= MAX_ENTRIES) {
        return false;
    }
    Entry& entry = entries[entryCount++];
    entry.component = component;
    entry.argument = argument;
    // getDependencies also fills in `dependencyCount`, so it must run before the count is copied
    // to `remaining`.
    entry.dependencies = component->getDependencies(entry.dependencyCount);
    entry.remaining.store(entry.dependencyCount, std::memory_order_relaxed);
    if (entry.dependencyCount != 0) {
        waiting[waitingCount++] = &entry;
    }
    return true;
}

void ParallelComponentExecutor::schedule(Entry* entry)
{
    base::core::ThreadPool::TaskBatch batch(pool);
    batch.add(new (taskPool().take()) ApplyComponentTask(entry, this));
}

// All entries must be added before this call: running tasks read the waiting list without a lock.
// The batch closes before the wait, and the counts return to 0 only once the tasks are done, which
// makes the executor ready for another round.
void ParallelComponentExecutor::execute()
{
    {
        base::core::ThreadPool::TaskBatch batch(pool);
        for (int32_t i = 0; i < entryCount; ++i) {
            if (entries[i].dependencyCount == 0) {
                batch.add(new (taskPool().take()) ApplyComponentTask(&entries[i], this));
            }
        }
    }
    pool.waitForAllTasks();
    entryCount = 0;
    waitingCount = 0;
}

// Runs an entry, then lowers the count of each waiting entry that depends on it, and goes on with
// one that became ready. This saves a trip through the pool for a chain of dependent components.
void ParallelComponentExecutor::runFrom(Entry* entry)
{
    while (entry != nullptr) {
        entry->component->processFunc.call(entry->argument);
        Entry* next = nullptr;
        ComponentNode* finished = entry->component;
        for (int32_t w = 0; w < waitingCount; ++w) {
            Entry* candidate = waiting[w];
            for (int32_t d = 0; d < candidate->dependencyCount; ++d) {
                if (candidate->dependencies[d] != finished) {
                    continue;
                }
                // fetch_sub returns the value before the subtraction, so 1 marks the last open
                // dependency and exactly one thread sees it. With two dependencies the first to
                // finish reads 2 and moves on, the second reads 1 and starts the entry. The
                // acquire-release order makes the results of both visible to it.
                if (candidate->remaining.fetch_sub(1, std::memory_order_acq_rel) == 1) {
                    // The first entry made ready runs here; any further one becomes a task.
                    if (next == nullptr) {
                        next = candidate;
                    } else {
                        schedule(candidate);
                    }
                }
                // A finished component lowers a candidate's count once at most, so a dependency
                // list must name each component only once.
                break;
            }
        }
        entry = next;
    }
}

} // namespace tmo::core
