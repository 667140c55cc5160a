#include "base/core/DeadlineThreadPool.h"

#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <sched.h>
#include <thread>
#include <vector>

namespace base::core {
namespace {

using Priority = Thread::ThreadPriority;

struct Journal {
    std::mutex mutex;
    std::vector<int> order;
    std::atomic<int> finished{0};
    std::atomic<int> destroyed{0};
    void add(int id)
    {
        std::lock_guard<std::mutex> lock(mutex);
        order.push_back(id);
    }
    void waitFor(int count)
    {
        while (finished.load() < count) {
            sched_yield();
        }
    }
};

class RecordingTask : public DeadlineThreadPoolTask {
public:
    RecordingTask(Journal& journal, int id, uint64_t deadline, DeadlineThreadPoolTask* predecessor = nullptr,
                  std::atomic<bool>* gate = nullptr)
        : DeadlineThreadPoolTask(deadline, predecessor), journal(journal), id(id), gate(gate),
          predecessorTask(predecessor)
    {
    }
    ~RecordingTask() override { journal.destroyed.fetch_add(1); }

    std::atomic<bool> started{false};
    bool predecessorWasFinished = true;

protected:
    void run() override
    {
        started.store(true);
        if (predecessorTask) {
            predecessorWasFinished = predecessorTask->isFinished();
        }
        while (gate && !gate->load()) {
            sched_yield();
        }
        journal.add(id);
        journal.finished.fetch_add(1);
    }

private:
    Journal& journal;
    int id;
    std::atomic<bool>* gate;
    DeadlineThreadPoolTask* predecessorTask;
};

TEST(DeadlineThreadPoolTest, WaitingTasksRunByDeadlineAndEqualDeadlinesInArrivalOrder)
{
    Journal journal;
    {
        DeadlineThreadPool pool("stretch", 1, Priority::Normal, 16);
        std::atomic<bool> gate{false};
        SmartPtr<RecordingTask> blocker(new RecordingTask(journal, 0, 0, nullptr, &gate));
        pool.addTask(blocker.get());
        while (!blocker->started.load()) {
            sched_yield();
        }
        const std::pair<int, uint64_t> tasks[] = {{1, 5}, {2, 3}, {3, 3}, {4, 9}, {5, 0}};
        for (auto [id, deadline] : tasks) {
            pool.addTask(new RecordingTask(journal, id, deadline));
        }
        while (pool.getWaitingTaskCount() < 5) {
            sched_yield();
        }
        gate.store(true);
        journal.waitFor(6);
    }
    EXPECT_EQ(journal.order, (std::vector<int>{0, 5, 2, 3, 1, 4}));
    EXPECT_EQ(journal.destroyed.load(), 6);
}

TEST(DeadlineThreadPoolTest, TaskWaitsForItsPredecessorThenRuns)
{
    Journal journal;
    {
        DeadlineThreadPool pool("stretch", 2, Priority::Normal, 16);
        std::atomic<bool> gate{false};
        SmartPtr<RecordingTask> first(new RecordingTask(journal, 1, 10, nullptr, &gate));
        pool.addTask(first.get());
        while (!first->started.load()) {
            sched_yield();
        }
        SmartPtr<RecordingTask> second(new RecordingTask(journal, 2, 1, first.get()));
        pool.addTask(second.get());
        pool.addTask(new RecordingTask(journal, 3, 5)); // another stream goes ahead meanwhile
        journal.waitFor(1);
        EXPECT_FALSE(second->started.load());
        gate.store(true);
        journal.waitFor(3);
        EXPECT_TRUE(second->predecessorWasFinished);
        EXPECT_TRUE(second->isFinished());
    }
    EXPECT_EQ(journal.order, (std::vector<int>{3, 1, 2}));
}

TEST(DeadlineThreadPoolTest, MoreTasksThanTheRingHoldsAreAllRun)
{
    Journal journal;
    constexpr int count = 5000;
    testing::internal::CaptureStderr();
    {
        DeadlineThreadPool pool("busy", 2, Priority::Normal, 1024);
        for (int i = 0; i < count; ++i) {
            pool.addTask(new RecordingTask(journal, i, static_cast<uint64_t>(i)));
        }
        journal.waitFor(count);
    }
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(journal.destroyed.load(), count);
    const std::string line = "DeadlineThreadPool \"busy\" is full, check producers and increase the capacity! (1024)\n";
    EXPECT_TRUE(err.empty() || err == line) << err;
}

TEST(DeadlineThreadPoolTest, DestroyingThePoolDropsTasksThatNeverRan)
{
    Journal journal;
    std::atomic<bool> gate{false};
    SmartPtr<RecordingTask> blocker(new RecordingTask(journal, 0, 0, nullptr, &gate));
    std::thread opener;
    {
        DeadlineThreadPool pool("stretch", 1, Priority::Normal, 16);
        pool.addTask(blocker.get());
        while (!blocker->started.load()) {
            sched_yield();
        }
        for (int i = 1; i <= 3; ++i) {
            pool.addTask(new RecordingTask(journal, i, 1));
        }
        while (pool.getWaitingTaskCount() < 3) {
            sched_yield();
        }
        opener = std::thread([&] { gate.store(true); });
    }
    opener.join();
    EXPECT_EQ(journal.order, (std::vector<int>{0}));
    EXPECT_EQ(journal.destroyed.load(), 3);
}

} // namespace
} // namespace base::core
