#include "tmo/engine/NodeManager.h"

#include <algorithm>
#include <cstdint>
#include <memory>
#include <new>
#include <sched.h>
#include <type_traits>

#include "base/core/Assertions.h"
#include "base/core/BlockPool.h"
#include "base/core/SingleProducerSingleConsumerOrderedMemoryAllocator.h"
#include "engine/core/AlignedClass.h"
#include "engine/core/Arguments.h"
#include "tmo/engine/EngineObject.h"
#include "tmo/engine/EngineObjectNode.h"

namespace tmo::core {

std::atomic<NodeManager*> currentNodeManager{nullptr};
std::atomic<bool> engineIsPresent{false};
std::atomic<bool> engineGraphIsRunning{false};
std::atomic<int32_t> engineObjectDeletionDepth{0};

NodeManager* activeNodeManager()
{
    if (!engineIsPresent.load(std::memory_order_acquire)) {
        return nullptr;
    }
    return currentNodeManager.load(std::memory_order_acquire);
}

namespace {

constexpr uint32_t RING_MASK = NodeManager::RING_SIZE - 1;

// Records are copied into their batch and dropped from the pending list
// without destruction: they must stay plain data.
static_assert(std::is_trivially_copyable_v<NodeManager::Message>);
static_assert(std::is_trivially_destructible_v<NodeManager::Message>);
static_assert(alignof(NodeManager::Message) <= alignof(NodeManager::MessageBatch));
static_assert(sizeof(NodeManager::MessageBatch) % alignof(NodeManager::Message) == 0);

// The first chunk of batch memory holds 16384 records (with their blocks'
// headers) before a further chunk is made.
constexpr uint32_t FIRST_CHUNK_RECORDS = 16384;
constexpr uint32_t FURTHER_CHUNKS = 8;

base::core::BlockPool& returnMessagePool()
{
    // Shared by every node manager and never destroyed: processing threads may
    // still hand blocks back while the process ends.
    static base::core::BlockPool* pool = new base::core::BlockPool(
        base::core::String("tmo::core::NodeManager::ReturnMessage allocator"),
        uint32_t(sizeof(NodeManager::ReturnMessage)), 8192);
    return *pool;
}

void yieldProcessor()
{
    ::sched_yield();
}

void* alignUp(void* pointer, size_t alignment) noexcept
{
    const auto address = reinterpret_cast<std::uintptr_t>(pointer);
    return reinterpret_cast<void*>((address + alignment - 1) & ~(alignment - 1));
}

} // namespace

NodeManager::NodeManager(TamsoEngine* owner)
    : owner(owner),
      batchRing(new MessageBatch*[RING_SIZE]()),
      returnRing(new ReturnSlot[RING_SIZE]),
      batchAllocator(new base::core::SingleProducerSingleConsumerOrderedMemoryAllocator(
          uint32_t(sizeof(Message)), FIRST_CHUNK_RECORDS, FURTHER_CHUNKS))
{
    growPending();
    detachedNodes.reserve(1024);
    deletedObjects.reserve(1024);
    returnMessagePool();
}

NodeManager::~NodeManager()
{
    while (MessageBatch* batch = takeMessageBatch()) {
        freeMessageBatch(batch);
    }
    for (std::size_t i = 0; i < pendingCount; ++i) {
        delete pending[i].ownedArguments();
    }
    pendingCount = 0;
    const uint64_t end = returnWriteCounter.load(std::memory_order_acquire);
    for (uint64_t read = returnReadCounter.load(std::memory_order_relaxed); read != end; ++read) {
        ReturnSlot& slot = returnRing[read & RING_MASK];
        while (slot.ready.load(std::memory_order_acquire) == 0) {
            yieldProcessor();
        }
        releaseReturnMessage(slot.message);
        slot.message = nullptr;
        slot.ready.store(0, std::memory_order_relaxed);
    }
}

void NodeManager::growPending()
{
    const std::size_t capacity = pendingCapacity == 0 ? 256 : 2 * pendingCapacity;
    std::unique_ptr<Message[]> grown(new Message[capacity]);
    std::copy(pending.get(), pending.get() + pendingCount, grown.get());
    pending = std::move(grown);
    pendingCapacity = capacity;
}

inline void NodeManager::appendRecord(uint32_t type, EngineObjectNode* target, EngineObjectNode* child,
                                      uint32_t kind, std::size_t index)
{
    if (pendingCount == pendingCapacity) {
        return appendRecordGrowing(type, target, child, kind, index);
    }
    Message& record = pending[pendingCount++];
    record.target = target;
    record.child = child;
    record.index = index;
    record.kindOrMessageId = kind;
    record.type = type;
}

inline void NodeManager::appendRecordWithArguments(uint32_t type, EngineObjectNode* target, uint32_t messageId,
                                                   engine::ArgumentsToNode* arguments)
{
    if (pendingCount == pendingCapacity) {
        return appendRecordWithArgumentsGrowing(type, target, messageId, arguments);
    }
    Message& record = pending[pendingCount++];
    record.target = target;
    record.arguments = arguments;
    record.index = 0;
    record.kindOrMessageId = messageId;
    record.type = type;
}

__attribute__((noinline, cold)) void NodeManager::appendRecordGrowing(uint32_t type, EngineObjectNode* target,
                                                                       EngineObjectNode* child, uint32_t kind,
                                                                       std::size_t index)
{
    growPending();
    appendRecord(type, target, child, kind, index);
}

__attribute__((noinline, cold)) void NodeManager::appendRecordWithArgumentsGrowing(
    uint32_t type, EngineObjectNode* target, uint32_t messageId, engine::ArgumentsToNode* arguments)
{
    try {
        growPending();
    } catch (...) {
        delete arguments;
        throw;
    }
    appendRecordWithArguments(type, target, messageId, arguments);
}

void NodeManager::queueAddChildNode(EngineObjectNode* parent, uint32_t kind, EngineObjectNode* child,
                                    std::size_t index)
{
    BASE_ASSERT_MSG(parent != nullptr, "parent cannot be null");
    BASE_ASSERT_MSG(child != nullptr, "child cannot be null");
    BASE_ASSERT_MSG(parent != child, "Cannot add node as child to itself");
    appendRecord(addChild, parent, child, kind, index);
}

void NodeManager::queueRemoveChildNode(EngineObjectNode* parent, uint32_t kind, EngineObjectNode* child,
                                       std::size_t index)
{
    BASE_ASSERT_MSG(parent != nullptr, "parent cannot be null");
    BASE_ASSERT_MSG(child != nullptr, "child cannot be null");
    BASE_ASSERT_MSG(parent != child, "Cannot remove node as child from itself");
    appendRecord(removeChild, parent, child, kind, index);
}

void NodeManager::queueClearChildNodes(EngineObjectNode* parent, uint32_t kind)
{
    BASE_ASSERT_MSG(parent != nullptr, "parent cannot be null");
    appendRecord(clearChildren, parent, nullptr, kind, 0);
}

void NodeManager::queueDeleteNode(EngineObject* engineObject, EngineObjectNode* node)
{
    BASE_ASSERT_MSG(engineObject != nullptr, "engineObject cannot be null");
    BASE_ASSERT_MSG(node != nullptr, "node cannot be null");
    if (engineObject != nullptr) {
        engineObject->markNodeDeletionPending();
    }
    if (node != nullptr) {
        node->markDeletionQueued();
    }
    ++pendingDeletions;
    appendRecord(deleteNode, node, nullptr, 0, 0);
}

void NodeManager::queueMessageToNode(EngineObjectNode* node, uint32_t messageId, engine::ArgumentsToNode* arguments)
{
    appendRecordWithArguments(messageToNode, node, messageId, arguments);
}

void NodeManager::queueArgumentsToFree(engine::ArgumentsToNode* arguments)
{
    appendRecordWithArguments(freeArguments, nullptr, 0, arguments);
}

void NodeManager::commitPendingMessages()
{
    if (pendingCount == 0) {
        return;
    }
    const std::size_t count = pendingCount;
    // The allocator's blocks follow a 4-byte header, so they are only
    // 4-aligned: ask for room to align the batch ourselves.
    const std::size_t bytes = alignof(MessageBatch) + sizeof(MessageBatch) + count * sizeof(Message);
    if (bytes > UINT32_MAX) {
        throw engine::BadAllocation();
    }
    void* block = batchAllocator->allocate(uint32_t(bytes));
    char* header = static_cast<char*>(alignUp(block, alignof(MessageBatch)));
    auto* items = reinterpret_cast<Message*>(header + sizeof(MessageBatch));
    std::uninitialized_copy(pending.get(), pending.get() + count, items);
    auto* batch = new (header) MessageBatch{uint32_t(count), items, block};
    pendingCount = 0;
    const uint64_t write = batchWriteCounter.load(std::memory_order_relaxed);
    // The audio thread may be stopped for a while: wait for room rather than
    // overwrite a batch it has not applied.
    while (write - batchReadCounter.load(std::memory_order_acquire) >= RING_SIZE) {
        yieldProcessor();
    }
    batchRing[write & RING_MASK] = batch;
    batchWriteCounter.store(write + 1, std::memory_order_release);
}

inline NodeManager::MessageBatch* NodeManager::nextBatch() noexcept
{
    const uint64_t read = batchReadCounter.load(std::memory_order_relaxed);
    if (read == batchWriteCounter.load(std::memory_order_acquire)) {
        return nullptr;
    }
    MessageBatch* batch = batchRing[read & RING_MASK];
    batchReadCounter.store(read + 1, std::memory_order_release);
    return batch;
}

NodeManager::MessageBatch* NodeManager::takeMessageBatch() noexcept
{
    return nextBatch();
}

namespace {

thread_local NodeManager* applyingManager = nullptr;

// Names the manager whose batch this thread applies, for as long as it does.
class ApplyingScope {
public:
    explicit ApplyingScope(NodeManager* manager) noexcept : previous(applyingManager) { applyingManager = manager; }
    ~ApplyingScope() { applyingManager = previous; }

private:
    NodeManager* previous;
};

} // namespace

NodeManager* NodeManager::applyingOnThisThread() noexcept
{
    return applyingManager;
}

inline void NodeManager::applyRecords(const MessageBatch& batch)
{
    const Message* const end = batch.items + batch.count;
    for (const Message* record = batch.items; record != end; ++record) {
        // Messages are the common record: one predictable test before the
        // switch.
        if (record->type == messageToNode) {
            record->target->processMessage(record->kindOrMessageId, record->arguments);
            continue;
        }
        switch (record->type) {
        case addChild:
            record->target->addChildNode(record->kindOrMessageId, record->child, record->index);
            break;
        case removeChild:
            record->target->removeChildNode(record->kindOrMessageId, record->child, record->index);
            break;
        case clearChildren:
            record->target->clearChildNodes(record->kindOrMessageId);
            break;
        case deleteNode:
            record->target->onDetach();
            record->target->detachWatchers();
            if (EngineObjectNode* holder = record->target->partHolder) {
                record->target->partHolder = nullptr;
                holder->forgetPart(record->target);
            }
            detachedNodes.push_back(record->target);
            break;
        default:
            break;
        }
    }
}

void NodeManager::applyMessageBatch(MessageBatch* batch)
{
    ApplyingScope scope(this);
    applyRecords(*batch);
}

inline void NodeManager::releaseBatch(MessageBatch* batch) noexcept
{
    const Message* const end = batch->items + batch->count;
    for (const Message* record = batch->items; record != end; ++record) {
        delete record->ownedArguments();
    }
    // Frees the records with their header: they share the block.
    batchAllocator->free(batch->block);
}

void NodeManager::freeMessageBatch(MessageBatch* batch) noexcept
{
    releaseBatch(batch);
}

void NodeManager::applyPendingMessageBatches()
{
    while (MessageBatch* batch = nextBatch()) {
        try {
            // Arguments are released outside the scope, as freeMessageBatch
            // releases them.
            ApplyingScope scope(this);
            applyRecords(*batch);
        } catch (...) {
            releaseBatch(batch);
            throw;
        }
        releaseBatch(batch);
    }
}

void NodeManager::completeDeletions()
{
    commitPendingMessages();
    // An object destroyed here may release others: their deletions are
    // queued again and done by the next round.
    for (int round = 0; round < 64 && (pendingDeletions > 0 || pendingCount > 0); ++round) {
        applyPendingMessageBatches();
        sendDetachedNodeNotices();
        processNodeToComponentQueue();
        commitPendingMessages();
    }
    applyPendingMessageBatches();
    sendDetachedNodeNotices();
    processNodeToComponentQueue();
}

void NodeManager::sendDetachedNodeNotices()
{
    for (EngineObjectNode* node : detachedNodes) {
        sendMessageToComponent(node->getEngineObject(), NODE_DETACHED_MESSAGE, nullptr);
    }
    detachedNodes.clear();
}

void NodeManager::sendMessageToComponent(EngineObject* object, uint32_t messageId,
                                         engine::ArgumentsToObject* arguments)
{
    BASE_ASSERT_MSG(object != nullptr, "object cannot be null");
    void* block;
    try {
        block = returnMessagePool().allocate();
    } catch (const std::bad_alloc&) {
        delete arguments;
        throw engine::BadAllocation();
    }
    auto* message = new (block) ReturnMessage{object, messageId, arguments};
    const uint64_t claimed = returnWriteCounter.fetch_add(1, std::memory_order_acq_rel);
    while (claimed - returnReadCounter.load(std::memory_order_acquire) >= RING_SIZE) {
        yieldProcessor();
    }
    ReturnSlot& slot = returnRing[claimed & RING_MASK];
    slot.message = message;
    slot.ready.store(1, std::memory_order_release);
}

void NodeManager::releaseReturnMessage(ReturnMessage* message) noexcept
{
    delete message->arguments;
    message->~ReturnMessage();
    returnMessagePool().free(message);
}

bool NodeManager::deletionUnderWay(EngineObject* object)
{
    for (modrix::core::ModelObject* current = object; current != nullptr; current = current->getParent()) {
        auto* engineObject = dynamic_cast<EngineObject*>(current);
        if (engineObject == nullptr) {
            break;
        }
        if (engineObject->isNodeDeletionPending()) {
            return true;
        }
    }
    return false;
}

void NodeManager::processNodeToComponentQueue()
{
    const int32_t pendingAtEntry = pendingDeletions;
    const uint64_t end = returnWriteCounter.load(std::memory_order_acquire);
    uint64_t read = returnReadCounter.load(std::memory_order_relaxed);
    while (read != end) {
        ReturnSlot& slot = returnRing[read & RING_MASK];
        // A producer may have claimed the slot and not filled it yet.
        while (slot.ready.load(std::memory_order_acquire) == 0) {
            yieldProcessor();
        }
        ReturnMessage* message = slot.message;
        slot.message = nullptr;
        slot.ready.store(0, std::memory_order_relaxed);
        returnReadCounter.store(++read, std::memory_order_release);

        BASE_ASSERT(message->object != nullptr);
        if (message->messageId == NODE_DETACHED_MESSAGE) {
            deletedObjects.push_back(message->object);
            --pendingDeletions;
        } else if (message->object != nullptr &&
                   !((pendingAtEntry > 0 || pendingDeletions > 0) && deletionUnderWay(message->object))) {
            message->object->handleNodeMessage(message->messageId, message->arguments);
        }
        releaseReturnMessage(message);
    }

    if (deletedObjects.empty()) {
        return;
    }
    engineObjectDeletionDepth.fetch_add(1, std::memory_order_relaxed);
    for (EngineObject* object : deletedObjects) {
        for (auto it = watchers.begin(); it != watchers.end();) {
            if ((*it)->forgetEngineObject(object)) {
                it = watchers.erase(it);
            } else {
                ++it;
            }
        }
        EngineObjectNode* node = object->takeNode();
        // The node's destructor runs after the object is gone: it must not
        // look back at it (its parts' objects forget theirs as they go).
        if (node != nullptr) {
            node->forgetEngineObject();
        }
        object->destroy();
        delete node;
    }
    deletedObjects.clear();
    engineObjectDeletionDepth.fetch_sub(1, std::memory_order_relaxed);
}

void NodeManager::addEngineObjectSetWatcher(EngineObjectSetWatcher* watcher)
{
    if (std::find(watchers.begin(), watchers.end(), watcher) == watchers.end()) {
        watchers.push_back(watcher);
    }
}

void NodeManager::removeEngineObjectSetWatcher(EngineObjectSetWatcher* watcher)
{
    watchers.erase(std::remove(watchers.begin(), watchers.end(), watcher), watchers.end());
}

} // namespace tmo::core
