#include "support/SharedMemoryWatch.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <semaphore.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <vector>

namespace {

// A child holds four entries for a while: a block and a semaphore it leaves
// behind, and one of each it removes before it ends. The watch names the
// two left; an entry made before the watch started is not its children's,
// nor one this process keeps open, which the forked child shares.
TEST(SharedMemoryWatchTest, NamesWhatAChildHeldAndLeftBehind)
{
    const std::string tag = "quonta-watch-" + std::to_string(::getpid()) + "-";
    const std::string kept = tag + "kept", removed = tag + "removed", own = tag + "own";
    const std::string keptSem = tag + "kept-sem", removedSem = tag + "removed-sem";
    const int ownBlock = ::shm_open(("/" + own).c_str(), O_RDWR | O_CREAT | O_EXCL, 0600);
    ASSERT_GE(ownBlock, 0);
    ::close(ownBlock);
    const std::string kept0 = tag + "parents";
    const int parents = ::shm_open(("/" + kept0).c_str(), O_RDWR | O_CREAT | O_EXCL, 0600);
    ASSERT_GE(parents, 0);

    // Its names are ready before the fork: the child allocates nothing of
    // its own.
    const std::string keptPath = "/" + kept, removedPath = "/" + removed;
    const std::string keptSemPath = "/" + keptSem, removedSemPath = "/" + removedSem;
    std::vector<std::string> left;
    {
        base::core::test::SharedMemoryWatch watch;
        // The child holds its entries until the watch has seen them all:
        // the parent closing `release` lets it go on.
        int ready[2];
        int release[2];
        ASSERT_EQ(::pipe(ready), 0);
        ASSERT_EQ(::pipe(release), 0);
        const pid_t child = watch.fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            ::close(release[1]);
            ::close(ready[0]);
            const int a = ::shm_open(keptPath.c_str(), O_RDWR | O_CREAT | O_EXCL, 0600);
            const int b = ::shm_open(removedPath.c_str(), O_RDWR | O_CREAT | O_EXCL, 0600);
            sem_t* c = ::sem_open(keptSemPath.c_str(), O_CREAT | O_EXCL, 0600, 0);
            sem_t* d = ::sem_open(removedSemPath.c_str(), O_CREAT | O_EXCL, 0600, 0);
            const char go = (a >= 0 && b >= 0 && c != SEM_FAILED && d != SEM_FAILED) ? 1 : 0;
            (void)!::write(ready[1], &go, 1);
            char none = 0;
            (void)!::read(release[0], &none, 1);
            ::shm_unlink(removedPath.c_str());
            ::sem_unlink(removedSemPath.c_str());
            ::_exit(0);
        }
        ::close(release[0]);
        ::close(ready[1]); // a child that dies unheard ends the read
        // Bounded: a child that hangs is killed, and the test fails.
        pollfd answer{ready[0], POLLIN, 0};
        char go = 0;
        const bool told = ::poll(&answer, 1, 60000) == 1 && ::read(ready[0], &go, 1) == 1;
        if (!told) {
            ::kill(child, SIGKILL);
        }
        const bool seenAll = told && go == 1 && watch.awaitSeen(4, std::chrono::seconds(60));
        ::close(release[1]);
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        ::close(ready[0]);
        ASSERT_TRUE(told);
        EXPECT_EQ(go, 1);
        EXPECT_TRUE(seenAll) << watch.seenCount() << " seen";
        left = watch.left(std::chrono::milliseconds(100));
    }
    ::shm_unlink(("/" + kept).c_str());
    ::sem_unlink(("/" + keptSem).c_str());
    ::shm_unlink(("/" + own).c_str());
    ::close(parents);
    ::shm_unlink(("/" + kept0).c_str());
    EXPECT_EQ(left, (std::vector<std::string>{tag + "kept", "sem." + tag + "kept-sem"}));
}

} // namespace
