#include "support/JackServer.h"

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
#include <thread>
#include <unistd.h>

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

// A test killed half-way (no unwinding, no exit handlers) with its server
// running and a client of its own open: the server goes with it, and the
// next fixture removes what that client left in /dev/shm.
TEST(JackServerTest, ATestKilledHalfWayLeavesNoServerAndNoEntryBehind)
{
    // The killed test's server, orphaned, is reaped here instead of by init.
    ::prctl(PR_SET_CHILD_SUBREAPER, 1);
    int names[2];
    ASSERT_EQ(::pipe(names), 0);
    const pid_t test = ::fork();
    if (test == 0) {
        ::close(names[0]);
        base::core::test::JackServer server;
        std::string name;
        using Open = void* (*)(const char*, int, int*, ...);
        void* library = ::dlopen("libjack.so.0", RTLD_NOW);
        auto open = library ? reinterpret_cast<Open>(::dlsym(library, "jack_client_open")) : nullptr;
        auto activate = library ? reinterpret_cast<int (*)(void*)>(::dlsym(library, "jack_activate")) : nullptr;
        if (server.running() && open && activate) {
            void* client = open(base::core::test::JackServer::clientName("quonta-killed-test").c_str(), 1 /* JackNoStartServer */, nullptr);
            if (client && activate(client) == 0) {
                name = server.name();
            }
        }
        const std::string line = name + "\n";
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
    // The server removes a client's semaphore when it sees the client's
    // connection close, but not when it ends first: held still until the
    // test is gone, it shows what the killed test left, whatever it sees
    // first once it runs again.
    const pid_t server = name.empty() ? 0 : processNaming(name);
    if (server > 0) {
        ::kill(server, SIGSTOP);
    }
    ::kill(test, SIGKILL);
    ::waitpid(test, nullptr, 0);
    ASSERT_FALSE(name.empty()) << "the killed test's server and client did not come up";
    ASSERT_GT(server, 0);
    EXPECT_GT(shmEntriesNaming(name), 0) << "its client's semaphore";
    ::kill(server, SIGCONT);

    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (processNaming(name) != 0 && std::chrono::steady_clock::now() < deadline) {
        while (::waitpid(-1, nullptr, WNOHANG) > 0) {
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    ::prctl(PR_SET_CHILD_SUBREAPER, 0);
    EXPECT_EQ(processNaming(name), 0) << "its server ended with it";
    {
        base::core::test::JackServer next;
        EXPECT_TRUE(next.running());
    }
    EXPECT_EQ(shmEntriesNaming(name), 0);
}
