#include "base/core/ThreadPool.h"

#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <chrono>
#include <memory>
#include <sched.h>
#include <thread>
#include <vector>
#include <xmmintrin.h>

namespace base::core {
namespace {

using Priority = Thread::ThreadPriority;

TEST(ThreadPoolTest, ZeroWorkersMeansOneWorkerNumberedOne)
{
    ThreadPool pool("audio", 0, Priority::Normal);
    ASSERT_EQ(pool.getWorkerCount(), 1u);
    EXPECT_EQ(pool.getWorkers()[0]->getName().toStdString(), "audio-1");
    pool.waitForAllTasks(); // nothing pending: returns at once
}

// Every pool holds a default strategy of its own that admits everything and
// that its workers never need: a pool whose strategy was asked and told
// everything still runs its tasks.
TEST(ThreadPoolTest, EachPoolOwnsADefaultStrategyThatAdmitsEverything)
{
    ThreadPool first("first", 1, Priority::Normal);
    ThreadPool second("second", 1, Priority::Normal);
    EXPECT_NE(&first.getStrategy(), &second.getStrategy());
    DefaultThreadPoolStrategy& strategy = first.getStrategy();
    ThreadingStrategy::StrategyImpl& impl = static_cast<ThreadingStrategy&>(strategy).getImpl();
    EXPECT_NE(dynamic_cast<DefaultStrategyImpl*>(&impl), nullptr);
    EXPECT_TRUE(impl.mayStartThread());
    EXPECT_TRUE(impl.mayRunWork());
    impl.threadStarted();
    impl.threadEnded();
    static_cast<ThreadPoolStrategy&>(strategy).workerStarted(0);
    static_cast<ThreadPoolStrategy&>(strategy).workerEnded(0);

    std::atomic<int> runs{0};
    struct Count {
        std::atomic<int>* runs;
        void run() { runs->fetch_add(1); }
    } count{&runs};
    {
        ThreadPool::TaskBatch batch(first);
        batch.add(new ThreadPool::MethodTask<Count, &Count::run>(&count));
    }
    first.waitForAllTasks();
    EXPECT_EQ(runs.load(), 1);
}

struct Recorder {
    std::atomic<int> runs{0};
    std::atomic<unsigned> mxcsr{0};
    std::atomic<int> workerIndex{-2};
    void record()
    {
        mxcsr.store(_mm_getcsr());
        workerIndex.store(ThreadPool::getCurrentWorkerIndex());
        runs.fetch_add(1);
    }
};

TEST(ThreadPoolTest, WorkersRunTasksWithFlushToZeroAndKnowTheirIndex)
{
    ThreadPool pool("pool", 2, Priority::Normal);
    Recorder recorder;
    {
        ThreadPool::TaskBatch batch(pool);
        for (int i = 0; i < 50; ++i) {
            batch.add(new ThreadPool::MethodTask<Recorder, &Recorder::record>(&recorder));
        }
    }
    pool.waitForAllTasks();
    EXPECT_EQ(recorder.runs.load(), 50);
    EXPECT_EQ(recorder.mxcsr.load() & ~0x3Fu, 0x1F80u | 0x8000u | 0x40u);
    EXPECT_TRUE(recorder.workerIndex.load() == 0 || recorder.workerIndex.load() == 1);
    EXPECT_EQ(ThreadPool::getCurrentWorkerIndex(), -1);
}

// Per-thread state of the pool's users: each worker runs the start hook on
// its own thread before any task, and the end hook before it ends.
thread_local int hookedHere = 0;
std::atomic<int> startedWorkers{0};
std::atomic<int> endedWorkers{0};

TEST(ThreadPoolTest, EveryWorkerRunsTheStartHookBeforeItsTasksAndTheEndHookLast)
{
    startedWorkers = 0;
    endedWorkers = 0;
    std::atomic<int> tasksSeeingTheHook{0};
    {
        ThreadPool pool("hooked", 3, Priority::Normal,
                        {[] {
                             hookedHere = 1;
                             startedWorkers.fetch_add(1);
                         },
                         [] {
                             hookedHere = 0;
                             endedWorkers.fetch_add(1);
                         }});
        ThreadPool::TaskBatch batch(pool);
        struct Probe final : ThreadPool::Task {
            explicit Probe(std::atomic<int>& seen) : Task(QueueReference::held), seen(seen) {}
            bool run() override
            {
                seen.fetch_add(hookedHere);
                return true;
            }
            std::atomic<int>& seen;
        };
        for (int i = 0; i < 8; ++i) {
            batch.add(new Probe(tasksSeeingTheHook));
        }
        batch.flush();
        pool.waitForAllTasks();
        EXPECT_EQ(tasksSeeingTheHook.load(), 8);
        EXPECT_EQ(hookedHere, 0) << "the hooks run on the workers, not on the pool's owner";
    }
    EXPECT_EQ(startedWorkers.load(), 3);
    EXPECT_EQ(endedWorkers.load(), 3);
}

TEST(ThreadPoolTest, DestroyingThePoolRunsEveryQueuedTask)
{
    Recorder recorder;
    {
        ThreadPool pool("pool", 1, Priority::Normal);
        ThreadPool::TaskBatch batch(pool);
        for (int i = 0; i < 200; ++i) {
            batch.add(new ThreadPool::MethodTask<Recorder, &Recorder::record>(&recorder));
        }
        batch.flush();
    }
    EXPECT_EQ(recorder.runs.load(), 200);
}

struct Items {
    std::array<std::atomic<int>, 64> runs{};
    void process(uint32_t index) { runs[index].fetch_add(1); }
};

TEST(ThreadPoolTest, ParallelForRunsEachItemOnceAndCompletesOnce)
{
    ThreadPool pool("pool", 4, Priority::Normal);
    Items items;
    Semaphore completion(0);
    ThreadPool::ParallelFor<Items, &Items::process> task(&items, &completion);
    constexpr int rounds = 500;
    for (int round = 0; round < rounds; ++round) {
        task.execute(pool, 10);
        EXPECT_FALSE(completion.tryAcquire());
    }
    for (int i = 0; i < 10; ++i) {
        EXPECT_EQ(items.runs[i].load(), rounds) << i;
    }
    EXPECT_EQ(items.runs[10].load(), 0);
}

TEST(ThreadPoolTest, ParallelForOverNoItemsRunsNothingAndReleasesNothing)
{
    ThreadPool pool("pool", 2, Priority::Normal);
    Items items;
    Semaphore completion(0);
    ThreadPool::ParallelFor<Items, &Items::process> task(&items, &completion);
    task.execute(pool, 0);
    EXPECT_FALSE(completion.tryAcquire());
    pool.waitForAllTasks();
}

struct Gate {
    std::atomic<bool> open{false};
    std::atomic<int> waiting{0};
    void block()
    {
        waiting.fetch_add(1);
        while (!open.load()) {
            sched_yield();
        }
    }
};

// The caller finishes every item while its helper entries still sit in the
// queue behind busy workers. Reusing the task at once, and finally destroying
// it, must neither lose a count, nor run an item twice, nor touch it after.
TEST(ThreadPoolTest, ParallelForWithLateHelpersCanBeReusedAndDestroyedAtOnce)
{
    constexpr uint32_t workers = 4;
    constexpr uint32_t itemCount = 8;
    ThreadPool pool("pool", workers, Priority::Normal);
    Items items;
    Semaphore completion(0);
    constexpr int rounds = 100;
    for (int round = 0; round < rounds; ++round) {
        auto task = std::make_unique<ThreadPool::ParallelFor<Items, &Items::process>>(&items, &completion);
        Gate gate;
        {
            ThreadPool::TaskBatch batch(pool);
            for (uint32_t i = 0; i < workers; ++i) {
                batch.add(new ThreadPool::MethodTask<Gate, &Gate::block>(&gate));
            }
        }
        while (gate.waiting.load() < static_cast<int>(workers)) {
            sched_yield();
        }
        task->execute(pool, itemCount); // every worker is blocked: the caller runs all items
        std::thread opener([&] { gate.open.store(true); });
        task->execute(pool, itemCount); // waits for the stale helpers first
        task.reset();                   // and so does destruction
        opener.join();
        pool.waitForAllTasks();
    }
    for (uint32_t i = 0; i < itemCount; ++i) {
        EXPECT_EQ(items.runs[i].load(), 2 * rounds) << i;
    }
    EXPECT_FALSE(completion.tryAcquire());
}

// Calls of alternating size back to back: helper entries of a large call that
// arrive during a small one must claim only the small call's items, and every
// item of every call runs exactly once.
struct SizedItems {
    std::atomic<uint32_t> count{0};
    std::array<std::atomic<int>, 64> runs{};
    std::atomic<int> outOfRange{0};
    void process(uint32_t index)
    {
        if (index >= count.load()) {
            outOfRange.fetch_add(1);
        }
        runs[index].fetch_add(1);
    }
};

TEST(ThreadPoolTest, ParallelForCalledBackToBackWithChangingCountsClaimsOnlyTheCurrentItems)
{
    ThreadPool pool("pool", 8, Priority::Normal);
    SizedItems items;
    Semaphore completion(0);
    ThreadPool::ParallelFor<SizedItems, &SizedItems::process> task(&items, &completion);
    constexpr int rounds = 2000;
    for (int round = 0; round < rounds; ++round) {
        const uint32_t count = round % 2 == 0 ? 64 : 2;
        items.count.store(count);
        task.execute(pool, count);
    }
    EXPECT_EQ(items.outOfRange.load(), 0);
    EXPECT_EQ(items.runs[0].load(), rounds);
    EXPECT_EQ(items.runs[1].load(), rounds);
    for (uint32_t i = 2; i < 64; ++i) {
        EXPECT_EQ(items.runs[i].load(), rounds / 2) << i;
    }
    EXPECT_FALSE(completion.tryAcquire());
}

// Items that each wait until all four are running at once: only possible when
// every wanted helper was started, although the caller wakes just one.
struct Rendezvous {
    std::atomic<int> arrived{0};
    std::atomic<int> metAll{0};
    void process(uint32_t)
    {
        arrived.fetch_add(1);
        for (int waited = 0; waited < 20000 && arrived.load() < 4; ++waited) {
            std::this_thread::sleep_for(std::chrono::microseconds(500));
        }
        if (arrived.load() >= 4) {
            metAll.fetch_add(1);
        }
    }
};

TEST(ThreadPoolTest, ParallelForStartsEveryWantedHelper)
{
    ThreadPool pool("pool", 4, Priority::Normal);
    for (int round = 0; round < 3; ++round) {
        Rendezvous rendezvous;
        Semaphore completion(0);
        ThreadPool::ParallelFor<Rendezvous, &Rendezvous::process> task(&rendezvous, &completion);
        task.execute(pool, 4);
        EXPECT_EQ(rendezvous.metAll.load(), 4);
    }
}

// Helpers that ran out of items stay with their loop for a while. Two loops
// sharing a pool, called in turn, and plain tasks queued in between: helpers
// lingering on one loop must go to the other's entries and to the tasks (the
// rendezvous meets only if every wanted helper runs), and a lingering helper
// must count as finished for waitForAllTasks, once.
TEST(ThreadPoolTest, HelpersLingeringOnOneLoopServeOtherLoopsAndTasksOfThePool)
{
    ThreadPool pool("pool", 4, Priority::Normal);
    Items items;
    Recorder recorder;
    Semaphore completion(0);
    ThreadPool::ParallelFor<Items, &Items::process> plain(&items, &completion);
    constexpr int rounds = 20;
    for (int round = 0; round < rounds; ++round) {
        plain.execute(pool, 16);
        Rendezvous rendezvous;
        ThreadPool::ParallelFor<Rendezvous, &Rendezvous::process> meeting(&rendezvous, &completion);
        meeting.execute(pool, 4);
        EXPECT_EQ(rendezvous.metAll.load(), 4) << round;
        plain.execute(pool, 16);
        {
            ThreadPool::TaskBatch batch(pool);
            for (int i = 0; i < 10; ++i) {
                batch.add(new ThreadPool::MethodTask<Recorder, &Recorder::record>(&recorder));
            }
        }
        pool.waitForAllTasks();
        EXPECT_EQ(recorder.runs.load(), 10 * (round + 1)) << round;
    }
    for (int i = 0; i < 16; ++i) {
        EXPECT_EQ(items.runs[i].load(), 2 * rounds) << i;
    }
    EXPECT_FALSE(completion.tryAcquire());
}

// Stopping the pool sends lingering helpers away, so a loop outliving its
// pool finds no helper left; and a loop destroyed right after its call does
// not leave a lingering helper pointing at it.
TEST(ThreadPoolTest, LingeringHelpersLeaveWhenThePoolStopsOrTheLoopGoes)
{
    Items items;
    Semaphore completion(0);
    ThreadPool::ParallelFor<Items, &Items::process> outliving(&items, &completion);
    {
        ThreadPool pool("pool", 4, Priority::Normal);
        outliving.execute(pool, 64);
        for (int round = 0; round < 50; ++round) {
            ThreadPool::ParallelFor<Items, &Items::process> shortLived(&items, &completion);
            shortLived.execute(pool, 64);
        }
        outliving.execute(pool, 64);
    }
    outliving.waitForHelpers();
    for (int i = 0; i < 64; ++i) {
        EXPECT_EQ(items.runs[i].load(), 52) << i;
    }
}

// A loop called from a task of its own pool (a container run by the
// component executor) while the caller waits for all tasks, block after
// block; then the pool goes before the loop.
struct LoopFromATask {
    ThreadPool* pool;
    ThreadPool::ParallelForBase* loop;
    uint32_t count;
    void run() { loop->execute(*pool, count); }
};

TEST(ThreadPoolTest, ALoopCalledFromAPoolTaskWhileTheCallerWaitsForAllTasksEndsWithThePool)
{
    for (uint32_t workers : {2u, 3u, 8u}) {
        for (int life = 0; life < 10; ++life) {
            Items items;
            Semaphore completion(0);
            auto loop = std::make_unique<ThreadPool::ParallelFor<Items, &Items::process>>(&items, &completion);
            {
                ThreadPool pool("pool", workers, Priority::Normal);
                LoopFromATask outer{&pool, loop.get(), 16};
                for (int block = 0; block < 60; ++block) {
                    {
                        ThreadPool::TaskBatch batch(pool);
                        batch.add(new ThreadPool::MethodTask<LoopFromATask, &LoopFromATask::run>(&outer));
                    }
                    pool.waitForAllTasks();
                }
            }
            loop.reset();
            for (int i = 0; i < 16; ++i) {
                ASSERT_EQ(items.runs[i].load(), 60) << workers << " " << i;
            }
        }
    }
}

} // namespace
} // namespace base::core
