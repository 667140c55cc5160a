#include "base/core/Exception.h"
#include "base/core/Semaphore.h"
#include "base/core/SmartPtr.h"
#include "base/core/System.h"
#include "base/core/Thread.h"

#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <functional>
#include <memory>
#include <semaphore.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace base::core {
namespace {

int64_t wallClockNow()
{
    return static_cast<int64_t>(System::currentTimeNanos(true));
}

TEST(SemaphoreTest, CountsReleasesAndTryAcquires)
{
    Semaphore semaphore(2);
    EXPECT_FALSE(semaphore.isNamed());
    EXPECT_TRUE(semaphore.getName().isEmpty());
    EXPECT_TRUE(semaphore.tryAcquire());
    EXPECT_TRUE(semaphore.tryAcquire());
    EXPECT_FALSE(semaphore.tryAcquire());
    semaphore.release(3);
    for (int i = 0; i < 3; ++i) {
        EXPECT_TRUE(semaphore.tryAcquire());
    }
    EXPECT_FALSE(semaphore.tryAcquire());
}

TEST(SemaphoreTest, NegativeInitialCountIsRefused)
{
    EXPECT_THROW(Semaphore(-1), IOException);
}

TEST(SemaphoreTest, OneReleaseWakesAsManyWaiters)
{
    Semaphore semaphore(0);
    std::atomic<int> woken{0};
    std::vector<SmartPtr<Thread>> waiters;
    for (int i = 0; i < 6; ++i) {
        waiters.emplace_back(new LambdaThread("waiter", Thread::ThreadPriority::Normal, [&] {
            semaphore.acquire();
            woken.fetch_add(1);
        }));
        waiters.back()->start();
    }
    semaphore.release(6);
    for (auto& waiter : waiters) {
        waiter->join();
    }
    EXPECT_EQ(woken.load(), 6);
    EXPECT_FALSE(semaphore.tryAcquire());
}

TEST(SemaphoreTest, AcquireUntilAPastDeadlineOnlyTakesWhatIsThere)
{
    Semaphore semaphore(0);
    EXPECT_FALSE(semaphore.acquireUntil(wallClockNow() - 1000000000));
    semaphore.release(1);
    EXPECT_TRUE(semaphore.acquireUntil(wallClockNow() - 1000000000));
}

TEST(SemaphoreTest, AcquireUntilTimesOutOrTakesALaterRelease)
{
    Semaphore semaphore(0);
    EXPECT_FALSE(semaphore.acquireUntil(wallClockNow() + 20000000));
    SmartPtr<Thread> releaser(
        new LambdaThread("releaser", Thread::ThreadPriority::Normal, [&] { semaphore.release(1); }));
    releaser->start();
    EXPECT_TRUE(semaphore.acquireUntil(wallClockNow() + 60LL * 1000000000));
    releaser->join();
}

TEST(SemaphoreDeathTest, ReleasesTheSystemRefusesStopTheProcess)
{
    // Past the maximum, and counts below one (a caller's bug, never a no-op).
    struct Case {
        const char* name;
        std::function<void()> misuse;
    };
    const Case cases[] = {
        {"past the maximum",
         [] {
             Semaphore semaphore(Semaphore::maxCount - 1);
             semaphore.release(1);
             semaphore.release(1);
         }},
        {"zero", [] { Semaphore(0).release(0); }},
        {"negative", [] { Semaphore(5).release(-1); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        test::TempDir dir;
        EXPECT_EXIT(
            {
                dir.enter();
                c.misuse();
            },
            testing::ExitedWithCode(134), "Fatal state: Failed to release semaphore");
    }
}

bool systemHasSemaphore(const String& name)
{
    sem_t* opened = sem_open(("/" + name.toStdString()).c_str(), 0);
    if (opened == SEM_FAILED) {
        return false;
    }
    sem_close(opened);
    return true;
}

TEST(SemaphoreTest, NamedServersGetFreshUuidNames)
{
    std::unique_ptr<Semaphore> first(Semaphore::createNamedServer(0));
    std::unique_ptr<Semaphore> second(Semaphore::createNamedServer(0));
    EXPECT_EQ(first->getName().length(), 36);
    EXPECT_EQ(second->getName().length(), 36);
    EXPECT_NE(first->getName(), second->getName());
    EXPECT_TRUE(first->isNamed());
}

TEST(SemaphoreTest, NamedSemaphoreIsSharedWithAnotherProcessAndGoneAfterTheServerReleasesIt)
{
    std::unique_ptr<Semaphore> server(Semaphore::createNamedServer(0));
    String name = server->getName();
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        int status = 1;
        try {
            std::unique_ptr<Semaphore> client(Semaphore::openNamedClient(name));
            client->release(2);
            status = 0;
        } catch (...) {
        }
        _exit(status);
    }
    server->acquire();
    server->acquire();
    int status = 0;
    waitpid(child, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    EXPECT_FALSE(server->tryAcquire());

    {
        std::unique_ptr<Semaphore> client(Semaphore::openNamedClient(name));
        client->release(1);
        EXPECT_TRUE(server->tryAcquire());
        client.reset();
        EXPECT_TRUE(systemHasSemaphore(name)); // a client's release leaves the name
    }
    server.reset();
    EXPECT_FALSE(systemHasSemaphore(name));
    EXPECT_THROW(Semaphore::openNamedClient(name), IOException);
}

// A named server still held when its process ends (an object that was never
// released) takes its name with it: at a normal exit, and where the process
// removes the names itself before _exit. A forked child's end never takes its
// parent's names.
TEST(SemaphoreTest, ANamedServerNeverDestroyedLeavesNoNameAfterItsProcessEnds)
{
    std::unique_ptr<Semaphore> parents(Semaphore::createNamedServer(0));
    for (const bool normalExit : {true, false}) {
        SCOPED_TRACE(normalExit ? "exit" : "removeServerNames, then _exit");
        int names[2];
        ASSERT_EQ(pipe(names), 0);
        const pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            close(names[0]);
            // Never destroyed, and still held at the end (a static names it),
            // so a leak check at exit does not fail the child.
            static Semaphore* volatile leaked = nullptr;
            leaked = Semaphore::createNamedServer(0);
            const std::string name = leaked->getName().toStdString();
            const bool written = write(names[1], name.data(), name.size()) == ssize_t(name.size());
            close(names[1]);
            if (normalExit) {
                std::exit(written ? 0 : 3);
            }
            Semaphore::removeServerNames();
            _exit(written ? 0 : 3);
        }
        close(names[1]);
        char buffer[64] = {};
        const ssize_t length = read(names[0], buffer, sizeof buffer - 1);
        close(names[0]);
        int status = 0;
        ASSERT_EQ(waitpid(child, &status, 0), child);
        ASSERT_TRUE(WIFEXITED(status));
        ASSERT_EQ(WEXITSTATUS(status), 0);
        ASSERT_GT(length, 0);
        EXPECT_FALSE(systemHasSemaphore(String(std::string(buffer, size_t(length)).c_str())));
        EXPECT_TRUE(systemHasSemaphore(parents->getName()));
    }
}

TEST(SemaphoreTest, ClientNamesMustBeUuidTexts)
{
    for (const char* name : {"", "../../tmp/x", "not-a-uuid", "00010203-0405-0607-0809-0a0b0c0d0e0f/x"}) {
        try {
            Semaphore::openNamedClient(String(name));
            ADD_FAILURE() << name;
        } catch (const IOException& e) {
            EXPECT_EQ(e.getMessage().toStdString(), "Could not create named client semaphore");
        }
    }
}

} // namespace
} // namespace base::core
