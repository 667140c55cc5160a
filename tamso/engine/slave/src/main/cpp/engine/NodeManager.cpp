#include "tmo/engine/NodeManager.h"

#include <algorithm>
#include <cstdint>
#include <new>
#include <sched.h>

#include "base/core/Assertions.h"
#include "base/core/BlockPool.h"
#include "base/core/SingleProducerSingleConsumerOrderedFixedSizeMemoryAllocator.h"
#include "base/core/SingleProducerSingleConsumerOrderedMemoryAllocator.h"
#include "engine/core/AlignedClass.h"
#include "engine/core/Arguments.h"
#include "tmo/engine/EngineObject.h"
#include "tmo/engine/EngineObjectNode.h"

namespace tmo::core {

std::atomic<NodeManager*> currentNodeManager{nullptr};
std::atomic<bool> engineIsPresent{false};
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
      recordAllocator(new base::core::SingleProducerSingleConsumerOrderedFixedSizeMemoryAllocator(
          uint32_t(sizeof(Message)), 16384, 8)),
      batchAllocator(new base::core::SingleProducerSingleConsumerOrderedFixedSizeMemoryAllocator(
          uint32_t(sizeof(MessageBatch)), 128, 8)),
      itemAllocator(new base::core::SingleProducerSingleConsumerOrderedMemoryAllocator(uint32_t(sizeof(Message*)),
                                                                                        16384, 8))
{
    detachedNodes.reserve(1024);
    deletedObjects.reserve(1024);
    returnMessagePool();
}

NodeManager::~NodeManager()
{
    while (MessageBatch* batch = takeMessageBatch()) {
        freeMessageBatch(batch);
    }
    for (Message* record : pending) {
        releaseRecord(record);
    }
    pending.clear();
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

inline NodeManager::Message* NodeManager::newRecord(uint32_t type)
{
    void* block = recordAllocator->allocate();
    if (block == nullptr) {
        throw engine::BadAllocation();
    }
    auto* record = new (block) Message();
    record->type = type;
    return record;
}

inline void NodeManager::appendRecord(Message* record)
{
    pending.push_back(record);
}

inline void NodeManager::releaseRecord(Message* record) noexcept
{
    delete record->arguments;
    record->arguments = nullptr;
    record->~Message();
    recordAllocator->free(record);
}

void NodeManager::appendChildEdit(uint32_t type, EngineObjectNode* parent, uint32_t kind, EngineObjectNode* child,
                                  std::size_t index)
{
    Message* record = newRecord(type);
    record->target = parent;
    record->child = child;
    record->kindOrMessageId = kind;
    record->index = index;
    appendRecord(record);
}

void NodeManager::queueAddChildNode(EngineObjectNode* parent, uint32_t kind, EngineObjectNode* child,
                                    std::size_t index)
{
    BASE_ASSERT_MSG(parent != nullptr, "parent cannot be null");
    BASE_ASSERT_MSG(child != nullptr, "child cannot be null");
    BASE_ASSERT_MSG(parent != child, "Cannot add node as child to itself");
    appendChildEdit(addChild, parent, kind, child, index);
}

void NodeManager::queueRemoveChildNode(EngineObjectNode* parent, uint32_t kind, EngineObjectNode* child,
                                       std::size_t index)
{
    BASE_ASSERT_MSG(parent != nullptr, "parent cannot be null");
    BASE_ASSERT_MSG(child != nullptr, "child cannot be null");
    BASE_ASSERT_MSG(parent != child, "Cannot remove node as child from itself");
    appendChildEdit(removeChild, parent, kind, child, index);
}

void NodeManager::queueClearChildNodes(EngineObjectNode* parent, uint32_t kind)
{
    BASE_ASSERT_MSG(parent != nullptr, "parent cannot be null");
    Message* record = newRecord(clearChildren);
    record->target = parent;
    record->kindOrMessageId = kind;
    appendRecord(record);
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
    Message* record = newRecord(deleteNode);
    record->target = node;
    appendRecord(record);
}

void NodeManager::queueMessageToNode(EngineObjectNode* node, uint32_t messageId, engine::ArgumentsToNode* arguments)
{
    Message* record;
    try {
        record = newRecord(messageToNode);
    } catch (...) {
        delete arguments;
        throw;
    }
    record->target = node;
    record->kindOrMessageId = messageId;
    record->arguments = arguments;
    appendRecord(record);
}

void NodeManager::queueArgumentsToFree(engine::ArgumentsToNode* arguments)
{
    Message* record;
    try {
        record = newRecord(freeArguments);
    } catch (...) {
        delete arguments;
        throw;
    }
    record->arguments = arguments;
    appendRecord(record);
}

void NodeManager::commitPendingMessages()
{
    if (pending.empty()) {
        return;
    }
    const uint32_t count = uint32_t(pending.size());
    // The ring allocator's blocks follow a 4-byte header, so they are only
    // 4-aligned: ask for room to align the pointer array ourselves.
    void* block = itemAllocator->allocate(uint32_t(count * sizeof(Message*) + alignof(Message*)));
    auto** items = static_cast<Message**>(alignUp(block, alignof(Message*)));
    std::copy(pending.begin(), pending.end(), items);
    pending.clear();
    auto* batch = new (batchAllocator->allocate()) MessageBatch{count, items, block};
    const uint64_t write = batchWriteCounter.load(std::memory_order_relaxed);
    // The audio thread may be stopped for a while: wait for room rather than
    // overwrite a batch it has not applied.
    while (write - batchReadCounter.load(std::memory_order_acquire) >= RING_SIZE) {
        yieldProcessor();
    }
    batchRing[write & RING_MASK] = batch;
    batchWriteCounter.store(write + 1, std::memory_order_release);
}

NodeManager::MessageBatch* NodeManager::takeMessageBatch() noexcept
{
    const uint64_t read = batchReadCounter.load(std::memory_order_relaxed);
    if (read == batchWriteCounter.load(std::memory_order_acquire)) {
        return nullptr;
    }
    MessageBatch* batch = batchRing[read & RING_MASK];
    batchReadCounter.store(read + 1, std::memory_order_release);
    return batch;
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

void NodeManager::applyMessageBatch(MessageBatch* batch)
{
    ApplyingScope scope(this);
    for (uint32_t i = 0; i < batch->count; ++i) {
        Message* record = batch->items[i];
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
        case messageToNode:
            record->target->processMessage(record->kindOrMessageId, record->arguments);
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

void NodeManager::freeMessageBatch(MessageBatch* batch) noexcept
{
    for (uint32_t i = 0; i < batch->count; ++i) {
        releaseRecord(batch->items[i]);
    }
    itemAllocator->free(batch->itemsBlock);
    batch->~MessageBatch();
    batchAllocator->free(batch);
}

void NodeManager::applyPendingMessageBatches()
{
    while (MessageBatch* batch = takeMessageBatch()) {
        try {
            applyMessageBatch(batch);
        } catch (...) {
            freeMessageBatch(batch);
            throw;
        }
        freeMessageBatch(batch);
    }
}

void NodeManager::completeDeletions()
{
    commitPendingMessages();
    // An object destroyed here may release others: their deletions are
    // queued again and done by the next round.
    for (int round = 0; round < 64 && (pendingDeletions > 0 || !pending.empty()); ++round) {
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
