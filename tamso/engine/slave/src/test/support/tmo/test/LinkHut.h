#pragma once

// Test support: the network-tempo library's example peer, a JACK client
// driven by keys on its standard input (a enable, e tempo up, s start/stop
// sync, space play/stop, q quit), started as a child and reaped at the end.

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <thread>

extern char** environ;

namespace tmo::test {

class LinkHut {
public:
    LinkHut()
    {
        int in[2];
        if (::pipe(in) != 0) {
            return;
        }
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, in[0], 0);
        posix_spawn_file_actions_addclose(&actions, in[1]);
        posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
        posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
        char name[] = "LinkHut";
        char* argv[] = {name, nullptr};
        if (posix_spawnp(&pid, "LinkHut", &actions, nullptr, argv, environ) != 0) {
            pid = 0;
        }
        posix_spawn_file_actions_destroy(&actions);
        ::close(in[0]);
        keys = in[1];
    }
    ~LinkHut()
    {
        if (pid > 0) {
            press('q');
            const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
            int status = 0;
            while (::waitpid(pid, &status, WNOHANG) == 0) {
                if (std::chrono::steady_clock::now() > deadline) {
                    ::kill(pid, SIGKILL);
                    ::waitpid(pid, &status, 0);
                    break;
                }
                std::this_thread::sleep_for(std::chrono::milliseconds(20));
            }
        }
        if (keys >= 0) {
            ::close(keys);
        }
    }
    bool running() const { return pid > 0; }
    // It reads keys at most every 0.3 s.
    void press(char key)
    {
        std::this_thread::sleep_for(std::chrono::milliseconds(350));
        [[maybe_unused]] const ssize_t written = ::write(keys, &key, 1);
    }

private:
    pid_t pid = 0;
    int keys = -1;
};

} // namespace tmo::test
