// The names a process created go when it ends however it ends, once it
// started its keeper: those it still held, not those it removed itself, never
// another process's, and never while it runs.

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <dirent.h>
#include <fcntl.h>
#include <memory>
#include <semaphore.h>
#include <sstream>
#include <string>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "base/core/NameKeeper.h"
#include "base/core/Semaphore.h"
#include "base/core/SharedMemory.h"
#include "support/ProcessEnd.h"

namespace base::core {
namespace {

bool blockExists(const std::string& name)
{
    const int fd = ::shm_open(("/" + name).c_str(), O_RDONLY, 0);
    if (fd >= 0) {
        ::close(fd);
    }
    return fd >= 0;
}

bool semaphoreExists(const std::string& name)
{
    sem_t* opened = ::sem_open(("/" + name).c_str(), 0);
    if (opened != SEM_FAILED) {
        ::sem_close(opened);
    }
    return opened != SEM_FAILED;
}

// The process's open descriptors other than 0, 1 and 2, as /proc shows them.
std::vector<std::string> descriptorsBeyondTheStandardOnes(pid_t pid)
{
    std::vector<std::string> found;
    const std::string folder = "/proc/" + std::to_string(pid) + "/fd";
    if (DIR* dir = ::opendir(folder.c_str())) {
        while (const dirent* entry = ::readdir(dir)) {
            const std::string fd = entry->d_name;
            if (fd != "." && fd != ".." && std::atoi(fd.c_str()) > 2) {
                char target[256] = {};
                const ssize_t length = ::readlink((folder + "/" + fd).c_str(), target, sizeof target - 1);
                found.push_back(length > 0 ? std::string(target, size_t(length)) : fd);
            }
        }
        ::closedir(dir);
    }
    return found;
}

struct Names {
    std::string heldBlock, removedBlock, heldSemaphore, destroyedSemaphore;
};

// Starts its keeper, then makes a block and a semaphore it holds to its end
// and one of each it gives up; tells their names, then waits to be ended.
[[noreturn]] void creator(int report, bool killed)
{
    NameKeeper::start();
    static SmartPtr<SharedMemory> held = SharedMemory::createWithUniqueName(4096);
    SmartPtr<SharedMemory> removed = SharedMemory::createWithUniqueName(4096);
    removed->removeName();
    static Semaphore* heldSemaphore = Semaphore::createNamedServer(0);
    const std::string destroyed = std::unique_ptr<Semaphore>(Semaphore::createNamedServer(0))->getName().toStdString();
    const std::string line = held->getName().toStdString() + " " + removed->getName().toStdString() + " " +
                             heldSemaphore->getName().toStdString() + " " + destroyed + "\n";
    const bool told = ::write(report, line.data(), line.size()) == ssize_t(line.size());
    char go = 0;
    if (!told || ::read(report, &go, 1) != 1 || killed) {
        for (;;) {
            ::pause();
        }
    }
    ::_exit(0); // no exit handlers: only the keeper removes what is held
}

TEST(NameKeeperTest, TheNamesAProcessHeldGoWithItAndNoOthers)
{
    // The killed creator's keeper is reaped here instead of by init.
    ::prctl(PR_SET_CHILD_SUBREAPER, 1);
    SmartPtr<SharedMemory> ours = SharedMemory::createWithUniqueName(4096);
    for (const bool killed : {true, false}) {
        SCOPED_TRACE(killed ? "killed outright" : "ended by _exit");
        int report[2];
        ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM, 0, report), 0);
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            ::close(report[0]);
            creator(report[1], killed);
        }
        ::close(report[1]);
        // A check that fails half-way leaves no creator running.
        struct Reaper {
            pid_t pid;
            ~Reaper()
            {
                if (pid > 0) {
                    ::kill(pid, SIGKILL);
                    ::waitpid(pid, nullptr, 0);
                }
            }
        } reaper{child};
        std::string line;
        char c = 0;
        while (::read(report[0], &c, 1) == 1 && c != '\n') {
            line.push_back(c);
        }
        Names names;
        std::istringstream(line) >> names.heldBlock >> names.removedBlock >> names.heldSemaphore >>
            names.destroyedSemaphore;
        const std::vector<pid_t> keepers = test::descendantsOf(child);
        const test::ProcessEnds started(keepers);
        ASSERT_FALSE(names.destroyedSemaphore.empty()) << "the creator did not report its names";
        ASSERT_EQ(keepers.size(), 1u) << "one keeper";
        // It holds nothing of its creator's but its socket.
        const std::vector<std::string> held = descriptorsBeyondTheStandardOnes(keepers[0]);
        ASSERT_EQ(held.size(), 1u);
        EXPECT_EQ(held[0].rfind("socket:", 0), 0u) << held[0];
        // Nothing goes while the creator runs.
        EXPECT_TRUE(blockExists(names.heldBlock));
        EXPECT_TRUE(semaphoreExists(names.heldSemaphore));
        EXPECT_FALSE(blockExists(names.removedBlock));
        EXPECT_FALSE(semaphoreExists(names.destroyedSemaphore));

        if (killed) {
            ::kill(child, SIGKILL);
        } else {
            ASSERT_EQ(::write(report[0], "e", 1), 1);
        }
        ASSERT_EQ(::waitpid(child, nullptr, 0), child);
        reaper.pid = 0;
        ::close(report[0]);
        EXPECT_TRUE(started.awaitAll(std::chrono::seconds(60)).empty()) << "the keeper ends with its creator";
        while (::waitpid(-1, nullptr, WNOHANG) > 0) {
        }
        EXPECT_FALSE(blockExists(names.heldBlock));
        EXPECT_FALSE(semaphoreExists(names.heldSemaphore));
        EXPECT_TRUE(blockExists(ours->getName().toStdString())) << "a block of another process stays";
        // Nothing stays behind this test either.
        ::shm_unlink(("/" + names.heldBlock).c_str());
        ::sem_unlink(("/" + names.heldSemaphore).c_str());
    }
    ::prctl(PR_SET_CHILD_SUBREAPER, 0);
}

} // namespace
} // namespace base::core
