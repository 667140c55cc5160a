#include "base/core/ThreadPool.h"

#include "base/core/StringBuilder.h"

#include "CpuRelax.h"
#include "FloatingPointControl.h"

#include <algorithm>
#include <chrono>
#include <sched.h>

namespace base::core {

namespace {
thread_local int32_t currentWorkerIndex = -1;
constexpr uint32_t taskQueueCapacity = 1048576;

// A worker's view of the task it runs, for ParallelFor helpers that linger:
// the pool it works for, whether the task already did the pool's accounting
// (finishTask), and whether it took a unit of workSemaphore for the next task.
thread_local ThreadPool* currentPool = nullptr;
thread_local bool taskFinished = false;
thread_local bool workUnitTaken = false;

// A helper that ran out of items polls for the loop's next call only while
// calls begin at most lingerLimit apart (several calls in one audio block, or
// loops run back to back), for twice the last period plus lingerFloor; a loop
// called once per audio block leaves its helpers asleep between calls.
constexpr int64_t lingerLimitNanos = 500000;
constexpr int64_t lingerFloorNanos = 20000;
// The first part of the poll with pause, the rest yielding the processor
// between polls so that a lingering helper never holds up a thread that has work.
constexpr int64_t lingerSpinNanos = 200000;
constexpr uint32_t pollsPerClockRead = 64;
// How long a helper leaves a new call's items to the caller alone: about what
// a caller needs for a few dozen tiny items, little against items worth
// spreading.
constexpr int64_t stealDelayNanos = 1000;

int64_t nowNanos() noexcept
{
    return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}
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
    measurePeriod();
    helpersDismissed.store(false, std::memory_order_relaxed);
    const uint32_t wanted = std::min(pool.getWorkerCount() - 1, itemCount - 1);
    // The previous generation has ended (every item claimed in it is done),
    // so nobody counts down remainingItems until the new word below is seen.
    remainingItems.store(itemCount, std::memory_order_relaxed);
    share.store(std::max(1u, itemCount / (wanted + 1)), std::memory_order_relaxed);
    items.store(static_cast<uint64_t>(itemCount) << 32, std::memory_order_release);
    // Begin the generation; helpers still queued, running or lingering from
    // an earlier call see it before they leave, so they count as helpers of
    // this one.
    const uint64_t before = helpers.fetch_add(oneGeneration, std::memory_order_acq_rel);
    const uint32_t present = static_cast<uint32_t>(before);
    if (wanted > present) {
        helperPool.store(&pool, std::memory_order_relaxed);
        helpersToStart.store(static_cast<int32_t>(wanted - present - 1), std::memory_order_relaxed);
        startHelper(pool);
    } else {
        helpersToStart.store(0, std::memory_order_relaxed);
    }
    runFront();
    waitUntilDone();
}

void ThreadPool::ParallelForBase::measurePeriod() noexcept
{
    const int64_t now = nowNanos();
    int64_t lingerFor = lingerFloorNanos;
    if (lastCallStart != 0) {
        const int64_t period = now - lastCallStart;
        lingerFor = period > lingerLimitNanos ? 0 : std::min(lingerLimitNanos, 2 * period + lingerFloorNanos);
    }
    lastCallStart = now;
    lingerNanos.store(lingerFor, std::memory_order_relaxed);
}

void ThreadPool::ParallelForBase::startHelper(ThreadPool& pool)
{
    helpers.fetch_add(1, std::memory_order_relaxed);
    pool.pendingTasks.fetch_add(1, std::memory_order_relaxed);
    pool.taskQueue.push(this);
    pool.workSemaphore.release(1);
}

void ThreadPool::ParallelForBase::startWantedHelpers()
{
    for (uint32_t started = 0; started < helpersStartedPerHelper; ++started) {
        int32_t wanted = helpersToStart.load(std::memory_order_relaxed);
        do {
            if (wanted <= 0) {
                return;
            }
        } while (!helpersToStart.compare_exchange_weak(wanted, wanted - 1, std::memory_order_relaxed));
        startHelper(*helperPool.load(std::memory_order_relaxed));
    }
}

bool ThreadPool::ParallelForBase::run()
{
    // Start the helpers still wanted before running items, so that they
    // wake while this one works and the caller paid for one wake-up only.
    startWantedHelpers();
    ThreadPool* pool = currentPool;
    bool mayLinger = pool != nullptr;
    uint64_t seen = helpers.load(std::memory_order_acquire);
    for (bool lingered = false;; lingered = true) {
        runShares(lingered, seen >> 32);
        if (mayLinger) {
            const Linger outcome = linger(*pool, seen);
            if (outcome == Linger::newCall) {
                continue;
            }
            // After its time a helper lingers again only for items of a
            // call that begins while it leaves.
            mayLinger = outcome == Linger::timeUp;
        }
        // Leave only if no generation began since `seen` was read: a new
        // call counted this helper as present, so it must look again.
        // Leaving is the last touch of this task: after it the owner may
        // destroy it.
        const uint64_t generation = seen >> 32;
        while (!helpers.compare_exchange_weak(seen, seen - 1, std::memory_order_acq_rel, std::memory_order_acquire)) {
            if ((seen >> 32) != generation) {
                break;
            }
        }
        if ((seen >> 32) == generation) {
            return false;
        }
    }
}

ThreadPool::ParallelForBase::Linger ThreadPool::ParallelForBase::linger(ThreadPool& pool, uint64_t& seen) noexcept
{
    // This entry's work for the pool is done: waitForAllTasks does not wait
    // for a helper that merely lingers.
    if (!taskFinished) {
        taskFinished = true;
        pool.finishTask();
    }
    const uint64_t generation = seen >> 32;
    const int64_t budget = lingerNanos.load(std::memory_order_relaxed);
    const int64_t start = nowNanos();
    int64_t elapsed = 0;
    for (uint32_t polls = 1;; ++polls) {
        const uint64_t word = helpers.load(std::memory_order_acquire);
        if ((word >> 32) != generation) {
            seen = word;
            return Linger::newCall;
        }
        if (helpersDismissed.load(std::memory_order_relaxed) || pool.stopping.load(std::memory_order_relaxed)) {
            return Linger::leave;
        }
        // Other work for the pool: this worker takes it after leaving.
        if (pool.workSemaphore.tryAcquire()) {
            workUnitTaken = true;
            return Linger::leave;
        }
        if (elapsed >= budget) {
            return Linger::timeUp;
        }
        if (elapsed < lingerSpinNanos) {
            cpuRelax();
            if (polls % pollsPerClockRead == 0) {
                elapsed = nowNanos() - start;
            }
        } else {
            sched_yield();
            elapsed = nowNanos() - start;
        }
    }
}

// The items done are counted once per part: on tiny items the participants'
// atomics on shared words are the cost. Every item claimed in one part
// belongs to one generation, since a generation cannot end while items
// claimed in it are not yet counted.

void ThreadPool::ParallelForBase::runFront()
{
    // A claim is one increment that always succeeds: the helpers' steps on
    // the word are rare, and a compare-and-swap would pay the line's round
    // trip again for each of them. The claim that finds no item leaves the
    // next-item half past the end, once per call, far from reaching the
    // end's half.
    uint32_t done = 0;
    for (;;) {
        const uint64_t word = items.fetch_add(1, std::memory_order_acquire);
        const auto next = static_cast<uint32_t>(word);
        if (next >= static_cast<uint32_t>(word >> 32)) {
            break;
        }
        runItem(next);
        ++done;
    }
    countDone(done);
}

void ThreadPool::ParallelForBase::runShares(bool lingered, uint64_t generation)
{
    // A helper's first look at the range takes the line from the caller,
    // whose next claim then pays a round trip for it. A helper that lingered
    // sees a new call at once, so it leaves a call the caller can finish
    // alone in a moment to it: it steps in only when the call is still the
    // current one after that moment, watching meanwhile only the word the
    // caller writes once per call. A helper that was woken comes later than
    // that.
    if (lingered) {
        const int64_t start = nowNanos();
        for (uint32_t polls = 1;; ++polls) {
            if ((helpers.load(std::memory_order_relaxed) >> 32) != generation) {
                return; // a later call: the caller ran this one alone
            }
            if (polls % 8 == 0 && nowNanos() - start >= stealDelayNanos) {
                break;
            }
            cpuRelax();
        }
    }
    uint32_t done = 0;
    uint64_t word = items.load(std::memory_order_acquire);
    for (;;) {
        const auto next = static_cast<uint32_t>(word);
        const auto end = static_cast<uint32_t>(word >> 32);
        if (next >= end) {
            break;
        }
        // Half of what is left at most, so that the front keeps its part;
        // a stale share (a helper of an earlier call) only skews the split.
        const uint32_t left = end - next;
        const uint32_t taken = std::min(share.load(std::memory_order_relaxed), (left + 1) / 2);
        const uint32_t first = end - taken;
        if (!items.compare_exchange_weak(word, (static_cast<uint64_t>(first) << 32) | next,
                                         std::memory_order_acquire, std::memory_order_acquire)) {
            continue;
        }
        for (uint32_t index = first; index != end; ++index) {
            runItem(index);
        }
        done += taken;
        word = items.load(std::memory_order_acquire);
    }
    countDone(done);
}

void ThreadPool::ParallelForBase::countDone(uint32_t done)
{
    if (done != 0 && remainingItems.fetch_sub(done, std::memory_order_acq_rel) == done) {
        completion->release(1);
    }
}

void ThreadPool::ParallelForBase::waitUntilDone()
{
    // Items claimed by helpers are usually a moment from done: poll the
    // completion briefly before it puts this thread to sleep.
    for (int spins = 0; spins < 4096; ++spins) {
        if (completion->tryAcquire()) {
            return;
        }
        cpuRelax();
    }
    completion->acquire();
}

void ThreadPool::ParallelForBase::waitForHelpers() noexcept
{
    helpersDismissed.store(true, std::memory_order_relaxed);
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
    : name(poolName), hooks(workerHooks), strategy(std::make_unique<DefaultThreadPoolStrategy>()),
      taskQueue(poolName, taskQueueCapacity), workSemaphore(0)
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
    if (!workers.empty()) {
        workSemaphore.release(static_cast<int32_t>(workers.size()));
    }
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
    currentPool = this;
    if (hooks.started != nullptr) {
        hooks.started();
    }
    for (;;) {
        if (workUnitTaken) {
            workUnitTaken = false;
        } else {
            acquireWork();
        }
        Task* task = nullptr;
        while (!taskQueue.tryPop(task)) {
            if (stopping.load(std::memory_order_acquire)) {
                if (hooks.ending != nullptr) {
                    hooks.ending();
                }
                currentWorkerIndex = -1;
                currentPool = nullptr;
                setMxcsr(previousMxcsr);
                return;
            }
            cpuRelax();
        }
        taskFinished = false;
        if (task->run()) {
            task->decrementRefCount();
        }
        if (!taskFinished) {
            finishTask();
        }
    }
}

void ThreadPool::finishTask()
{
    if (pendingTasks.fetch_sub(1, std::memory_order_acq_rel) == 1) {
        std::lock_guard<std::mutex> lock(mutex);
        allDone.notify_all();
    }
}

} // namespace base::core
