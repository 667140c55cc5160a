#include "base/core/DeadlineThreadPool.h"

#include <gtest/gtest.h>

#include <dirent.h>
#include <sched.h>

#include <atomic>
#include <fstream>
#include <mutex>
#include <string>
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
    {
        DeadlineThreadPool pool("idle", 0, Priority::Normal, 16); // no worker: tasks only wait
        for (int i = 1; i <= 3; ++i) {
            pool.addTask(new RecordingTask(journal, i, 1));
        }
        while (pool.getWaitingTaskCount() < 3) {
            sched_yield();
        }
        for (int i = 4; i <= 5; ++i) {
            pool.addTask(new RecordingTask(journal, i, 1)); // may still be in the ring
        }
    }
    EXPECT_TRUE(journal.order.empty());
    EXPECT_EQ(journal.destroyed.load(), 5);
}

// Whether a thread of this process is named `name`.
bool threadNamed(const std::string& name)
{
    DIR* tasks = ::opendir("/proc/self/task");
    if (tasks == nullptr) {
        return false;
    }
    bool found = false;
    while (const dirent* entry = ::readdir(tasks)) {
        std::ifstream comm(std::string("/proc/self/task/") + entry->d_name + "/comm");
        std::string line;
        if (std::getline(comm, line) && line == name) {
            found = true;
        }
    }
    ::closedir(tasks);
    return found;
}

// A stream's task parked on its predecessor while that one waits in the
// list: the pool ends before the predecessor runs, and both are dropped
// (the parked one holds the other, which holds it back as its successor).
TEST(DeadlineThreadPoolTest, DestroyingThePoolDropsATaskParkedOnOneThatNeverRan)
{
    Journal journal;
    std::atomic<bool> gate{false};
    std::atomic<bool> producerSeen{false};
    // Opens the gate once the pool's destruction has begun: its producer,
    // the first thread it ends, is gone.
    std::thread opener([&gate, &producerSeen] {
        while (!threadNamed("parked Producer")) {
            sched_yield();
        }
        producerSeen.store(true);
        while (threadNamed("parked Producer")) {
            sched_yield();
        }
        gate.store(true);
    });
    {
        DeadlineThreadPool pool("parked", 2, Priority::Normal, 16);
        // Both workers held: the head of the stream on one, another
        // stream's task on the other once it has parked the second task.
        auto* head = new RecordingTask(journal, 1, 1, nullptr, &gate);
        SmartPtr<RecordingTask> heldHead(head);
        pool.addTask(head);
        while (!head->started.load()) {
            sched_yield();
        }
        auto* second = new RecordingTask(journal, 2, 1, head);
        pool.addTask(second);
        SmartPtr<RecordingTask> other(new RecordingTask(journal, 4, 2, nullptr, &gate));
        pool.addTask(other.get());
        while (!other->started.load()) {
            sched_yield();
        }
        // Waits in the list; once the head ends, its worker takes it (it
        // comes before the second task, at the same deadline) and parks it
        // on the second, which then never runs.
        pool.addTask(new RecordingTask(journal, 3, 1, second));
        while (pool.getWaitingTaskCount() < 1 || !producerSeen.load()) {
            sched_yield();
        }
        heldHead = nullptr;
        other = nullptr;
    }
    opener.join();
    EXPECT_EQ(journal.destroyed.load(), 4) << journal.finished.load() << " ran";
}

} // namespace
} // namespace base::core
