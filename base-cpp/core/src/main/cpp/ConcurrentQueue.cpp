#include "base/core/ConcurrentQueue.h"

#include "base/core/PowerOfTwo.h"
#include "base/core/StringBuilder.h"
#include "base/core/OutputStream.h"
#include "base/core/System.h"

#include "CpuRelax.h"

#include <sched.h>

namespace base::core {

namespace {
uint32_t queueCapacityFor(uint32_t requested)
{
    uint32_t capacity = roundUpToPowerOfTwo(requested);
    return capacity < 1024 ? 1024 : capacity;
}
} // namespace

ConcurrentQueue::ConcurrentQueue(const String& queueName, uint32_t requestedCapacity)
    : capacity(queueCapacityFor(requestedCapacity)), mask(capacity - 1), slots(new Slot[capacity]), name(queueName)
{
    for (uint32_t i = 0; i < capacity; ++i) {
        slots[i].sequence.store(i, std::memory_order_relaxed);
        slots[i].pointer.store(nullptr, std::memory_order_relaxed);
    }
    std::atomic_thread_fence(std::memory_order_release);
}

ConcurrentQueue::~ConcurrentQueue() = default;

ConcurrentQueue::PushResult ConcurrentQueue::pushOnce(void* pointer)
{
    uint32_t w = writeCounter.load(std::memory_order_relaxed);
    for (;;) {
        Slot& slot = slots[w & mask];
        uint32_t sequence = slot.sequence.load(std::memory_order_acquire);
        int32_t difference = static_cast<int32_t>(sequence - w);
        if (difference == 0) {
            if (writeCounter.compare_exchange_weak(w, w + 1, std::memory_order_relaxed)) {
                slot.pointer.store(pointer, std::memory_order_relaxed);
                slot.sequence.store(w + 1, std::memory_order_release);
                return PushResult::done;
            }
            // w now holds the current counter; try again.
        } else if (difference < 0) {
            // The slot still holds the previous lap's pointer. Full when every
            // position is claimed; otherwise a consumer that has claimed it is
            // about to empty it.
            uint32_t r = readCounter.load(std::memory_order_acquire);
            if (w - r >= capacity) {
                return PushResult::full;
            }
            cpuRelax();
            w = writeCounter.load(std::memory_order_relaxed);
        } else {
            w = writeCounter.load(std::memory_order_relaxed);
        }
    }
}

void ConcurrentQueue::push(void* pointer)
{
    while (pushOnce(pointer) == PushResult::full) {
        if (!overflowReported.exchange(true)) {
            StringBuilder line;
            line << "Queue " << name << " overflow (capacity = " << static_cast<uint64_t>(capacity) << ")";
            System::err()->println(line.toString());
        }
        sched_yield();
    }
}

bool ConcurrentQueue::tryPush(void* pointer)
{
    return pushOnce(pointer) == PushResult::done;
}

bool ConcurrentQueue::tryPop(void*& out)
{
    uint32_t r = readCounter.load(std::memory_order_relaxed);
    for (;;) {
        Slot& slot = slots[r & mask];
        uint32_t sequence = slot.sequence.load(std::memory_order_acquire);
        int32_t difference = static_cast<int32_t>(sequence - (r + 1));
        if (difference == 0) {
            if (readCounter.compare_exchange_weak(r, r + 1, std::memory_order_relaxed)) {
                out = slot.pointer.load(std::memory_order_relaxed);
                slot.pointer.store(nullptr, std::memory_order_relaxed);
                slot.sequence.store(r + capacity, std::memory_order_release);
                return true;
            }
        } else if (difference < 0) {
            // Nothing stored at r yet: empty, unless a producer has claimed r and
            // is storing its pointer right now.
            if (writeCounter.load(std::memory_order_acquire) == r) {
                return false;
            }
            cpuRelax();
            r = readCounter.load(std::memory_order_relaxed);
        } else {
            r = readCounter.load(std::memory_order_relaxed);
        }
    }
}

} // namespace base::core
