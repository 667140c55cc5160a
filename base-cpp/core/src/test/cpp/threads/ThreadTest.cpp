/*
 * Checks thread lifetime, naming, floating-point state, scheduling and mutex ownership by running
 * small lambdas on real threads. The bodies report through atomics, semaphores or plain variables,
 * and the tests read a plain variable only once join() has returned. Most tests call start() and
 * then join() on a thread held by a SmartPtr; the lifetime tests drop the last reference instead
 * and look at what has happened by then. The test of refused priority runs in a forked child,
 * because it gives up rights for the whole process.
 */
#include "base/core/Exception.h"
#include "base/core/Mutex.h"
#include "base/core/Semaphore.h"
#include "base/core/SmartPtr.h"
#include "base/core/Thread.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <linux/capability.h>
#include <pthread.h>
#include <sched.h>
#include <string>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>
#include <xmmintrin.h>

namespace base::core {
namespace {

using Priority = Thread::ThreadPriority;

// Counts destructor runs in an integer owned by the test, so a test can see that the object went
// away without touching it. The counter has to outlive the thread object.
class CountedThread : public LambdaThread {
public:
    CountedThread(std::function<void()> body, std::atomic<int>* destroyed)
        : LambdaThread("counted", Priority::Normal, std::move(body)), destroyed(destroyed)
    {
    }
    // Runs before the base class destructors, as derived destructor bodies do.
    ~CountedThread() override { destroyed->fetch_add(1); }

private:
    std::atomic<int>* destroyed;
};

TEST(ThreadTest, LastReleaseFromAnotherThreadWaitsForTheBody)
{
    std::atomic<bool> go{false};
    std::atomic<bool> finished{false};
    // The lambda captures the test's locals by reference, so a release that returned early would
    // leave the body writing to dead variables.
    SmartPtr<Thread> thread(new LambdaThread("waiter", Priority::Normal, [&] {
        while (!go.load()) {
            sched_yield();
        }
        finished.store(true);
    }));
    thread->start();
    // Must come before the release: the body spins until go is set, so waiting for it first would
    // never end.
    go.store(true);
    // Drops the only reference, from a thread other than the body's. There is no join() here, so
    // finished can be relied on to be true only if the release itself waits.
    thread = nullptr;
    EXPECT_TRUE(finished.load());
}

TEST(ThreadTest, ReleasingTheLastReferenceOnTheThreadItselfDoesNotWait)
{
    std::atomic<int> destroyed{0};
    Semaphore done(0);
    SmartPtr<Thread> holder;
    Semaphore handedOver(0);
    holder = new CountedThread(
        [&] {
            // Holds the body back until start() has returned on the main thread, so the two
            // threads do not use holder at the same time.
            handedOver.acquire();
            holder = nullptr; // the last reference, dropped on the thread itself
            done.release(1);
        },
        &destroyed);
    holder->start();
    handedOver.release(1);
    // The body releases done after clearing holder, so this permit means the release came back and
    // the count can be checked. A release that waited for its own thread would hang here.
    done.acquire();
    EXPECT_EQ(destroyed.load(), 1);
}

TEST(ThreadTest, NeverStartedThreadIsDestroyedWithoutWaiting)
{
    std::atomic<int> destroyed{0};
    { SmartPtr<Thread> thread(new CountedThread([] {}, &destroyed)); }
    EXPECT_EQ(destroyed.load(), 1);
}

TEST(ThreadTest, BodySeesItsIdAndSystemNameBeforeItRuns)
{
    // Linux keeps at most 15 bytes of a thread name. The last case has 14 ASCII bytes and then a
    // two-byte character: a cut at 15 would split it, so the whole character is expected to go.
    struct Case {
        std::string name;
        std::string systemName;
    };
    const Case cases[] = {
        {"short", "short"},
        {"exactly15chars!", "exactly15chars!"},
        {"Media Manager worker thread", "Media Manager w"},
        {"abcdefghijklmn\xC3\xA9xyz", "abcdefghijklmn"}, // a two-byte character across the cut
    };
    for (const Case& c : cases) {
        // 1 means the body did not run, 0 that the ids matched, 2 that they differed.
        std::atomic<uint32_t> seenId{1};
        std::string seenName;
        SmartPtr<Thread> thread;
        // raw is captured by reference and gets its value before start(), so the body sees the
        // finished pointer.
        Thread* raw = new LambdaThread(String(c.name), Priority::Normal, [&] {
            seenId.store(raw->getThreadId() == static_cast<uint32_t>(gettid()) ? 0 : 2);
            char buffer[32] = {};
            pthread_getname_np(pthread_self(), buffer, sizeof buffer);
            seenName = buffer;
        });
        thread = raw;
        thread->start();
        thread->join();
        EXPECT_EQ(seenId.load(), 0u) << c.name;
        EXPECT_EQ(seenName, c.systemName);
        EXPECT_EQ(thread->getName().toStdString(), c.name);
        // The id is expected to be 0 again once the thread has been joined, while the full name
        // stays.
        EXPECT_EQ(thread->getThreadId(), 0u);
    }
}

TEST(ThreadTest, ExceptionEndingTheBodyIsReportedAndTheThreadCanBeJoined)
{
    // Capturing starts before the thread does and is collected after join(), so what the thread
    // prints while it ends is included.
    testing::internal::CaptureStderr();
    SmartPtr<Thread> thread(
        new LambdaThread("Thrower", Priority::Normal, [] { throw IOException(String("broken")); }));
    thread->start();
    thread->join();
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("Exception in thread   Thrower\n"), std::string::npos) << err;
    EXPECT_FALSE(thread->isStarted());
}

TEST(ThreadTest, EveryThreadStartsWithDefaultFloatingPointControl)
{
    // A new Linux thread inherits the floating-point control of its creator. Unusual settings here
    // would therefore show up in the body unless the thread resets them.
    const unsigned int callerSettings = _mm_getcsr();
    _mm_setcsr(0x1F80 | 0x8000 | 0x0040 | 0x6000); // flush-to-zero, denormals-are-zero, round toward zero
    std::atomic<unsigned int> seen{0};
    SmartPtr<Thread> thread(new LambdaThread("fp", Priority::Normal, [&] { seen.store(_mm_getcsr()); }));
    thread->start();
    thread->join();
    // Restored before the check, so neither the assertion nor later tests run with the altered
    // rounding.
    _mm_setcsr(callerSettings);
    // The low six bits are sticky exception flags that any arithmetic may set, so they are masked
    // out; 0x1F80 is the processor default.
    EXPECT_EQ(seen.load() & ~0x3Fu, 0x1F80u);
}

TEST(ThreadTest, ThreadRandomAdvancesAsXorshift)
{
    // The returned value is the whole generator state, so each value predicts the next. A state of
    // 1, for example, becomes 8193 after the first shift, stays so after the second and ends as
    // 270369.
    uint32_t x = nextThreadRandom();
    for (int i = 0; i < 100; ++i) {
        uint32_t expected = x;
        expected ^= expected << 13;
        expected ^= expected >> 17;
        expected ^= expected << 5;
        x = nextThreadRandom();
        ASSERT_EQ(x, expected);
    }
}

TEST(ThreadTest, AudioPriorityRunsRealTimeWhenTheSystemAllows)
{
    // Compared as a difference, since other tests in this process may already have raised the
    // count.
    int failuresBefore = Thread::getRealtimeFailureCount();
    std::atomic<int> policy{-1};
    SmartPtr<Thread> thread(
        new LambdaThread("audio", Priority::Audio, [&] { policy.store(sched_getscheduler(0)); }));
    thread->start();
    thread->join();
    if (Thread::getRealtimeFailureCount() != failuresBefore) {
        GTEST_SKIP() << "no real-time rights here";
    }
    EXPECT_EQ(policy.load(), SCHED_FIFO);
}

// Without real-time rights every audio thread falls back, and the warning
// appears once per process however many audio threads start.
TEST(ThreadTest, RefusedAudioPriorityWarnsOncePerProcess)
{
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        dup2(fds[1], 1);
        rlimit none{0, 0};
        // A limit of 0 is not enough by itself: CAP_SYS_NICE overrides it, so that capability is
        // dropped below. Threads started afterwards inherit the reduced set.
        setrlimit(RLIMIT_RTPRIO, &none);
        __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
        __user_cap_data_struct data[2] = {};
        syscall(SYS_capget, &header, data);
        data[0].effective &= ~(1u << CAP_SYS_NICE);
        syscall(SYS_capset, &header, data);
        int ran = 0;
        for (int i = 0; i < 3; ++i) {
            std::atomic<int> policy{-1};
            SmartPtr<Thread> thread(
                new LambdaThread("audio", Priority::Audio, [&] { policy.store(sched_getscheduler(0)); }));
            thread->start();
            thread->join();
            ran += policy.load() == SCHED_OTHER ? 1 : 0;
        }
        // _exit does not flush stdio, so the warning could be lost without this. _exit also keeps
        // the child from going on with the parent's remaining tests.
        fflush(stdout);
        _exit(ran == 3 ? 0 : 1);
    }
    // While the parent holds a write end, the read loop below would never see the end of the pipe.
    close(fds[1]);
    std::string output;
    char buffer[256];
    ssize_t n;
    // Drained before waitpid, so a child with much output cannot block on a full pipe.
    while ((n = read(fds[0], buffer, sizeof buffer)) > 0) {
        output.append(buffer, static_cast<size_t>(n));
    }
    close(fds[0]);
    int status = 0;
    waitpid(child, &status, 0);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
    size_t first = output.find("WARNING Couldn't setThreadPriority\nReason:\n");
    ASSERT_NE(first, std::string::npos) << output;
    EXPECT_EQ(output.find("WARNING", first + 1), std::string::npos) << output;
}

TEST(MutexTest, BothKindsAreReentrantAndExcludeOtherThreads)
{
    Mutex plain;
    RecursiveMutex recursive;
    EXPECT_FALSE(plain.isRecursive());
    EXPECT_TRUE(recursive.isRecursive());
    for (AbstractMutex* mutex : {static_cast<AbstractMutex*>(&plain), static_cast<AbstractMutex*>(&recursive)}) {
        mutex->lock();
        // The owner takes the mutex a second time, which makes two holds to undo at the end.
        EXPECT_TRUE(mutex->tryLock());
        std::atomic<int> otherGotIt{-1};
        SmartPtr<Thread> other(new LambdaThread("other", Priority::Normal, [&] {
            bool taken = mutex->tryLock();
            // Gives the mutex back if the attempt wrongly succeeds, so the failure stays confined
            // to the check below.
            if (taken) {
                mutex->unlock();
            }
            otherGotIt.store(taken ? 1 : 0);
        }));
        other->start();
        other->join();
        // 0 means the thread ran and was refused; -1 would mean it never got that far.
        EXPECT_EQ(otherGotIt.load(), 0);
        mutex->unlock();
        mutex->unlock();
    }
}

} // namespace
} // namespace base::core
