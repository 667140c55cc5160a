#pragma once

// NodeManager: the one channel between a project's model objects and the
// engine's graph of nodes, one per engine (that is, per connected project).
//
// Aims: model code (engine objects, on the "Object Manager" thread, inside an
// event of the document's object manager) never touches a node that the
// audio thread may be running. It queues structural edits and messages here;
// the end of the outermost event commits them as one batch, which the audio
// thread applies in queue order before its next chunk. Nodes answer through
// the return ring, which the object-manager tick drains every 15 ms. A
// released engine object whose node may still be running is not deleted at
// once: its node is detached by the audio thread, and the tick after the
// following chunk end destroys the object and then the node.
//
// Record types, in the order the audio side knows them: 0 add child, 1 remove
// child, 2 clear the children of a kind, 3 message to a node, 4 delete a node,
// 5 arguments to free only (a message for an object that has no node: its
// arguments are released on the audio side, in allocation order).
//
// Life cycle: the engine creates its node manager and publishes it as
// `currentNodeManager` for the event in which it was made; afterwards each
// outermost event of the document's object manager publishes it at its start
// and clears it at its end. `engineIsPresent` is set while an engine exists.
// Model code queues records only while both are set (`activeNodeManager`).
//
// Threads and ownership: the records of an event are written straight into
// a ring of record slots that only the model thread writes ahead of what it
// has published; committing publishes the event as one entry of the batch
// ring, and the audio thread applies whole entries only, so a batch stays
// all or nothing and in order. An event whose records do not fit the record
// ring's free slots (a large one, or any while the audio thread lags) is
// moved to the pending list and committed as one block taken on the model
// thread and given back on the audio thread in the order it was taken, as
// are ArgumentsToNode records (ordered single-producer single-consumer
// allocators). Queueing a record allocates nothing once the pending list
// has grown to the size of the largest such event. Return messages come from a lock-free pool and may be sent by
// any processing thread. The queueing operations run on the model thread only.
// Tests stand a recording manager in for this one: the structural edits are
// virtual, and messages (the common record, queued inline by their callers)
// reach a virtual only in a manager made as a substitute.

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "engine/core/Arguments.h"
#include "tmo/engine/EngineObjectNode.h"

namespace engine {
class ArgumentsToNode;
class ArgumentsToObject;
} // namespace engine

namespace base::core {
class SingleProducerSingleConsumerOrderedMemoryAllocator;
} // namespace base::core

namespace tmo::core {

class EngineObject;
class EngineObjectNode;
class TamsoEngine;

class NodeManager {
public:
    // One queued record, kept by value: in the record ring, or in the pending
    // list and then in its batch's block. Plain data: the batch owns the arguments. No
    // type has both a child and arguments, so they share a slot (two records
    // to a cache line).
    struct Message {
        EngineObjectNode* target = nullptr; // parent (0-2), addressed node (3, 4), null (5)
        union {
            EngineObjectNode* child = nullptr;  // 0, 1
            engine::ArgumentsToNode* arguments; // 3, 5
        };
        std::size_t index = 0;        // 0, 1 (left as it was in ring slots of the others)
        uint32_t kindOrMessageId = 0; // child kind (0-2) or message id (3)
        uint32_t type = 0;

        // The arguments this record owns, or null.
        engine::ArgumentsToNode* ownedArguments() const noexcept
        {
            return type == messageToNode || type == freeArguments ? arguments : nullptr;
        }
    };
    // The records of one object-manager event: either `count` slots of the
    // record ring from `first` on (wrapping at its end; `block` is null), or
    // this header and its `count` records after it in one block of the batch
    // allocator.
    struct MessageBatch {
        uint32_t count = 0;
        uint32_t first = 0;       // ring batches: the record position of the first record
        Message* items = nullptr; // block batches: right after the header
        void* block = nullptr;    // block batches: the allocator's block, as it gave it
    };
    // A node's message to its engine object.
    struct ReturnMessage {
        EngineObject* object = nullptr;
        uint32_t messageId = 0;
        engine::ArgumentsToObject* arguments = nullptr;
    };
    // Keeps a set of engine objects (track recorders) and must forget one
    // before it is destroyed.
    class EngineObjectSetWatcher {
    public:
        virtual ~EngineObjectSetWatcher() = default;
        // Object-manager thread. Forgets the object; answers true when the
        // set is empty afterwards.
        virtual bool forgetEngineObject(EngineObject* object) = 0;
    };

    enum RecordType : uint32_t {
        addChild = 0,
        removeChild = 1,
        clearChildren = 2,
        messageToNode = 3,
        deleteNode = 4,
        freeArguments = 5,
    };
    static constexpr uint32_t RING_SIZE = 65536;
    // Record slots of the record ring: an event with more records than are
    // free there goes in a block of its own.
    static constexpr uint32_t RECORD_RING_SIZE = 4096;
    // Tells an engine object that its node has been detached; never reaches
    // handleNodeMessage.
    static constexpr uint32_t NODE_DETACHED_MESSAGE = 0x8F000000;

    // Any thread. Builds the rings and the chunk allocators; throws
    // engine::BadAllocation when memory is short.
    explicit NodeManager(TamsoEngine* owner = nullptr) : NodeManager(owner, false) {}
    NodeManager(const NodeManager&) = delete;
    NodeManager& operator=(const NodeManager&) = delete;
    // Frees every unapplied batch (without applying it), the pending records
    // and every undelivered return message, with their arguments.
    virtual ~NodeManager();

    // Object-manager thread, inside an event. Appends an add-child edit
    // (type 0): `parent` takes `child` as a child of `kind` at `index`.
    virtual void queueAddChildNode(EngineObjectNode* parent, uint32_t kind, EngineObjectNode* child,
                                   std::size_t index);
    // The same for a removal (type 1).
    virtual void queueRemoveChildNode(EngineObjectNode* parent, uint32_t kind, EngineObjectNode* child,
                                      std::size_t index);
    // Appends a clear of every child of `kind` of `parent` (type 2).
    virtual void queueClearChildNodes(EngineObjectNode* parent, uint32_t kind);
    // Marks the object's node deletion as pending and appends a delete record
    // for its node (type 4).
    virtual void queueDeleteNode(EngineObject* engineObject, EngineObjectNode* node);

    // Object-manager thread, inside an event; called by
    // EngineObject::sendMessageToNode only. Appends a message (type 3) for
    // `node`; the manager owns `arguments` (may be null) from here on.
    void queueMessageToNode(EngineObjectNode* node, uint32_t messageId, engine::ArgumentsToNode* arguments)
    {
        if (substitute) [[unlikely]] {
            return substituteMessageToNode(node, messageId, arguments);
        }
        appendRecordWithArguments(messageToNode, node, messageId, arguments);
    }
    // Appends arguments to be freed on the audio side only (type 5); the
    // manager owns them from here on. `arguments` is never null.
    void queueArgumentsToFree(engine::ArgumentsToNode* arguments)
    {
        if (substitute) [[unlikely]] {
            return substituteArgumentsToFree(arguments);
        }
        appendRecordWithArguments(freeArguments, nullptr, 0, arguments);
    }

    // Object-manager thread, at the end of the outermost event. Publishes the
    // pending records as one batch (nothing when none are pending); waits,
    // yielding, while the ring holds RING_SIZE unapplied batches.
    void commitPendingMessages()
    {
        // Atom nodes made in this event find their user-input slots handed
        // over in the same batch, ahead of the first chunk that runs them.
        if (owner != nullptr) {
            prepareOwnersBatch();
        }
        // An event of ring records whose batch finds a free entry is one
        // entry and one counter store; the rest goes out of line.
        const uint32_t write = batchWriteCounter.load(std::memory_order_relaxed);
        if (spilled || write - batchesFreedSeen >= RING_SIZE) {
            return commitBeyondRing();
        }
        if (ringEnd == ringStart) {
            return;
        }
        batchRing[write & (RING_SIZE - 1)] = std::uintptr_t(ringEnd - ringStart) << 1 | 1;
        ringStart = ringEnd;
        batchWriteCounter.store(write + 1, std::memory_order_release);
    }

    // Audio thread, before a chunk. The next committed batch, or null. One
    // batch at a time: the batch taken is freed before the next is taken.
    MessageBatch* takeMessageBatch() noexcept;
    // Audio thread. Applies every record of the batch in order. A record's
    // node operation that throws leaves the rest unapplied; the caller frees
    // the batch all the same (applyPendingMessageBatches does).
    void applyMessageBatch(MessageBatch* batch);
    // Audio thread. Gives the batch, its records and their arguments back to
    // their allocators or to the record ring.
    void freeMessageBatch(MessageBatch* batch) noexcept;
    // Audio thread, before a chunk: takes, applies and frees every committed
    // batch in order. Inline: most chunks find none, and a batch of ring
    // records without arguments costs no call but the nodes'.
    inline void applyPendingMessageBatches();
    // The manager whose batch the calling thread is applying, or null. Nodes
    // answer their objects through it: outside events `currentNodeManager`
    // is null, and the audio thread applies batches outside events.
    static NodeManager* applyingOnThisThread() noexcept;
    // Audio thread, after a chunk: tells the engine object of every node
    // detached during the chunk (NODE_DETACHED_MESSAGE) and empties the list.
    void sendDetachedNodeNotices();

    // Any processing thread. Queues a message for the object's
    // handleNodeMessage, taking ownership of `arguments` (may be null). Never
    // blocks unless RING_SIZE messages wait; throws engine::BadAllocation when
    // the pool is empty and the system allocator fails.
    void sendMessageToComponent(EngineObject* object, uint32_t messageId, engine::ArgumentsToObject* arguments);

    // Object-manager tick. Delivers the nodes' messages (dropping those for
    // objects whose deletion, or an owner's, is under way), then destroys the
    // engine objects whose nodes are detached and deletes their nodes.
    void processNodeToComponentQueue();

    // Object-manager thread, at teardown, once no audio thread applies
    // batches any more and while the graph still exists: does what the audio
    // thread and the next ticks would have done with what is queued (commits
    // the pending records, applies every batch, tells the detached nodes'
    // objects and destroys them with their nodes), so that no deletion still
    // queued leaves its object and node unfreed when the manager goes.
    void completeDeletions();

    // Deletions queued and not yet completed.
    int32_t getPendingDeletionCount() const noexcept { return pendingDeletions; }
    // Records queued in the current event, not yet committed.
    std::size_t getPendingRecordCount() const noexcept { return pendingCount + (ringEnd - ringStart); }

    // Object-manager thread. Track recorders that hold engine objects.
    void addEngineObjectSetWatcher(EngineObjectSetWatcher* watcher);
    // Object-manager thread. A watcher going away before its set is empty.
    void removeEngineObjectSetWatcher(EngineObjectSetWatcher* watcher);

    TamsoEngine* getOwner() const noexcept { return owner; }

    // Set while the document renders offline; read by plug-in device nodes.
    std::atomic<uint8_t> rendering{0};

protected:
    // For a manager that stands in for this one's message queueing (a test's
    // recording manager): every message and every release of arguments goes
    // to the two functions below instead of the record ring.
    struct Substitute {};
    explicit NodeManager(Substitute, TamsoEngine* owner = nullptr) : NodeManager(owner, true) {}
    // Called in place of queueing, in a manager made as a substitute only;
    // these versions queue as the manager does otherwise.
    virtual void substituteMessageToNode(EngineObjectNode* node, uint32_t messageId,
                                         engine::ArgumentsToNode* arguments);
    virtual void substituteArgumentsToFree(engine::ArgumentsToNode* arguments);

private:
    static constexpr uint32_t RECORD_MASK = RECORD_RING_SIZE - 1;
    NodeManager(TamsoEngine* owner, bool substitute);
    // A few stores while the record ring has a free slot; the rest goes out
    // of line.
    inline void appendRecord(uint32_t type, EngineObjectNode* target, EngineObjectNode* child, uint32_t kind,
                             std::size_t index);
    void appendRecordWithArguments(uint32_t type, EngineObjectNode* target, uint32_t messageId,
                                   engine::ArgumentsToNode* arguments)
    {
        const uint32_t end = ringEnd;
        if (end == ringLimit) [[unlikely]] {
            return appendRecordWithArgumentsBeyondRing(type, target, messageId, arguments);
        }
        Message& record = ringSlot(end);
        record.target = target;
        record.arguments = arguments;
        record.kindOrMessageId = messageId;
        record.type = type;
        // Stored after the record, which might alias it as far as the
        // compiler knows: an inlined commit then needs no load of it.
        ringEnd = end + 1;
    }
    // The same when the record ring may have no free slot: out of line, so
    // that the common case above is a few stores and keeps no frame.
    void appendRecordBeyondRing(uint32_t type, EngineObjectNode* target, EngineObjectNode* child, uint32_t kind,
                                std::size_t index);
    void appendRecordWithArgumentsBeyondRing(uint32_t type, EngineObjectNode* target, uint32_t messageId,
                                             engine::ArgumentsToNode* arguments);
    // Makes room for the next record: in the ring while it has a free slot
    // (answers true), else in the pending list, to which the event's ring
    // records move first.
    bool roomInRing();
    void growPending();
    MessageBatch* makeBlockBatch();
    // Object-manager thread: the owner engine's additions to the batch.
    void prepareOwnersBatch();
    void commitBeyondRing();
    Message& ringSlot(uint32_t position) const noexcept { return recordRing[position & RECORD_MASK]; }
    // Names the manager whose batches this thread applies, for as long as it
    // does; `outside` steps out of it for a while (while arguments are
    // released, which happens outside it as in freeMessageBatch).
    class ApplyingScope {
    public:
        explicit ApplyingScope(NodeManager* manager) noexcept : manager(manager), previous(applying)
        {
            applying = manager;
        }
        ~ApplyingScope() { applying = previous; }
        void outside() noexcept { applying = previous; }
        void inside() noexcept { applying = manager; }

    private:
        NodeManager* const manager;
        NodeManager* const previous;
    };
    // Constant-initialised, so that inlined code reaches it without a call.
    static constinit thread_local NodeManager* applying;
    // The parts of applyPendingMessageBatches that stay out of line: a block
    // batch applied and freed (`given`: the positions given back so far); a
    // ring batch's arguments released; a ring batch whose apply threw freed
    // and given back, the exception passed on.
    void applyBlockBatch(MessageBatch* batch, uint64_t given, ApplyingScope& scope);
    __attribute__((noinline)) void releaseRingRecordsOutside(uint32_t first, uint32_t count,
                                                             ApplyingScope& scope) noexcept;
    [[noreturn]] __attribute__((noinline)) void failRingBatch(uint32_t first, uint32_t count, uint32_t batches,
                                                              ApplyingScope& scope);
    inline MessageBatch* nextBatch() noexcept;
    // Answer whether the record or one of the records owns arguments.
    bool applyRecord(const Message& record)
    {
        // Messages are the common record: one predictable test, and the rest
        // out of line, so that the loops around keep their positions in
        // registers. Whether the message owns arguments is read before the
        // node's call, so that nothing of the record stays live across it.
        if (record.type == messageToNode) [[likely]] {
            const bool owning = record.arguments != nullptr;
            record.target->processMessage(record.kindOrMessageId, record.arguments);
            return owning;
        }
        return applyOtherRecord(record);
    }
    __attribute__((noinline)) bool applyOtherRecord(const Message& record);
    bool applyRingRecords(uint32_t first, uint32_t count)
    {
        // Positions wrap at the ring's end: a batch may run over it.
        bool owning = false;
        for (uint32_t position = first, end = first + count; position != end; ++position) {
            owning |= applyRecord(ringSlot(position));
        }
        return owning;
    }
    inline void applyRecords(const Message* begin, const Message* end);
    inline void releaseRingRecords(uint32_t first, uint32_t count) noexcept;
    inline void releaseBlockBatch(MessageBatch* batch) noexcept;
    // Publishes how far the audio side has given records and batches back.
    inline void giveBack(uint32_t records, uint32_t batches) noexcept;
    static void releaseReturnMessage(ReturnMessage* message) noexcept;
    static bool deletionUnderWay(EngineObject* object);

    struct RingDeleter {
        void operator()(Message* ring) const noexcept;
    };

    // Read by both sides, written by neither after construction.
    TamsoEngine* owner;
    // Batch ring entries: a block batch's address, or (count << 1) | 1 for
    // `count` records of the record ring.
    std::unique_ptr<std::uintptr_t[]> batchRing;
    std::unique_ptr<Message[], RingDeleter> recordRing;
    struct ReturnSlot {
        std::atomic<uint8_t> ready{0};
        ReturnMessage* message = nullptr;
    };
    std::unique_ptr<ReturnSlot[]> returnRing;
    std::unique_ptr<base::core::SingleProducerSingleConsumerOrderedMemoryAllocator> batchAllocator;
    const bool substitute;

    // Model thread (the audio thread reads the write counter only). The
    // current event's records are the ring's [ringStart, ringEnd) or, once
    // they outgrew its free slots, the pending list (grown by doubling, never
    // shrunk). Positions count records and wrap at 2^32.
    alignas(64) std::atomic<uint32_t> batchWriteCounter{0};
    uint32_t batchesFreedSeen = 0; // as last read from `freed`
    uint32_t ringStart = 0;
    uint32_t ringEnd = 0;
    uint32_t ringLimit = 0; // ringEnd may grow to this without a look at `freed`
    bool spilled = false;
    std::unique_ptr<Message[]> pending;
    std::size_t pendingCount = 0;
    std::size_t pendingCapacity = 0;
    int32_t pendingDeletions = 0;
    std::vector<EngineObject*> deletedObjects;
    std::vector<EngineObjectSetWatcher*> watchers;

    // Audio thread (the model thread reads `freed` only). What it has given
    // back: (record position << 32) | batch count, one store per batch; the
    // audio side's own position too.
    alignas(64) std::atomic<uint64_t> freed{0};
    MessageBatch ringBatch; // what takeMessageBatch hands out for ring batches
    std::vector<EngineObjectNode*> detachedNodes;

    // The return ring's counters: the tick reads, any processing thread
    // claims slots.
    alignas(64) std::atomic<uint64_t> returnReadCounter{0};
    // Alone on its line: the class's alignment pads the rest.
    alignas(64) std::atomic<uint64_t> returnWriteCounter{0};
};

inline void NodeManager::applyPendingMessageBatches()
{
    // One applying scope for the whole run. The audio side's positions stay
    // in one local, as they are given back: the nodes' calls could change any
    // member as far as the compiler knows.
    uint64_t given = freed.load(std::memory_order_relaxed);
    if (uint32_t(given) == batchWriteCounter.load(std::memory_order_acquire)) {
        return;
    }
    ApplyingScope scope(this);
    do {
        const auto batches = uint32_t(given);
        const std::uintptr_t entry = batchRing[batches & (RING_SIZE - 1)];
        if ((entry & 1) != 0) [[likely]] {
            const auto first = uint32_t(given >> 32);
            const auto count = uint32_t(entry >> 1);
            bool owning;
            try {
                owning = applyRingRecords(first, count);
            } catch (...) {
                failRingBatch(first, count, batches, scope);
            }
            // Most batches own no arguments: no second pass for them.
            if (owning) [[unlikely]] {
                releaseRingRecordsOutside(first, count, scope);
            }
            given += uint64_t(count) << 32;
        } else {
            applyBlockBatch(reinterpret_cast<MessageBatch*>(entry), given, scope);
        }
        // The batch count wraps on its own, without carrying into the record
        // position.
        given = (given & ~uint64_t(UINT32_MAX)) | uint32_t(batches + 1);
        freed.store(given, std::memory_order_release);
    } while (uint32_t(given) != batchWriteCounter.load(std::memory_order_acquire));
}

// The node manager of the document whose object-manager event is open; null
// outside events and before an engine exists. Exchanged atomically.
extern std::atomic<NodeManager*> currentNodeManager;

// Set while an engine exists: from the construction of an engine object until
// the document's object manager is destroyed.
extern std::atomic<bool> engineIsPresent;

// Set while an engine's graph exists and an audio thread may run it: from
// the engine's construction until its graph is deleted. Clear while an
// engine is present, it marks the teardown: a released object that no node
// manager takes deletes the node that no other node holds.
extern std::atomic<bool> engineGraphIsRunning;

// Object-manager thread. Above 0 while the tick destroys engine objects:
// objects they release are deleted at once.
extern std::atomic<int32_t> engineObjectDeletionDepth;

// Any thread. The node manager that model code may queue records with: the
// current one while an engine is present, else null.
NodeManager* activeNodeManager();

} // namespace tmo::core
