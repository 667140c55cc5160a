#include "base/core/ThreadPool.h"

#include "base/core/StringBuilder.h"

#include "CpuRelax.h"
#include "FloatingPointControl.h"

#include <algorithm>
#include <sched.h>

namespace base::core {

namespace {
thread_local int32_t currentWorkerIndex = -1;
constexpr uint32_t taskQueueCapacity = 1048576;
} // namespace

ThreadPoolThread::ThreadPoolThread(ThreadPool& owner, uint32_t index, const String& name, ThreadPriority priority)
    : Thread(name, priority), pool(owner), workerIndex(index)
{
}

ThreadPoolThread::~ThreadPoolThread()
{
    join();
}

void ThreadPoolThread::run()
{
    pool.workerLoop(workerIndex);
}

void ThreadPool::TaskBatch::add(Task* task)
{
    count.fetch_add(1, std::memory_order_relaxed);
    pool.pendingTasks.fetch_add(1, std::memory_order_relaxed);
    if (task->getQueueReference() == Task::QueueReference::held) {
        task->incrementRefCount();
    }
    pool.taskQueue.push(task);
}

void ThreadPool::TaskBatch::flush()
{
    int32_t n = count.exchange(0, std::memory_order_relaxed);
    if (n > 0) {
        pool.workSemaphore.release(n);
    }
}

void ThreadPool::ParallelForBase::execute(ThreadPool& pool, uint32_t itemCount)
{
    if (itemCount == 0) {
        return;
    }
    // The previous generation has ended (every item claimed in it is done),
    // so nobody counts into doneItems until the new word below is seen.
    doneItems.store(0, std::memory_order_relaxed);
    items.store(static_cast<uint64_t>(itemCount) << 32, std::memory_order_release);
    // Begin the generation; helpers still queued or running from an earlier
    // call see it before they leave, so they count as helpers of this one.
    const uint64_t before = helpers.fetch_add(oneGeneration, std::memory_order_acq_rel);
    const uint32_t wanted = std::min(pool.getWorkerCount() - 1, itemCount - 1);
    const uint32_t present = static_cast<uint32_t>(before);
    if (wanted > present) {
        helperPool.store(&pool, std::memory_order_relaxed);
        helpersToStart.store(static_cast<int32_t>(wanted - present - 1), std::memory_order_relaxed);
        startHelper(pool);
    } else {
        helpersToStart.store(0, std::memory_order_relaxed);
    }
    runItems();
    waitUntilDone(itemCount);
    completion->acquire();
}

void ThreadPool::ParallelForBase::startHelper(ThreadPool& pool)
{
    helpers.fetch_add(1, std::memory_order_relaxed);
    pool.pendingTasks.fetch_add(1, std::memory_order_relaxed);
    pool.taskQueue.push(this);
    pool.workSemaphore.release(1);
}

bool ThreadPool::ParallelForBase::run()
{
    // Start the helpers still wanted before running items, so that they
    // wake while this one works and the caller paid for one wake-up only.
    for (uint32_t started = 0; started < helpersStartedPerHelper; ++started) {
        int32_t wanted = helpersToStart.load(std::memory_order_relaxed);
        do {
            if (wanted <= 0) {
                break;
            }
        } while (!helpersToStart.compare_exchange_weak(wanted, wanted - 1, std::memory_order_relaxed));
        if (wanted <= 0) {
            break;
        }
        startHelper(*helperPool.load(std::memory_order_relaxed));
    }
    uint64_t seen = helpers.load(std::memory_order_acquire);
    for (;;) {
        runItems();
        // Leave only if no generation began since `seen` was read: a new
        // call counted this helper as present, so it must look again.
        // Leaving is the last touch of this task: after it the owner may
        // destroy it.
        if (helpers.compare_exchange_weak(seen, seen - 1, std::memory_order_acq_rel, std::memory_order_acquire)) {
            return false;
        }
    }
}

void ThreadPool::ParallelForBase::runItems()
{
    uint64_t word = items.load(std::memory_order_acquire);
    for (;;) {
        const auto next = static_cast<uint32_t>(word);
        const auto n = static_cast<uint32_t>(word >> 32);
        if (next >= n) {
            return;
        }
        if (!items.compare_exchange_weak(word, word + 1, std::memory_order_acquire, std::memory_order_acquire)) {
            continue;
        }
        runItem(next);
        if (doneItems.fetch_add(1, std::memory_order_acq_rel) + 1 == n) {
            completion->release(1);
        }
        word = items.load(std::memory_order_acquire);
    }
}

void ThreadPool::ParallelForBase::waitUntilDone(uint32_t itemCount) noexcept
{
    // Items claimed by helpers are usually a moment from done: poll briefly
    // before the completion semaphore puts this thread to sleep.
    for (int spins = 0; spins < 4096; ++spins) {
        if (doneItems.load(std::memory_order_acquire) == itemCount) {
            return;
        }
        cpuRelax();
    }
}

void ThreadPool::ParallelForBase::waitForHelpers() const noexcept
{
    int spins = 0;
    while (static_cast<uint32_t>(helpers.load(std::memory_order_acquire)) != 0) {
        if (++spins < 256) {
            cpuRelax();
        } else {
            sched_yield();
        }
    }
}

ThreadPool::ThreadPool(const String& poolName, uint32_t workerCount, Thread::ThreadPriority priority)
    : ThreadPool(poolName, workerCount, priority, WorkerHooks{})
{
}

ThreadPool::ThreadPool(const String& poolName, uint32_t workerCount, Thread::ThreadPriority priority,
                       WorkerHooks workerHooks)
    : name(poolName), hooks(workerHooks), taskQueue(poolName, taskQueueCapacity), workSemaphore(0)
{
    if (workerCount == 0) {
        workerCount = 1;
    }
    workers.reserve(workerCount);
    for (uint32_t i = 0; i < workerCount; ++i) {
        StringBuilder workerName;
        workerName << name << "-" << static_cast<uint64_t>(i + 1);
        workers.emplace_back(new ThreadPoolThread(*this, i, workerName.toString(), priority));
    }
    for (auto& worker : workers) {
        worker->start();
    }
}

ThreadPool::~ThreadPool()
{
    stopping.store(true, std::memory_order_release);
    workSemaphore.release(static_cast<int32_t>(workers.size()));
    for (auto& worker : workers) {
        worker->join();
    }
    workers.clear();
}

void ThreadPool::waitForAllTasks()
{
    if (pendingTasks.load(std::memory_order_acquire) == 0) {
        return;
    }
    std::unique_lock<std::mutex> lock(mutex);
    allDone.wait(lock, [this] { return pendingTasks.load(std::memory_order_acquire) <= 0; });
}

int32_t ThreadPool::getCurrentWorkerIndex() noexcept
{
    return currentWorkerIndex;
}

void ThreadPool::acquireWork()
{
    // About 20 to 100 microseconds, depending on the processor's pause.
    for (int spins = 0; spins < 1024; ++spins) {
        if (workSemaphore.tryAcquire()) {
            return;
        }
        cpuRelax();
    }
    workSemaphore.acquire();
}

void ThreadPool::workerLoop(uint32_t workerIndex)
{
    const uint32_t previousMxcsr = getMxcsr();
    setMxcsr(flushToZeroMxcsr);
    currentWorkerIndex = static_cast<int32_t>(workerIndex);
    if (hooks.started != nullptr) {
        hooks.started();
    }
    for (;;) {
        acquireWork();
        Task* task = nullptr;
        while (!taskQueue.tryPop(task)) {
            if (stopping.load(std::memory_order_acquire)) {
                if (hooks.ending != nullptr) {
                    hooks.ending();
                }
                currentWorkerIndex = -1;
                setMxcsr(previousMxcsr);
                return;
            }
            cpuRelax();
        }
        if (task->run()) {
            task->decrementRefCount();
        }
        if (pendingTasks.fetch_sub(1, std::memory_order_acq_rel) == 1) {
            std::lock_guard<std::mutex> lock(mutex);
            allDone.notify_all();
        }
    }
}

} // namespace base::core
