#pragma once

// DeadlineThreadPool: runs background tasks in order of their deadlines, lets a
// task wait for the task its stream submitted before it, and accepts tasks from
// any thread without a lock (background time-stretching uses it).
//
// Aims: addTask never takes a lock unless the ring is full; no task is lost.
// Invariants: the deadline list is sorted by ascending deadline, equal
// deadlines in arrival order; it, its links and the waiting workers are
// guarded by the pool's mutex, while a task's finished flag and successor are
// guarded by the task's own mutex; no thread holds both at once. A task in the
// ring or the list holds one reference (the ring's) until it has run.
// Life cycle: construct (workers, then the producer thread, start) -> addTask
// from any thread -> destroy (running tasks finish; listed and ringed tasks,
// and the tasks parked on them, are dropped without running).

#include "base/core/ConcurrentQueue.h"
#include "base/core/RefCountable.h"
#include "base/core/Semaphore.h"
#include "base/core/SmartPtr.h"
#include "base/core/String.h"
#include "base/core/Thread.h"

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <vector>

namespace base::core {

class DeadlineThreadPool;

// A task of a DeadlineThreadPool. The creator passes the task it submitted
// before on the same stream (or null) as predecessor; tasks of one stream then
// run in submission order, tasks of different streams in deadline order.
class DeadlineThreadPoolTask : public RefCountable {
public:
    // deadline: smaller runs earlier; the unit is the creator's.
    DeadlineThreadPoolTask(uint64_t deadline, DeadlineThreadPoolTask* predecessor);
    ~DeadlineThreadPoolTask() override;

    uint64_t getDeadline() const noexcept { return deadline; }
    // Any thread.
    bool isFinished() const;
    bool isQueued() const noexcept { return queued.load(std::memory_order_acquire); }

protected:
    // On a worker: the task's work.
    virtual void run() = 0;

private:
    friend class DeadlineThreadPool;

    const uint64_t deadline;
    DeadlineThreadPoolTask* nextInList = nullptr;
    DeadlineThreadPoolTask* previousInList = nullptr;
    SmartPtr<DeadlineThreadPoolTask> predecessor;
    mutable std::mutex mutex;
    bool finished = false;
    std::atomic<bool> queued{false};
    SmartPtr<DeadlineThreadPoolTask> successor;
};

class DeadlineThreadPool {
public:
    // Workers are named name + " " + (i + 1) and run at Highest; the producer
    // thread, name + " Producer", at `priority`. The ring holds
    // `capacity` tasks (raised to a power of two, at least 1024).
    DeadlineThreadPool(const String& name, uint32_t workerCount, Thread::ThreadPriority priority, uint32_t capacity);
    DeadlineThreadPool(const DeadlineThreadPool&) = delete;
    DeadlineThreadPool& operator=(const DeadlineThreadPool&) = delete;
    ~DeadlineThreadPool();

    // Any thread; takes no lock while the ring has room. When it is full,
    // prints "DeadlineThreadPool \"<name>\" is full, check producers and
    // increase the capacity! (<capacity>)" once and moves tasks on itself.
    void addTask(DeadlineThreadPoolTask* task);

    const String& getName() const noexcept { return name; }
    // Any thread; a snapshot: tasks waiting in the deadline list.
    size_t getWaitingTaskCount();

private:
    bool drain();
    void insertSorted(DeadlineThreadPoolTask*& first, DeadlineThreadPoolTask*& last, DeadlineThreadPoolTask* task);
    DeadlineThreadPoolTask* unlinkFirst();
    void producerLoop();
    void workerLoop();
    void runChain(DeadlineThreadPoolTask* task);
    // Destruction: drops the ring's reference of `task`, which never ran,
    // and of the tasks parked on it.
    void dropUnrun(DeadlineThreadPoolTask* task);

    SmartPtr<LambdaThread> producerThread;
    std::vector<SmartPtr<LambdaThread>> workers;
    ConcurrentQueue incoming;
    Semaphore incomingSemaphore;
    std::mutex mutex;
    std::condition_variable taskAvailable;
    DeadlineThreadPoolTask* firstTask = nullptr;
    DeadlineThreadPoolTask* lastTask = nullptr;
    std::atomic<bool> stopping{false};
    std::atomic<bool> fullReported{false};
    String name;
};

} // namespace base::core
