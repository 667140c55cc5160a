#pragma once

// ConcurrentQueue: a bounded ring of pointers for any number of producers and
// consumers, without locks. The engine uses it as task queue, free list and
// mailbox.
//
// Aims: push and tryPop never take a lock and never allocate; every pointer
// pushed is popped exactly once; pointers leave in the order their pushes
// claimed a position.
// Invariants: capacity is a power of two, at least 1024; writeCounter -
// readCounter <= capacity (both wrap modulo 2^32). Each slot carries the
// counter value it is ready for: a slot is free for the push that claims
// counter c when its sequence is c, and full for the pop of c when it is c + 1.
// That tag is what keeps a consumer that stalls between claiming a position and
// emptying its slot from handing the next lap's pointer out twice.
// Life cycle: construct -> push / tryPop from any threads -> destroy once no
// thread uses it (pointers still inside are not owned and simply forgotten).

#include "base/core/String.h"

#include <atomic>
#include <cstdint>
#include <memory>

namespace base::core {

class ConcurrentQueue {
public:
    // Capacity raised to the next power of two, then to at least 1024. The name
    // appears in the overflow message.
    ConcurrentQueue(const String& name, uint32_t requestedCapacity);
    ConcurrentQueue(const ConcurrentQueue&) = delete;
    ConcurrentQueue& operator=(const ConcurrentQueue&) = delete;
    ~ConcurrentQueue();

    // Any thread. `pointer` must not be null. Never fails: while the queue is
    // full it prints "Queue <name> overflow (capacity = <n>)" once per queue on
    // System::err and yields until a consumer makes room.
    void push(void* pointer);

    // Any thread. Like push, but answers false at once (printing nothing) when
    // the queue is full.
    bool tryPush(void* pointer);

    // Any thread; never blocks on an empty queue. True with the oldest pointer
    // in `out`; false with `out` untouched when the queue is empty.
    bool tryPop(void*& out);

    template <class T>
    bool tryPop(T*& out)
    {
        void* p;
        if (!tryPop(p)) {
            return false;
        }
        out = static_cast<T*>(p);
        return true;
    }

    uint32_t getCapacity() const noexcept { return capacity; }
    const String& getName() const noexcept { return name; }
    // Any thread; a snapshot (exact only while nobody pushes or pops).
    uint32_t size() const noexcept { return writeCounter.load() - readCounter.load(); }
    // True once the overflow line has been printed.
    bool wasOverflowReported() const noexcept { return overflowReported.load(); }

private:
    struct alignas(16) Slot {
        std::atomic<uint32_t> sequence;
        std::atomic<void*> pointer;
    };

    enum class PushResult { done, full };
    PushResult pushOnce(void* pointer);

    const uint32_t capacity;
    const uint32_t mask;
    alignas(64) std::atomic<uint32_t> readCounter{0};
    alignas(64) std::atomic<uint32_t> writeCounter{0};
    alignas(64) std::unique_ptr<Slot[]> slots;
    String name;
    std::atomic<bool> overflowReported{false};
};

} // namespace base::core
