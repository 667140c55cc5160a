#include "support/XvfbDisplay.h"
#include "support/ProcessEnd.h"

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <dirent.h>
#include <fstream>
#include <set>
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
    for (const base::core::test::ProcessEntry& process : base::core::test::listedProcesses()) {
        if (process.parent == parent && process.command == command) {
            return process.pid;
        }
    }
    return 0;
}

// True while the process runs or is a zombie not yet reaped.
bool alive(pid_t pid)
{
    return ::kill(pid, 0) == 0;
}

// True when a process other than `except` has a socket bound to `path` open:
// the path then belongs to that process, not to a server that went.
bool heldByAnother(const std::string& path, pid_t except)
{
    std::set<std::string> sockets;
    std::ifstream table("/proc/net/unix");
    std::string line;
    std::getline(table, line);
    while (std::getline(table, line)) {
        // "Num RefCount Protocol Flags Type St Inode Path"
        std::istringstream fields(line);
        std::string num, refs, protocol, flags, type, state, inode, bound;
        if (fields >> num >> refs >> protocol >> flags >> type >> state >> inode >> bound && bound == path) {
            sockets.insert("socket:[" + inode + "]");
        }
    }
    if (sockets.empty()) {
        return false;
    }
    bool held = false;
    if (DIR* processes = ::opendir("/proc")) {
        while (const dirent* process = ::readdir(processes)) {
            if (held || process->d_name[0] < '1' || process->d_name[0] > '9' || pid_t(std::atol(process->d_name)) == except) {
                continue;
            }
            const std::string fds = std::string("/proc/") + process->d_name + "/fd";
            if (DIR* dir = ::opendir(fds.c_str())) {
                while (const dirent* fd = ::readdir(dir)) {
                    char target[64] = {};
                    const ssize_t n = ::readlink((fds + "/" + fd->d_name).c_str(), target, sizeof target - 1);
                    if (n > 0 && sockets.count(std::string(target, std::size_t(n))) != 0) {
                        held = true;
                        break;
                    }
                }
                ::closedir(dir);
            }
        }
        ::closedir(processes);
    }
    return held;
}

} // namespace

// A test killed half-way (no unwinding, no exit handlers) with its display
// up: the server goes with it and takes its socket along.
TEST(XvfbDisplayTest, ATestKilledHalfWayLeavesNoServerOrSocketBehind)
{
    // The killed test's server, orphaned, is reaped here instead of by init.
    ::prctl(PR_SET_CHILD_SUBREAPER, 1);
    const auto [test, name] = base::core::test::forkChildThatTellsALine([](auto tell) {
        base::core::test::XvfbDisplay display("320x240x24");
        tell(display.name());
    });
    ASSERT_GT(test, 0);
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
    // A concurrent test's server may bind the freed number at once (or probe
    // it on its way to a free one): such a socket is that server's, not ours.
    const auto settled = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    bool gone = false;
    while (!(gone = !exists(socket) || heldByAnother(socket, server)) && std::chrono::steady_clock::now() < settled) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    EXPECT_TRUE(gone) << socket << " was left behind";
}
