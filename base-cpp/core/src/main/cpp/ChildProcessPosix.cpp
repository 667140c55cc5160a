// Child processes through fork and execv. The argument vector goes to the
// program as it is, so no argument can change another. The child asks to be
// killed when its parent goes (PR_SET_PDEATHSIG), and an exec failure reaches
// the parent through a close-on-exec pipe, so start reports it.

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <string>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include "base/core/ChildProcess.h"
#include "base/core/Exception.h"
#include "base/core/OutputStream.h"
#include "base/core/StringBuilder.h"
#include "base/core/System.h"

namespace base::core {

namespace {

// Waits for the child to end and reaps it; false when it could not be reaped.
bool reap(pid_t pid, int& status) {
    pid_t result;
    do {
        result = ::waitpid(pid, &status, 0);
    } while (result < 0 && errno == EINTR);
    return result == pid;
}

} // namespace

ChildProcess::ChildProcess() = default;

ChildProcess::~ChildProcess() {
    terminate();
}

void ChildProcess::start(const std::vector<String>& arguments) {
    StringBuilder line;
    line << "About to start the following process: ";
    for (const String& argument : arguments) {
        line << " " << argument;
    }
    System::out()->println(line.toString());

    if (arguments.empty()) {
        throw IOException("Could not launch process");
    }
    // Everything the child needs is prepared before fork: between fork and
    // exec only async-signal-safe calls are allowed.
    std::vector<std::string> texts;
    texts.reserve(arguments.size());
    for (const String& argument : arguments) {
        texts.push_back(argument.toStdString());
    }
    std::vector<char*> argv;
    for (std::string& text : texts) {
        argv.push_back(text.data());
    }
    argv.push_back(nullptr);

    int report[2];
    if (::pipe2(report, O_CLOEXEC) != 0) {
        throw IOException("Could not launch process");
    }
    const pid_t parent = ::getpid();
    const pid_t pid = ::fork();
    if (pid < 0) {
        ::close(report[0]);
        ::close(report[1]);
        throw IOException("Could not launch process");
    }
    if (pid == 0) {
        ::close(report[0]);
        ::prctl(PR_SET_PDEATHSIG, SIGKILL);
        if (::getppid() != parent) {
            ::_exit(127); // the parent is gone already
        }
        sigset_t none;
        sigemptyset(&none);
        ::sigprocmask(SIG_SETMASK, &none, nullptr);
        ::execv(argv[0], argv.data());
        const int error = errno;
        [[maybe_unused]] ssize_t ignored = ::write(report[1], &error, sizeof error);
        ::_exit(127);
    }
    ::close(report[1]);
    int childError = 0;
    ssize_t n;
    do {
        n = ::read(report[0], &childError, sizeof childError);
    } while (n < 0 && errno == EINTR);
    ::close(report[0]);
    if (n > 0) {
        // exec failed: the child has ended already; reap it.
        while (::waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
        }
        throw IOException("Could not launch process");
    }
    processHandle = pid;
}

int32_t ChildProcess::waitFor() {
    if (processHandle <= 0) {
        return exitCode;
    }
    int status = 0;
    const bool reaped = reap(processHandle, status);
    if (reaped && WIFEXITED(status)) {
        exitCode = WEXITSTATUS(status);
    } else if (reaped && WIFSIGNALED(status)) {
        exitCode = 128 + WTERMSIG(status);
    } else {
        exitCode = 1;
    }
    processHandle = 0;
    return exitCode;
}

void ChildProcess::terminate() {
    if (processHandle <= 0) {
        return;
    }
    ::kill(processHandle, SIGKILL);
    int status = 0;
    if (reap(processHandle, status) && WIFEXITED(status)) {
        exitCode = WEXITSTATUS(status); // it had ended on its own
    } else {
        exitCode = 1;
    }
    processHandle = 0;
}

} // namespace base::core
