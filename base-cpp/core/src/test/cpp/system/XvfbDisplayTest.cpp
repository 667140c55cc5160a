#include "support/XvfbDisplay.h"

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <fstream>
#include <gtest/gtest.h>
#include <string>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace {

bool exists(const std::string& path)
{
    struct stat info {};
    return ::lstat(path.c_str(), &info) == 0;
}

// True while the process runs or is a zombie not yet reaped.
bool alive(pid_t pid)
{
    return ::kill(pid, 0) == 0;
}

} // namespace

// A test killed half-way (no unwinding, no exit handlers) with its display
// up: the server goes with it and takes its socket and lock file along.
TEST(XvfbDisplayTest, ATestKilledHalfWayLeavesNoServerSocketOrLockFileBehind)
{
    // The killed test's server, orphaned, is reaped here instead of by init.
    ::prctl(PR_SET_CHILD_SUBREAPER, 1);
    int names[2];
    ASSERT_EQ(::pipe(names), 0);
    const pid_t test = ::fork();
    if (test == 0) {
        ::close(names[0]);
        base::core::test::XvfbDisplay display("320x240x24");
        const std::string line = display.name() + "\n";
        (void)!::write(names[1], line.data(), line.size());
        for (;;) {
            ::pause();
        }
    }
    ::close(names[1]);
    std::string name;
    char c;
    while (::read(names[0], &c, 1) == 1 && c != '\n') {
        name.push_back(c);
    }
    ::close(names[0]);
    if (name.empty()) {
        ::kill(test, SIGKILL);
        ::waitpid(test, nullptr, 0);
        ::prctl(PR_SET_CHILD_SUBREAPER, 0);
        GTEST_SKIP() << "Xvfb could not start";
    }
    const std::string number = name.substr(1);
    const std::string socket = "/tmp/.X11-unix/X" + number;
    const std::string lock = "/tmp/.X" + number + "-lock";
    // The lock file holds the server's process id.
    pid_t server = 0;
    {
        std::ifstream in(lock);
        long value = 0;
        in >> value;
        server = pid_t(value);
    }
    EXPECT_TRUE(exists(socket));
    ::kill(test, SIGKILL);
    ::waitpid(test, nullptr, 0);
    ASSERT_GT(server, 0) << lock;

    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (alive(server) && std::chrono::steady_clock::now() < deadline) {
        while (::waitpid(-1, nullptr, WNOHANG) > 0) {
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    ::prctl(PR_SET_CHILD_SUBREAPER, 0);
    EXPECT_FALSE(alive(server)) << "its server ended with it";
    EXPECT_FALSE(exists(socket));
    EXPECT_FALSE(exists(lock));
}
