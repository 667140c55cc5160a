// The machine-wide turn between processes: taken in order of arrival, freed
// by a holder's death, and a patience that runs out fails naming the turn.
// Each test uses a turn name of its own process, so test runs side by side
// do not meet in it.

#include "support/MachineWideTurn.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <fstream>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace {

using base::core::test::MachineWideTurn;

std::string ownTurnName(const char* stem)
{
    return std::string("quonta-turn-test-") + stem + "-" + std::to_string(::getpid());
}

// The kernel's sockets under the turn's abstract name (/proc/net/unix):
// the turn's own listening socket, connections queued on it and not yet
// taken (state 2, "connecting"), and taken ones still open. `state` 0 counts
// them all.
int socketsNamed(const std::string& name, int state = 0)
{
    std::ifstream table("/proc/net/unix");
    int count = 0;
    for (std::string line; std::getline(table, line);) {
        std::istringstream fields(line);
        std::string num, references, protocol, flags, type, path;
        int st = -1;
        unsigned long inode = 0;
        fields >> num >> references >> protocol >> flags >> type >> std::hex >> st >> std::dec >> inode >> path;
        count += path == "@" + name && (state == 0 || st == state);
    }
    return count;
}

// Connections queued on the turn: those waiting for it.
int waitingFor(const std::string& name)
{
    return socketsNamed(name, 2);
}

// Waits for what has no notice of its own (a process queued on the turn).
bool eventually(const std::function<bool()>& condition)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (!condition()) {
        if (std::chrono::steady_clock::now() > deadline) {
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

// Runs `body` in a child process that ends with its exit code (1 when it threw).
template <class Body>
pid_t child(Body body)
{
    const pid_t pid = ::fork();
    if (pid == 0) {
        int code = 1;
        try {
            code = body();
        } catch (...) {
        }
        ::_exit(code);
    }
    return pid;
}

int exitCode(pid_t pid)
{
    int status = 0;
    ::waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

} // namespace

// Two processes taking the turn again and again, each holding it until the
// other has queued: they alternate, since one that lets go queues behind the
// other; a turn taken back at once would show as the same letter twice.
TEST(MachineWideTurnTest, TwoProcessesTakingItAgainAndAgainAlternate)
{
    const std::string name = ownTurnName("alternate");
    constexpr int rounds = 20;
    int log[2];
    int go[3][2]; // to each contender, and to the first holder
    ASSERT_EQ(::pipe(log), 0);
    for (int* pipe : go) {
        ASSERT_EQ(::pipe(pipe), 0);
    }
    // The first holder keeps the turn until both contenders have queued.
    const pid_t first = child([&] {
        MachineWideTurn turn(name);
        const char letter = 'f';
        char end;
        return ::write(log[1], &letter, 1) == 1 && ::read(go[2][0], &end, 1) == 1 ? 0 : 1;
    });
    char letter = 0;
    ASSERT_EQ(::read(log[0], &letter, 1), 1);
    pid_t contenders[2];
    for (int c = 0; c < 2; ++c) {
        contenders[c] = child([&] {
            for (int round = 0; round < rounds; ++round) {
                MachineWideTurn turn(name, std::chrono::seconds(60));
                const char mine = char('a' + c);
                char next;
                if (::write(log[1], &mine, 1) != 1 || ::read(go[c][0], &next, 1) != 1) {
                    return 1;
                }
            }
            return 0;
        });
    }
    ::close(log[1]);
    EXPECT_TRUE(eventually([&] { return waitingFor(name) == 2; })) << "both queued";
    const char byte = 0;
    ASSERT_EQ(::write(go[2][1], &byte, 1), 1);
    EXPECT_EQ(exitCode(first), 0);

    std::string order;
    int left[2] = {rounds, rounds};
    while (::read(log[0], &letter, 1) == 1) {
        order.push_back(letter);
        const int holder = letter - 'a';
        --left[holder];
        if (left[1 - holder] > 0) {
            EXPECT_TRUE(eventually([&] { return waitingFor(name) == 1; })) << "the other queued";
        }
        ASSERT_EQ(::write(go[holder][1], &byte, 1), 1);
    }
    EXPECT_EQ(exitCode(contenders[0]), 0);
    EXPECT_EQ(exitCode(contenders[1]), 0);
    EXPECT_EQ(order.size(), size_t(2 * rounds));
    int takenBack = 0;
    for (size_t n = 1; n < order.size(); ++n) {
        takenBack += order[n] == order[n - 1];
    }
    EXPECT_EQ(takenBack, 0) << order;
    EXPECT_EQ(socketsNamed(name), 0) << "nothing left under the name";
    for (int* pipe : {log, go[0], go[1], go[2]}) {
        ::close(pipe[0]);
        ::close(pipe[1]);
    }
}

// A holder killed outright: the one queued gets the turn. While that one
// holds it, one whose patience runs out fails with the turn's name.
TEST(MachineWideTurnTest, AKilledHolderFreesItAndAnImpatientWaiterFailsNamingIt)
{
    const std::string name = ownTurnName("killed");
    int log[2];
    int go[2];
    ASSERT_EQ(::pipe(log), 0);
    ASSERT_EQ(::pipe(go), 0);
    const pid_t holder = child([&] {
        MachineWideTurn turn(name);
        const char letter = 'h';
        (void)!::write(log[1], &letter, 1);
        for (;;) {
            ::pause();
        }
        return 0;
    });
    char letter = 0;
    ASSERT_EQ(::read(log[0], &letter, 1), 1);
    EXPECT_EQ(letter, 'h');
    const pid_t waiter = child([&] {
        ::close(go[1]);
        MachineWideTurn turn(name, std::chrono::seconds(60));
        const char got = 'w';
        char end;
        return ::write(log[1], &got, 1) == 1 && ::read(go[0], &end, 1) == 0 ? 0 : 1;
    });
    ::close(log[1]);
    ::close(go[0]);
    EXPECT_TRUE(eventually([&] { return waitingFor(name) == 1; })) << "the waiter queued";
    ::kill(holder, SIGKILL);
    ::waitpid(holder, nullptr, 0);
    EXPECT_EQ(::read(log[0], &letter, 1), 1);
    EXPECT_EQ(letter, 'w');

    try {
        MachineWideTurn impatient(name, std::chrono::seconds(1));
        ADD_FAILURE() << "taken while held";
    } catch (const std::runtime_error& e) {
        EXPECT_THAT(e.what(), ::testing::HasSubstr("turn \"" + name + "\" did not come"));
    }
    ::close(go[1]);
    EXPECT_EQ(exitCode(waiter), 0);
    EXPECT_EQ(socketsNamed(name), 0) << "nothing left under the name";
    ::close(log[0]);
}
