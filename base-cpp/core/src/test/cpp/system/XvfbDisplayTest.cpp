#include "support/XvfbDisplay.h"

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <dirent.h>
#include <fstream>
#include <sstream>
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

// The child of `parent` running `command`, or 0.
pid_t childNamed(pid_t parent, const std::string& command)
{
    pid_t found = 0;
    if (DIR* dir = ::opendir("/proc")) {
        while (const dirent* entry = ::readdir(dir)) {
            if (entry->d_name[0] < '1' || entry->d_name[0] > '9') {
                continue;
            }
            // "pid (comm) state ppid ..."
            std::ifstream in(std::string("/proc/") + entry->d_name + "/stat");
            std::string line;
            std::getline(in, line);
            const std::size_t open = line.find('('), close = line.rfind(')');
            if (open == std::string::npos || close == std::string::npos) {
                continue;
            }
            char state = 0;
            long ppid = 0;
            std::istringstream rest(line.substr(close + 1));
            rest >> state >> ppid;
            if (pid_t(ppid) == parent && line.substr(open + 1, close - open - 1) == command) {
                found = pid_t(std::atol(entry->d_name));
            }
        }
        ::closedir(dir);
    }
    return found;
}

// True while the process runs or is a zombie not yet reaped.
bool alive(pid_t pid)
{
    return ::kill(pid, 0) == 0;
}

} // namespace

// A test killed half-way (no unwinding, no exit handlers) with its display
// up: the server goes with it and takes its socket along.
TEST(XvfbDisplayTest, ATestKilledHalfWayLeavesNoServerOrSocketBehind)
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
    const std::string socket = "/tmp/.X11-unix/X" + name.substr(1);
    const pid_t server = childNamed(test, "Xvfb");
    EXPECT_TRUE(exists(socket));
    ::kill(test, SIGKILL);
    ::waitpid(test, nullptr, 0);
    ASSERT_GT(server, 0);

    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (alive(server) && std::chrono::steady_clock::now() < deadline) {
        while (::waitpid(-1, nullptr, WNOHANG) > 0) {
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    ::prctl(PR_SET_CHILD_SUBREAPER, 0);
    EXPECT_FALSE(alive(server)) << "its server ended with it";
    EXPECT_FALSE(exists(socket));
}
