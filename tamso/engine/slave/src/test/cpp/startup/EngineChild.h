#pragma once

// Test support: an engine program run as a child of the test, in a scratch
// directory of its own (where a crash would leave its dump), with its
// standard output and error in files there. The child dies with the test
// thread that started it; destroying the object kills a child still running
// and reaps it, then removes the directory.

#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include "support/JackServer.h"
#include "support/TempDir.h"

namespace tmo::core::test {

class EngineChild {
public:
    EngineChild(const std::string& program, const std::vector<std::string>& arguments)
    {
        // The engine's MIDI side looks for a JACK server; the library leaves
        // its metadata database in shared memory even when none runs.
        base::core::test::JackServer::cleanUpAtExit();
        std::vector<std::string> all{program};
        all.insert(all.end(), arguments.begin(), arguments.end());
        std::vector<char*> argv;
        for (std::string& argument : all) {
            argv.push_back(argument.data());
        }
        argv.push_back(nullptr);
        const int out = ::open(mDirectory.file("stdout.txt").c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        const int err = ::open(mDirectory.file("stderr.txt").c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        const pid_t parent = ::getpid();
        mPid = ::fork();
        if (mPid == 0) {
            // Only async-signal-safe calls until exec.
            ::prctl(PR_SET_PDEATHSIG, SIGKILL);
            if (::getppid() != parent || ::chdir(mDirectory.path().c_str()) != 0 || ::dup2(out, 1) < 0 ||
                ::dup2(err, 2) < 0) {
                ::_exit(127);
            }
            ::execv(argv[0], argv.data());
            ::_exit(127);
        }
        ::close(out);
        ::close(err);
    }
    EngineChild(const EngineChild&) = delete;
    EngineChild& operator=(const EngineChild&) = delete;
    ~EngineChild()
    {
        if (mPid > 0 && !mReaped) {
            ::kill(mPid, SIGKILL);
            int status = 0;
            ::waitpid(mPid, &status, 0);
        }
    }

    // The exit status (128 + the signal when one ended it), or -1 when the
    // child was still running after `timeoutMillis` (it is then killed).
    int waitForExit(int timeoutMillis = 60000)
    {
        const auto limit = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMillis);
        while (!exited()) {
            if (std::chrono::steady_clock::now() > limit) {
                ::kill(mPid, SIGKILL);
                int status = 0;
                ::waitpid(mPid, &status, 0);
                mReaped = true;
                mStatus = -1;
                return mStatus;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return mStatus;
    }

    // Whether the child has ended; it is reaped then, and waitForExit
    // answers its status at once.
    bool exited()
    {
        if (mReaped) {
            return true;
        }
        int status = 0;
        if (::waitpid(mPid, &status, WNOHANG) != mPid) {
            return false;
        }
        mReaped = true;
        mStatus = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        return true;
    }

    std::string out() const { return read("stdout.txt"); }
    std::string err() const { return read("stderr.txt"); }
    // Whether the child left a crash dump (files named after its label).
    bool leftCrashDump() const
    {
        for (const auto& entry : std::filesystem::directory_iterator(mDirectory.path())) {
            if (entry.path().filename().string().rfind("QUONTA_ENGINE", 0) == 0) {
                return true;
            }
        }
        return false;
    }

    // A whole file's text (empty when it cannot be read).
    static std::string readText(const std::string& path)
    {
        std::ifstream file(path);
        std::stringstream text;
        text << file.rdbuf();
        return text.str();
    }

private:
    std::string read(const char* name) const { return readText(mDirectory.file(name)); }

    base::core::test::TempDir mDirectory;
    pid_t mPid = -1;
    bool mReaped = false;
    int mStatus = -1;
};

} // namespace tmo::core::test
