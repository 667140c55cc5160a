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
    // Helper entries of the previous run may still sit in the queue; resetting
    // the counters under them would lose a count or run an item twice.
    waitForHelpers();
    if (itemCount == 0) {
        return;
    }
    count = itemCount;
    nextItem.store(0, std::memory_order_relaxed);
    doneItems.store(0, std::memory_order_relaxed);
    uint32_t helpers = std::min(pool.getWorkerCount() - 1, itemCount - 1);
    if (helpers > 0) {
        outstandingHelpers.store(static_cast<int32_t>(helpers), std::memory_order_relaxed);
        TaskBatch batch(pool);
        for (uint32_t i = 0; i < helpers; ++i) {
            batch.add(this);
        }
    }
    runItems();
    completion->acquire();
}

bool ThreadPool::ParallelForBase::run()
{
    runItems();
    // Last touch of this task: after it the owner may reuse or destroy it.
    outstandingHelpers.fetch_sub(1, std::memory_order_release);
    return false;
}

void ThreadPool::ParallelForBase::runItems()
{
    const uint32_t n = count;
    for (;;) {
        uint32_t index = nextItem.fetch_add(1, std::memory_order_relaxed);
        if (index >= n) {
            return;
        }
        runItem(index);
        if (doneItems.fetch_add(1, std::memory_order_acq_rel) + 1 == n) {
            completion->release(1);
        }
    }
}

void ThreadPool::ParallelForBase::waitForHelpers() const noexcept
{
    int spins = 0;
    while (outstandingHelpers.load(std::memory_order_acquire) != 0) {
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

void ThreadPool::workerLoop(uint32_t workerIndex)
{
    const uint32_t previousMxcsr = getMxcsr();
    setMxcsr(flushToZeroMxcsr);
    currentWorkerIndex = static_cast<int32_t>(workerIndex);
    if (hooks.started != nullptr) {
        hooks.started();
    }
    for (;;) {
        workSemaphore.acquire();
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
