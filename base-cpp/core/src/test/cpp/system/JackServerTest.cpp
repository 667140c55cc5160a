#include "support/JackServer.h"
#include "support/ProcessEnd.h"

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <dirent.h>
#include <dlfcn.h>
#include <fstream>
#include <gtest/gtest.h>
#include <sstream>
#include <string>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <cstdio>
#include <unistd.h>
#include <vector>

namespace {

// Entries of /dev/shm whose name contains `text`.
int shmEntriesNaming(const std::string& text)
{
    int count = 0;
    if (DIR* dir = ::opendir("/dev/shm")) {
        while (const dirent* entry = ::readdir(dir)) {
            if (std::string(entry->d_name).find(text) != std::string::npos) {
                ++count;
            }
        }
        ::closedir(dir);
    }
    return count;
}

// A process (a zombie too) with `text` in its command line, or 0.
pid_t processNaming(const std::string& text)
{
    pid_t found = 0;
    if (DIR* dir = ::opendir("/proc")) {
        while (const dirent* entry = ::readdir(dir)) {
            if (entry->d_name[0] < '1' || entry->d_name[0] > '9') {
                continue;
            }
            // A process that ends while it is read fails the read ("No such
            // process"): the stream then holds what came before, where an
            // iterator over the file would throw.
            std::ifstream in(std::string("/proc/") + entry->d_name + "/cmdline");
            std::stringstream read;
            read << in.rdbuf();
            const std::string line = read.str();
            if (found == 0 && line.find(text) != std::string::npos) {
                found = pid_t(std::atol(entry->d_name));
            }
        }
        ::closedir(dir);
    }
    return found;
}

} // namespace

TEST(JackServerTest, AnswersUnderItsOwnNameAndLeavesNothingBehind)
{
    std::string name;
    {
        base::core::test::JackServer server;
        ASSERT_TRUE(server.running());
        name = server.name();
        EXPECT_GT(shmEntriesNaming(name), 0);
        // Connecting twice is refused by the server as "already connected".
        EXPECT_EQ(0, server.runTool({"jack_connect", "system:capture_1", "system:playback_1"}));
        EXPECT_NE(0, server.runTool({"jack_connect", "system:capture_1", "system:playback_1"}));
        server.stop();
        EXPECT_NE(0, server.runTool({"jack_lsp"}));
    }
    EXPECT_EQ(0, shmEntriesNaming(name));
}

// A server killed (as a crash ends it) leaves its socket, its shared memory
// and its place in libjack's registry of servers, which holds a few and
// which no server of another name reclaims: once the registry is full, no
// server starts on the machine. A restart under the name clears them, and so
// does the fixture's end when the test did not restart it.
TEST(JackServerTest, AKilledServerLeavesNothingBehindWhetherRestartedOrNot)
{
    for (const bool restarted : {true, false}) {
        SCOPED_TRACE(restarted ? "restarted" : "not restarted");
        std::string name;
        {
            base::core::test::JackServer server;
            ASSERT_TRUE(server.running());
            name = server.name();
            server.kill();
            EXPECT_EQ(server.processId(), 0);
            EXPECT_NE(0, server.runTool({"jack_lsp"}));
            EXPECT_GT(shmEntriesNaming(name), 0) << "the killed server left nothing to clear";
            if (restarted) {
                server.restart();
                ASSERT_TRUE(server.running());
                EXPECT_EQ(0, server.runTool({"jack_lsp"}));
            }
        }
        EXPECT_EQ(0, shmEntriesNaming(name));
    }
}

// A test killed between its server's kill() and its fixture's end never gave
// the killed server's place in libjack's registry back; eight such places and
// no server starts on the machine. The next fixture takes it back.
TEST(JackServerTest, APlaceLeftByATestKilledAfterItsServerIsFreedByTheNextFixture)
{
    // This process's share keeps the registry while no server runs.
    base::core::test::JackServer::cleanUpAtExit();
    const auto placesOf = [](const std::string& name) {
        const auto places = base::core::test::JackServer::registeredServers();
        return std::count_if(places.begin(), places.end(), [&](const auto& place) { return place.name == name; });
    };
    const auto [test, name] = base::core::test::forkChildThatTellsALine([](auto tell) {
        base::core::test::JackServer server;
        const std::string line = server.running() ? server.name() : "";
        server.kill();
        tell(line);
    });
    ASSERT_GT(test, 0);
    ::kill(test, SIGKILL);
    ::waitpid(test, nullptr, 0);
    ASSERT_FALSE(name.empty()) << "the killed test's server did not come up";
    ASSERT_EQ(placesOf(name), 1) << "the killed test left no place taken";
    {
        base::core::test::JackServer next;
        EXPECT_TRUE(next.running());
        EXPECT_EQ(placesOf(name), 0);
        EXPECT_EQ(processNaming(name), 0) << "the run that took the place back still runs";
    }
    EXPECT_EQ(shmEntriesNaming(name), 0);
}

// A killed server's socket whose place went with the registry: the next
// fixture removes it when its test has ended and no one listens on it, and
// leaves a listened one (even with its queue full) and another name's alone.
TEST(JackServerTest, TheNextFixtureRemovesTheSocketOfAKilledTestsServerOnly)
{
    const pid_t ended = ::fork();
    if (ended == 0) {
        ::_exit(0);
    }
    ASSERT_EQ(::waitpid(ended, nullptr, 0), ended);
    struct Case {
        std::string server;
        bool listened;
        bool removed;
    };
    const std::string dead = "quonta-test-" + std::to_string(ended) + "-";
    const Case cases[] = {
        {dead + "0", false, true},
        {dead + "1", true, false},
        {"quonta-other-" + std::to_string(ended) + "-0", false, false},
    };
    std::vector<int> sockets;
    const auto pathOf = [](const Case& c) {
        return "/dev/shm/jack_" + c.server + "_" + std::to_string(::getuid()) + "_0";
    };
    for (const Case& c : cases) {
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        std::snprintf(address.sun_path, sizeof(address.sun_path), "%s", pathOf(c).c_str());
        const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        ASSERT_EQ(::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof(address)), 0) << pathOf(c);
        if (c.listened) {
            // Its queue full, as a listener that never accepts leaves it.
            ASSERT_EQ(::listen(fd, 0), 0);
            sockets.push_back(fd);
            for (;;) {
                const int waiting = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
                ASSERT_GE(waiting, 0);
                const int connected = ::connect(waiting, reinterpret_cast<const sockaddr*>(&address), sizeof(address));
                const int error = errno;
                ::close(waiting);
                if (connected != 0) {
                    ASSERT_EQ(error, EAGAIN);
                    break;
                }
            }
        } else {
            ::close(fd);
        }
    }
    {
        base::core::test::JackServer next;
        EXPECT_TRUE(next.running());
    }
    for (const Case& c : cases) {
        EXPECT_EQ(::access(pathOf(c).c_str(), F_OK) != 0, c.removed) << c.server;
        ::unlink(pathOf(c).c_str());
    }
    for (const int fd : sockets) {
        ::close(fd);
    }
}

// A test killed half-way (no unwinding, no exit handlers) with its server
// running and a client of its own open, or with its server stopped (a test
// stalling it): every process it started ends with it, and the next fixture
// removes what its client left in /dev/shm.
TEST(JackServerTest, ATestKilledHalfWayLeavesNoProcessAndNoEntryBehind)
{
    // The killed test's orphans are reaped here instead of by init.
    ::prctl(PR_SET_CHILD_SUBREAPER, 1);
    for (const bool stopped : {false, true}) {
        SCOPED_TRACE(stopped ? "its server stopped" : "its server running");
        const auto [test, line] = base::core::test::forkChildThatTellsALine([stopped](auto tell) {
            base::core::test::JackServer server;
            std::string line;
            using Open = void* (*)(const char*, int, int*, ...);
            void* library = ::dlopen("libjack.so.0", RTLD_NOW);
            auto open = library ? reinterpret_cast<Open>(::dlsym(library, "jack_client_open")) : nullptr;
            auto activate = library ? reinterpret_cast<int (*)(void*)>(::dlsym(library, "jack_activate")) : nullptr;
            const std::string client = base::core::test::JackServer::clientName("quonta-killed-test");
            if (server.running() && open && activate) {
                void* opened = open(client.c_str(), 1 /* JackNoStartServer */, nullptr);
                int status = 0;
                if (opened && activate(opened) == 0 &&
                    (!stopped || (::kill(server.processId(), SIGSTOP) == 0 &&
                                  ::waitpid(server.processId(), &status, WUNTRACED) == server.processId()))) {
                    line = server.name() + " " + client;
                }
            }
            tell(line);
        });
        ASSERT_GT(test, 0);
        const std::string name = line.substr(0, line.find(' '));
        const std::string client = line.find(' ') == std::string::npos ? "" : line.substr(line.find(' ') + 1);
        const base::core::test::ProcessEnds started(base::core::test::descendantsOf(test));
        const pid_t server = processNaming(name);
        ::kill(test, SIGKILL);
        ::waitpid(test, nullptr, 0);
        std::vector<pid_t> left = started.awaitAll(std::chrono::seconds(60));
        EXPECT_TRUE(left.empty()) << left.size() << " of the processes the test started still run, its server "
                                  << (std::find(left.begin(), left.end(), server) != left.end() ? "among them" : "not");
        // Nothing stays behind this check either.
        for (const pid_t pid : left) {
            ::kill(pid, SIGCONT);
        }
        left = started.awaitAll(std::chrono::seconds(60));
        for (const pid_t pid : left) {
            ::kill(pid, SIGKILL);
        }
        started.awaitAll(std::chrono::seconds(60));
        while (::waitpid(-1, nullptr, WNOHANG) > 0) {
        }
        ASSERT_FALSE(client.empty()) << "the killed test's server and client did not come up";
        ASSERT_GT(server, 0);
        {
            base::core::test::JackServer next;
            EXPECT_TRUE(next.running());
        }
        EXPECT_EQ(shmEntriesNaming(name), 0);
        EXPECT_EQ(shmEntriesNaming(client), 0);
    }
    ::prctl(PR_SET_CHILD_SUBREAPER, 0);
}
