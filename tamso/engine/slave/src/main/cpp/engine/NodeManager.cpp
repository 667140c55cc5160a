/*
 * Moves graph changes from the model thread to the audio thread and brings replies back. Records
 * go straight into recordRing, or into the pending list once an event outgrows the free slots. A
 * commit publishes the event as one batchRing entry, either a tagged run of ring records or a
 * block's address. The audio side applies the batch, frees its arguments and advances the packed
 * freed counter, which makes room again. Replies travel through returnRing. A deletion uses both
 * directions: the node is detached on the audio side, then destroyed with its object on the model
 * side.
 */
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
#include "tmo/engine/TamsoEngine.h"

namespace tmo::core {

std::atomic<NodeManager*> currentNodeManager{nullptr};
// Checked before currentNodeManager, so without an engine activeNodeManager gives null whatever
// that pointer holds.
std::atomic<bool> engineIsPresent{false};
std::atomic<bool> engineGraphIsRunning{false};
// Above zero while processNodeToComponentQueue destroys objects; EngineObject::onLastReference
// then lets an object go at once instead of queueing a deletion for its node.
std::atomic<int32_t> engineObjectDeletionDepth{0};

NodeManager* activeNodeManager()
{
    if (!engineIsPresent.load(std::memory_order_acquire)) {
        return nullptr;
    }
    return currentNodeManager.load(std::memory_order_acquire);
}

namespace {

// Turns an ever-growing counter into a slot index, which needs RING_SIZE to be a power of two.
constexpr uint32_t RING_MASK = NodeManager::RING_SIZE - 1;
static_assert((NodeManager::RECORD_RING_SIZE & (NodeManager::RECORD_RING_SIZE - 1)) == 0);
// A batchRing entry holds the record count shifted left by one, so the count has to fit in 31 bits
// even where addresses have 32.
static_assert(NodeManager::RECORD_RING_SIZE < (1u << 31));
// Ring entries tag a run of ring records with their low bit; a block batch's
// address never has it.
static_assert(alignof(NodeManager::MessageBatch) > 1);

// Records are copied into the ring or a block and dropped without
// destruction: they must stay plain data.
static_assert(std::is_trivially_copyable_v<NodeManager::Message>);
static_assert(std::is_trivially_destructible_v<NodeManager::Message>);
// Block batches place the records directly behind the header. These two checks make sure that an
// aligned header leaves the records aligned as well.
static_assert(alignof(NodeManager::Message) <= alignof(NodeManager::MessageBatch));
static_assert(sizeof(NodeManager::MessageBatch) % alignof(NodeManager::Message) == 0);

// The first chunk of batch memory holds 16384 records (with their blocks'
// headers) before a further chunk is made.
constexpr uint32_t FIRST_CHUNK_RECORDS = 16384;
constexpr uint32_t FURTHER_CHUNKS = 8;
// Two records to a cache line, the first at its start.
constexpr std::align_val_t RECORD_RING_ALIGNMENT{64};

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

// Works for powers of two only: with alignment 8, address 0x1004 becomes 0x1008, and 0x1008 stays
// as it is.
void* alignUp(void* pointer, size_t alignment) noexcept
{
    const auto address = reinterpret_cast<std::uintptr_t>(pointer);
    return reinterpret_cast<void*>((address + alignment - 1) & ~(alignment - 1));
}

NodeManager::Message* makeRecordRing()
{
    // Every slot is written before it is read: no initialisation.
    return static_cast<NodeManager::Message*>(
        ::operator new(sizeof(NodeManager::Message) * NodeManager::RECORD_RING_SIZE, RECORD_RING_ALIGNMENT));
}

} // namespace

void NodeManager::RingDeleter::operator()(Message* ring) const noexcept
{
    ::operator delete(ring, RECORD_RING_ALIGNMENT);
}

NodeManager::NodeManager(TamsoEngine* owner, bool substitute)
    : owner(owner),
      batchRing(new std::uintptr_t[RING_SIZE]()),
      recordRing(makeRecordRing()),
      returnRing(new ReturnSlot[RING_SIZE]),
      batchAllocator(new base::core::SingleProducerSingleConsumerOrderedMemoryAllocator(
          uint32_t(sizeof(Message)), FIRST_CHUNK_RECORDS, FURTHER_CHUNKS)),
      substitute(substitute),
      ringLimit(RECORD_RING_SIZE)
{
    growPending();
    // Filled while records are applied, so the reserve keeps push_back from allocating there until
    // more than 1024 nodes wait.
    detachedNodes.reserve(1024);
    deletedObjects.reserve(1024);
    // Makes the shared pool now, so that the first reply does not have to do it on a processing
    // thread.
    returnMessagePool();
}

// Frees what still waits without applying it: published batches first, then ring records that were
// never committed, then the pending list, then unread replies. Only the arguments are deleted
// here, not the nodes the records name.
NodeManager::~NodeManager()
{
    while (MessageBatch* batch = takeMessageBatch()) {
        freeMessageBatch(batch);
    }
    for (uint32_t position = ringStart; position != ringEnd; ++position) {
        delete ringSlot(position).ownedArguments();
    }
    ringEnd = ringStart;
    for (std::size_t i = 0; i < pendingCount; ++i) {
        delete pending[i].ownedArguments();
    }
    pendingCount = 0;
    const uint64_t end = returnWriteCounter.load(std::memory_order_acquire);
    for (uint64_t read = returnReadCounter.load(std::memory_order_relaxed); read != end; ++read) {
        ReturnSlot& slot = returnRing[read & RING_MASK];
        // A producer may have claimed this slot without filling it yet; skipping it would leak its
        // message.
        while (slot.ready.load(std::memory_order_acquire) == 0) {
            yieldProcessor();
        }
        releaseReturnMessage(slot.message);
        slot.message = nullptr;
        slot.ready.store(0, std::memory_order_relaxed);
    }
}

// Doubles the capacity from 256 on. The new array is made before the old one is given up, so a
// failed allocation leaves the list intact.
void NodeManager::growPending()
{
    const std::size_t capacity = pendingCapacity == 0 ? 256 : 2 * pendingCapacity;
    std::unique_ptr<Message[]> grown(new Message[capacity]);
    std::copy(pending.get(), pending.get() + pendingCount, grown.get());
    pending = std::move(grown);
    pendingCapacity = capacity;
}

// The usual path costs one comparison and takes no lock. The audio side does not see the record
// until commitBeyondRing publishes the run that contains it.
inline void NodeManager::appendRecord(uint32_t type, EngineObjectNode* target, EngineObjectNode* child,
                                      uint32_t kind, std::size_t index)
{
    const uint32_t end = ringEnd;
    if (end == ringLimit) {
        return appendRecordBeyondRing(type, target, child, kind, index);
    }
    Message& record = ringSlot(end);
    record.target = target;
    record.child = child;
    record.index = index;
    record.kindOrMessageId = kind;
    record.type = type;
    ringEnd = end + 1;
}

// Decides where the next record goes: true means ringSlot(ringEnd) is free, false means pending
// has room for at least one more. Once an event has spilled, its later records stay in pending
// until the commit, which keeps them in order.
bool NodeManager::roomInRing()
{
    if (!spilled) {
        // Slots up to the audio side's record position plus the ring's size
        // are free or the event's own.
        const auto recordsGivenBack = uint32_t(freed.load(std::memory_order_acquire) >> 32);
        ringLimit = recordsGivenBack + RECORD_RING_SIZE;
        // Compared for inequality because both positions are 32-bit counters that wrap around.
        if (ringEnd != ringLimit) {
            return true;
        }
        // The event outgrew the free slots: it goes on in the pending list
        // and is committed as a block. Keeping ringLimit at ringEnd sends
        // every further record of the event here.
        const uint32_t inRing = ringEnd - ringStart;
        // All growth happens before any record moves, so an exception loses none. The extra one is
        // for the record about to be added: with capacity 256, an empty list and 300 ring records,
        // 301 are needed and the list grows to 512.
        while (pendingCapacity < pendingCount + inRing + 1) {
            growPending();
        }
        for (uint32_t position = ringStart; position != ringEnd; ++position) {
            pending[pendingCount++] = ringSlot(position);
        }
        // The copies in pending replace the ring run, so its slots are taken back and can be used
        // by the next event.
        ringEnd = ringStart;
        ringLimit = ringEnd;
        spilled = true;
    }
    if (pendingCount == pendingCapacity) {
        growPending();
    }
    return false;
}

__attribute__((noinline, cold)) void NodeManager::appendRecordBeyondRing(uint32_t type, EngineObjectNode* target,
                                                                          EngineObjectNode* child, uint32_t kind,
                                                                          std::size_t index)
{
    if (roomInRing()) {
        // Cannot come straight back here: roomInRing has just moved ringLimit beyond ringEnd.
        return appendRecord(type, target, child, kind, index);
    }
    Message& record = pending[pendingCount++];
    record.target = target;
    record.child = child;
    record.index = index;
    record.kindOrMessageId = kind;
    record.type = type;
}

// Owns the arguments from the start: if making room throws, they are deleted here, as no record
// holds them yet.
__attribute__((noinline, cold)) void NodeManager::appendRecordWithArgumentsBeyondRing(
    uint32_t type, EngineObjectNode* target, uint32_t messageId, engine::ArgumentsToNode* arguments)
{
    bool inRing;
    try {
        inRing = roomInRing();
    } catch (...) {
        delete arguments;
        throw;
    }
    if (inRing) {
        return appendRecordWithArguments(type, target, messageId, arguments);
    }
    Message& record = pending[pendingCount++];
    record.target = target;
    record.arguments = arguments;
    record.index = 0;
    record.kindOrMessageId = messageId;
    record.type = type;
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

// The mark on the object makes processNodeToComponentQueue drop replies to it and to the objects
// below it. The count goes down again when the node's detach notice comes back, and
// completeDeletions relies on it to know whether work is left.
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

void NodeManager::substituteMessageToNode(EngineObjectNode* node, uint32_t messageId,
                                          engine::ArgumentsToNode* arguments)
{
    appendRecordWithArguments(messageToNode, node, messageId, arguments);
}

// The record has no target and applying it does nothing; the arguments are deleted when its batch
// is released, in order with the records queued before it.
void NodeManager::substituteArgumentsToFree(engine::ArgumentsToNode* arguments)
{
    appendRecordWithArguments(freeArguments, nullptr, 0, arguments);
}

void NodeManager::prepareOwnersBatch()
{
    owner->prepareBatch();
}

// Copies the pending list into a single block: alignment slack, header, then the records. The list
// itself is left untouched, so a failed allocation loses nothing.
NodeManager::MessageBatch* NodeManager::makeBlockBatch()
{
    const std::size_t count = pendingCount;
    // The allocator's blocks follow a 4-byte header, so they are only
    // 4-aligned: ask for room to align the batch ourselves.
    const std::size_t bytes = alignof(MessageBatch) + sizeof(MessageBatch) + count * sizeof(Message);
    // The allocator takes a 32-bit size; a larger total would be cut short by the cast below.
    if (bytes > UINT32_MAX) {
        throw engine::BadAllocation();
    }
    void* block = batchAllocator->allocate(uint32_t(bytes));
    char* header = static_cast<char*>(alignUp(block, alignof(MessageBatch)));
    auto* items = reinterpret_cast<Message*>(header + sizeof(MessageBatch));
    std::uninitialized_copy(pending.get(), pending.get() + count, items);
    // The original block address is kept because the header may have been moved up by the
    // alignment, and free needs the address that allocate returned.
    return new (header) MessageBatch{uint32_t(count), 0, items, block};
}

// Publishes everything queued since the last commit as one batch, so the audio side gets an event
// whole. With nothing queued it returns without using an entry.
void NodeManager::commitBeyondRing()
{
    std::uintptr_t entry;
    if (spilled) {
        entry = reinterpret_cast<std::uintptr_t>(makeBlockBatch());
        pendingCount = 0;
        spilled = false;
        // The next record looks at the audio side's position again.
        ringLimit = ringEnd;
    } else if (ringEnd != ringStart) {
        // Three records give 3 << 1 | 1 = 7; nextBatch sees the low bit and gets 3 back with 7 >>
        // 1. The start is not stored, as it follows from the records already given back.
        entry = std::uintptr_t(ringEnd - ringStart) << 1 | 1;
    } else {
        return;
    }
    const uint32_t write = batchWriteCounter.load(std::memory_order_relaxed);
    // The audio thread may be stopped for a while: wait for room rather than
    // overwrite a batch it has not applied.
    while (write - batchesFreedSeen >= RING_SIZE) {
        batchesFreedSeen = uint32_t(freed.load(std::memory_order_acquire));
        if (write - batchesFreedSeen >= RING_SIZE) {
            yieldProcessor();
        }
    }
    batchRing[write & RING_MASK] = entry;
    ringStart = ringEnd;
    // The release store makes the entry and its records visible together; it has to come after
    // both are written.
    batchWriteCounter.store(write + 1, std::memory_order_release);
}

// Looks at the oldest batch without consuming it: until freed advances, a further call gives the
// same one. For a ring run the result is the shared ringBatch, which the next ring run overwrites.
inline NodeManager::MessageBatch* NodeManager::nextBatch() noexcept
{
    const uint64_t given = freed.load(std::memory_order_relaxed);
    const auto batches = uint32_t(given);
    if (batches == batchWriteCounter.load(std::memory_order_acquire)) {
        return nullptr;
    }
    const std::uintptr_t entry = batchRing[batches & RING_MASK];
    if ((entry & 1) == 0) {
        return reinterpret_cast<MessageBatch*>(entry);
    }
    ringBatch.count = uint32_t(entry >> 1);
    // Runs are given back in the order they were committed, so the next one starts where the
    // records given back so far end.
    ringBatch.first = uint32_t(given >> 32);
    return &ringBatch;
}

NodeManager::MessageBatch* NodeManager::takeMessageBatch() noexcept
{
    return nextBatch();
}

// Kept per thread, so a node can tell whether the current thread is applying a batch;
// releaseOnModelThread sends its reply through this manager.
constinit thread_local NodeManager* NodeManager::applying = nullptr;

NodeManager* NodeManager::applyingOnThisThread() noexcept
{
    return applying;
}

bool NodeManager::applyOtherRecord(const Message& record)
{
    switch (record.type) {
    case addChild:
        record.target->addChildNode(record.kindOrMessageId, record.child, record.index);
        break;
    case removeChild:
        record.target->removeChildNode(record.kindOrMessageId, record.child, record.index);
        break;
    case clearChildren:
        record.target->clearChildNodes(record.kindOrMessageId);
        break;
    // The node is only taken out of use here: it detaches, its watchers drop it and its holder
    // forgets it. It is not deleted, because the model side still names it;
    // sendDetachedNodeNotices reports it and the model side frees it together with its object.
    case deleteNode:
        record.target->onDetach();
        record.target->detachWatchers();
        if (EngineObjectNode* holder = record.target->partHolder) {
            record.target->partHolder = nullptr;
            holder->forgetPart(record.target);
        }
        detachedNodes.push_back(record.target);
        break;
    case freeArguments:
        return true;
    default:
        break;
    }
    return false;
}

inline void NodeManager::applyRecords(const Message* const begin, const Message* const end)
{
    for (const Message* record = begin; record != end; ++record) {
        applyRecord(*record);
    }
}

// Applies the records but frees nothing; freeMessageBatch has to follow, or nextBatch returns the
// same batch again.
void NodeManager::applyMessageBatch(MessageBatch* batch)
{
    ApplyingScope scope(this);
    // A batch without a block is a run in the record ring.
    if (batch->block != nullptr) {
        applyRecords(batch->items, batch->items + batch->count);
    } else {
        applyRingRecords(batch->first, batch->count);
    }
}

inline void NodeManager::releaseRingRecords(uint32_t first, uint32_t count) noexcept
{
    for (uint32_t position = first, end = first + count; position != end; ++position) {
        delete ringSlot(position).ownedArguments();
    }
}

inline void NodeManager::releaseBlockBatch(MessageBatch* batch) noexcept
{
    const Message* const end = batch->items + batch->count;
    for (const Message* record = batch->items; record != end; ++record) {
        delete record->ownedArguments();
    }
    // Frees the records with their header: they share the block.
    batchAllocator->free(batch->block);
}

// Packs both counters into one word, records in the upper half and batches in the lower: 5 records
// and 2 batches give 0x0000000500000002. A single store means the model thread cannot see one
// count without the other.
inline void NodeManager::giveBack(uint32_t records, uint32_t batches) noexcept
{
    // Only now may the model thread write the slots again.
    freed.store(uint64_t(records) << 32 | batches, std::memory_order_release);
}

// A block batch uses no ring slots, so only a ring run moves the record count. Arguments are
// deleted before giveBack, since the slots may be overwritten right after it.
void NodeManager::freeMessageBatch(MessageBatch* batch) noexcept
{
    const uint64_t given = freed.load(std::memory_order_relaxed);
    auto records = uint32_t(given >> 32);
    if (batch->block != nullptr) {
        releaseBlockBatch(batch);
    } else {
        releaseRingRecords(batch->first, batch->count);
        records += batch->count;
    }
    // The addition is done in 32 bits, so a wrapping batch count does not carry into the records.
    giveBack(records, uint32_t(given) + 1);
}

void NodeManager::releaseRingRecordsOutside(uint32_t first, uint32_t count, ApplyingScope& scope) noexcept
{
    scope.outside();
    releaseRingRecords(first, count);
    scope.inside();
}

// Call only from a catch block, because the bare throw passes on the current exception and would
// end the program without one. The whole run is released and counted as done, including records
// not yet applied, so it is not applied a second time.
void NodeManager::failRingBatch(uint32_t first, uint32_t count, uint32_t batches, ApplyingScope& scope)
{
    scope.outside();
    releaseRingRecords(first, count);
    giveBack(first + count, batches + 1);
    throw;
}

// On success the block is released but the counters stay as they are. On failure this also gives
// the batch back before passing the exception on, with the record count unchanged because a block
// takes no ring slots.
void NodeManager::applyBlockBatch(MessageBatch* batch, uint64_t given, ApplyingScope& scope)
{
    try {
        applyRecords(batch->items, batch->items + batch->count);
    } catch (...) {
        scope.outside();
        releaseBlockBatch(batch);
        giveBack(uint32_t(given >> 32), uint32_t(given) + 1);
        throw;
    }
    scope.outside();
    releaseBlockBatch(batch);
    scope.inside();
}

// Plays both sides on the calling thread: commits, applies, sends the notices and handles the
// replies. No other thread may apply batches meanwhile, since detachedNodes and ringBatch have no
// lock. The limit of 64 rounds ends the loop even if each round queues new work.
void NodeManager::completeDeletions()
{
    commitPendingMessages();
    // An object destroyed here may release others: their deletions are
    // queued again and done by the next round.
    for (int round = 0; round < 64 && (pendingDeletions > 0 || getPendingRecordCount() > 0); ++round) {
        applyPendingMessageBatches();
        sendDetachedNodeNotices();
        processNodeToComponentQueue();
        commitPendingMessages();
    }
    // The last round may have ended with a commit; this pass applies it and handles its replies.
    applyPendingMessageBatches();
    sendDetachedNodeNotices();
    processNodeToComponentQueue();
}

void NodeManager::sendDetachedNodeNotices()
{
    for (EngineObjectNode* node : detachedNodes) {
        // The object is still there, as it waits for this very notice before it is destroyed.
        sendMessageToComponent(node->getEngineObject(), NODE_DETACHED_MESSAGE, nullptr);
    }
    detachedNodes.clear();
}

// Takes over the arguments in either case: they travel with the message, or are deleted if no
// block can be had. Several threads may send at once, since fetch_add gives each its own slot.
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
    // Waits while the claimed slot still belongs to an unread message from one lap earlier.
    while (claimed - returnReadCounter.load(std::memory_order_acquire) >= RING_SIZE) {
        yieldProcessor();
    }
    ReturnSlot& slot = returnRing[claimed & RING_MASK];
    slot.message = message;
    // Set last, because the reader takes the slot's message as soon as it sees the flag.
    slot.ready.store(1, std::memory_order_release);
}

void NodeManager::releaseReturnMessage(ReturnMessage* message) noexcept
{
    delete message->arguments;
    // The message was built with placement new in a pool block, so its destructor is called by
    // hand before the block goes back.
    message->~ReturnMessage();
    returnMessagePool().free(message);
}

// An object below one that is being deleted counts as well. The walk ends at the first parent that
// is not an EngineObject.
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
    // Notices read in this pass can bring pendingDeletions down to zero while their objects still
    // wait in deletedObjects. The value at entry keeps the check for replies to them switched on
    // until the pass ends.
    const int32_t pendingAtEntry = pendingDeletions;
    // Read once, so replies sent by the handlers wait for the next call and the loop has a fixed
    // end.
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
        // Advanced only after the flag is cleared: a producer that sees the new position may fill
        // the slot at once, and a later clear would wipe its flag. It also comes before the
        // handler, so the slot is already free while the handler runs.
        returnReadCounter.store(++read, std::memory_order_release);

        BASE_ASSERT(message->object != nullptr);
        if (message->messageId == NODE_DETACHED_MESSAGE) {
            // Collected rather than destroyed here, as later messages in the same pass may still
            // name the object or one below it.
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
            // Watchers hear of the object while it still exists; one that returns true is dropped
            // from the list.
            if ((*it)->forgetEngineObject(object)) {
                it = watchers.erase(it);
            } else {
                ++it;
            }
        }
        // Taken from the object first, so that ~EngineObject finds no node and the delete below is
        // the only one.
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

// A watcher already in the list is not added again, so it is told once for each object.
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
