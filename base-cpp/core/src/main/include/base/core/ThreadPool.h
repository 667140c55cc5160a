#pragma once

// ThreadPool: spreads the work of one audio block over worker threads and lets
// the caller wait until all of it is done (parallel chains, voices, drum pads,
// convolution partitions, plug-in instances).
//
// Aims: a batch of tasks is handed over with one semaphore release and without
// heap allocation; workers run with flush-to-zero and denormals-are-zero, all
// floating-point exceptions masked, rounding to nearest.
// Invariants: workSemaphore holds one unit per queued task; pendingTasks counts
// tasks queued and not yet finished (a ParallelFor helper entry is finished once
// it first runs out of items). A woken worker that finds the queue empty polls
// instead of sleeping, and an idle worker polls the semaphore a short, bounded
// while before it sleeps (wake-up latency over processor time). A ParallelFor
// helper that ran out of items stays with its loop while calls follow one
// another closely, so that the next call finds it awake without any wake-up,
// and goes to sleep at once when calls come once per audio block.
// Life cycle: construct (workers start) -> TaskBatch::add/flush or
// ParallelFor::execute from any thread -> waitForAllTasks -> destroy (every
// queued task runs first, then the workers end).

#include "base/core/ConcurrentQueue.h"
#include "base/core/RefCountable.h"
#include "base/core/Semaphore.h"
#include "base/core/SmartPtr.h"
#include "base/core/String.h"
#include "base/core/Thread.h"
#include "base/core/ThreadPoolStrategy.h"

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

namespace base::core {

class ThreadPool;

// A worker of a ThreadPool.
class ThreadPoolThread : public Thread {
public:
    ThreadPoolThread(ThreadPool& pool, uint32_t workerIndex, const String& name, ThreadPriority priority);
    ~ThreadPoolThread() override;
    uint32_t getWorkerIndex() const noexcept { return workerIndex; }

protected:
    void run() override;

private:
    ThreadPool& pool;
    uint32_t workerIndex;
};

class ThreadPool {
public:
    // A unit of work for the pool.
    class Task : public RefCountable {
    public:
        // Whether the queue holds a counted reference while the task waits:
        // held for tasks the queue owns (the worker drops it after run), none
        // for tasks whose owner keeps them alive.
        enum class QueueReference : uint8_t { held, none };

        explicit Task(QueueReference reference) : queueReference(reference) {}
        Task(const Task&) = delete;
        Task& operator=(const Task&) = delete;

        // On a worker. True: the worker drops the queue's reference afterwards.
        virtual bool run() = 0;

        QueueReference getQueueReference() const noexcept { return queueReference; }

    private:
        QueueReference queueReference;
    };

    // Collects tasks on the caller's stack and starts them with one release.
    class TaskBatch {
    public:
        explicit TaskBatch(ThreadPool& pool) : pool(pool) {}
        TaskBatch(const TaskBatch&) = delete;
        TaskBatch& operator=(const TaskBatch&) = delete;
        ~TaskBatch() { flush(); }

        // Caller thread; never allocates. Queues the task (taking the queue's
        // reference first when the task wants one); it starts at flush.
        void add(Task* task);
        // Caller thread. Wakes one worker per task added since the last flush,
        // in one release.
        void flush();

    private:
        ThreadPool& pool;
        std::atomic<int32_t> count{0};
    };

    // The part of ParallelFor that does not depend on the item method.
    //
    // Each execute is one call generation. The items form one range, whose
    // end and next unclaimed item share one atomic word: the caller claims
    // items from the front one at a time; a helper takes a share of the
    // items (its part of an even split, at most half of what is left) off
    // the back in one step and runs them without touching a shared word, then
    // comes back for more. On tiny items the caller is done before a helper
    // arrives and nobody waits for anybody; on long ones the helpers split
    // the range evenly at once. A helper that lingered (below) and sees a
    // call begin first leaves it to the caller alone for a microsecond,
    // watching only the word that announces calls: a call over by then cost
    // the caller no line taken away by a helper. A claim is always a claim
    // in the generation current at that moment, and a generation cannot end
    // before every item claimed in it is done. A helper entry left over from an earlier call
    // therefore helps the current one or finds nothing: the caller never
    // waits for such entries and counts them as helpers already on their way.
    // Helpers start one another (each starts up to two more before running
    // items), so the caller pays for one wake-up only, and no more helpers
    // are started than there are items beyond the caller's first.
    //
    // A helper that ran out of items lingers: it stays an entry of this loop
    // and polls for the next generation, so a call made meanwhile counts it
    // as present and neither queues an entry nor posts the semaphore for it.
    // It lingers only while calls come close together: the caller measures
    // the period from one call's start to the next, and a helper polls for
    // about twice that period, never longer than a fraction of a
    // millisecond, and not at all once the period is longer than that (calls
    // once per audio block), so a helper never polls through the time
    // between blocks. It leaves at once when other work for the pool is
    // queued, when the pool stops or when the owner waits for the helpers;
    // then its worker sleeps, so an idle pool uses no processor time. The
    // caller never waits for a lingering helper.
    class ParallelForBase : public Task {
    public:
        // `completion` is the owner's semaphore, released once when the last item is done.
        explicit ParallelForBase(Semaphore* completion) : Task(QueueReference::none), completion(completion) {}
        ~ParallelForBase() override { waitForHelpers(); }

        // Caller thread (the audio thread, typically); allocates nothing,
        // takes no lock. Runs items 0 .. itemCount-1 exactly once each, on
        // this thread and up to (workers - 1) helping workers, and returns
        // when all are done; helpers that never got to run do not hold it up,
        // nor do helper entries of an earlier call still in the queue.
        void execute(ThreadPool& pool, uint32_t itemCount);

        // A helping worker's entry: starts the helpers still wanted, then
        // claims and runs items until none is left.
        bool run() final;

        // The owner's thread, never during execute. Sends lingering helpers
        // away and returns once no helper entry of this task is queued or
        // running; after that the task may be destroyed.
        void waitForHelpers() noexcept;

    protected:
        virtual void runItem(uint32_t index) = 0;

    private:
        // Why a lingering helper stopped polling.
        enum class Linger : uint8_t { newCall, timeUp, leave };

        // The caller's part: items off the front until none is left.
        void runFront();
        // A helper's part: shares off the back until none is left;
        // lingered: the helper saw the call (`generation`) begin while it lingered.
        void runShares(bool lingered, uint64_t generation);
        // Counts `done` items of the current generation; the last releases the completion.
        void countDone(uint32_t done);
        void startHelper(ThreadPool& pool);
        void startWantedHelpers();
        Linger linger(ThreadPool& pool, uint64_t& seen) noexcept;
        void waitUntilDone();
        void measurePeriod() noexcept;

        static constexpr uint64_t oneGeneration = uint64_t{1} << 32;
        static constexpr uint32_t helpersStartedPerHelper = 2;

        Semaphore* completion;
        // End (high half) and next unclaimed item (low half) of the current
        // generation's range.
        alignas(64) std::atomic<uint64_t> items{0};
        // The most a helper takes in one step in the current generation.
        std::atomic<uint32_t> share{0};
        // Items of the current generation not yet done.
        alignas(64) std::atomic<uint32_t> remainingItems{0};
        // Caller only: when the last call began (steady clock nanoseconds; 0: never).
        int64_t lastCallStart = 0;
        // Generation (high half) and the helper entries queued or running
        // (low half): a helper leaves only while no new generation began
        // since it last looked for items. Lingering helpers poll it, so it
        // keeps a line of its own, shared only with what they read with it.
        alignas(64) std::atomic<uint64_t> helpers{0};
        // How long a helper that ran out of items polls for the next call, in
        // nanoseconds (0: not at all); set by the caller from the last period.
        std::atomic<int64_t> lingerNanos{0};
        // Helpers the current generation still wants started, and the pool
        // they run in.
        alignas(64) std::atomic<int32_t> helpersToStart{0};
        std::atomic<ThreadPool*> helperPool{nullptr};
        // Set by waitForHelpers: lingering helpers leave at once.
        std::atomic<bool> helpersDismissed{false};
    };

    // Runs (object->*Method)(i) for every item i. Lives with its owner; the
    // queue holds no reference to it.
    template <class T, auto Method>
    class ParallelFor final : public ParallelForBase {
    public:
        ParallelFor(T* object, Semaphore* completion) : ParallelForBase(completion), object(object) {}
        // Helpers must be gone before this object's parts are torn down.
        ~ParallelFor() override { waitForHelpers(); }

    protected:
        void runItem(uint32_t index) override { (object->*Method)(index); }

    private:
        T* object;
    };

    // Runs (object->*Method)() once; the queue owns a reference to the task.
    template <class T, auto Method>
    class MethodTask final : public Task {
    public:
        explicit MethodTask(T* object) : Task(QueueReference::held), object(object) {}
        bool run() override
        {
            (object->*Method)();
            return true;
        }

    private:
        T* object;
    };

    // What each worker runs on its own thread before its first task and
    // after its last one (per-thread state of the pool's users); null: nothing.
    struct WorkerHooks {
        void (*started)() = nullptr;
        void (*ending)() = nullptr;
    };

    // Starts the workers: a count of 0 means 1; worker i is named
    // name + "-" + (i + 1) and runs with `priority`, `hooks.started` first.
    ThreadPool(const String& name, uint32_t workerCount, Thread::ThreadPriority priority);
    ThreadPool(const String& name, uint32_t workerCount, Thread::ThreadPriority priority, WorkerHooks hooks);
    ThreadPool(const ThreadPool&) = delete;
    ThreadPool& operator=(const ThreadPool&) = delete;
    // Runs every queued task, then ends and joins the workers.
    ~ThreadPool();

    // Any thread. Returns once no task is pending (at once when none is).
    void waitForAllTasks();

    uint32_t getWorkerCount() const noexcept { return static_cast<uint32_t>(workers.size()); }
    const String& getName() const noexcept { return name; }
    const std::vector<SmartPtr<ThreadPoolThread>>& getWorkers() const noexcept { return workers; }
    // The pool's own strategy, made with it and deleted with it; the pool
    // does not consult it.
    DefaultThreadPoolStrategy& getStrategy() noexcept { return *strategy; }

    // The calling thread's worker index in its pool, or -1 outside pool workers.
    static int32_t getCurrentWorkerIndex() noexcept;

private:
    friend class ThreadPoolThread;
    void workerLoop(uint32_t workerIndex);
    // A worker's end of one task: pendingTasks down, waiters told at zero.
    void finishTask();
    // Takes one unit of workSemaphore, polling it briefly before sleeping so
    // that back-to-back work needs no wake-up.
    void acquireWork();

    String name;
    WorkerHooks hooks;
    std::unique_ptr<DefaultThreadPoolStrategy> strategy;
    std::vector<SmartPtr<ThreadPoolThread>> workers;
    ConcurrentQueue taskQueue;
    Semaphore workSemaphore;
    std::mutex mutex;
    std::condition_variable allDone;
    std::atomic<int32_t> pendingTasks{0};
    std::atomic<bool> stopping{false};
};

} // namespace base::core
