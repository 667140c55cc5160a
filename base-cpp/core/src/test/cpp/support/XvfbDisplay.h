#pragma once

// A private X server for one test program: Xvfb on a display number it picks
// itself (-displayfd), no TCP listener, stopped and reaped on destruction (it
// removes its own socket and lock file when it ends on SIGTERM).

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <string>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

namespace base::core::test {

class XvfbDisplay {
public:
    // Starts the server with one screen of the given size; name() is empty
    // when it could not start (tests then skip).
    explicit XvfbDisplay(const char* screen = "1920x1080x24") {
        int pipeFds[2];
        if (::pipe(pipeFds) != 0) {
            return;
        }
        const pid_t parent = ::getpid();
        pid = ::fork();
        if (pid == 0) {
            // A test that dies without unwinding (a fatal JVM error, abort)
            // takes its server with it, also one that died before the
            // request was made.
            ::prctl(PR_SET_PDEATHSIG, SIGTERM);
            if (::getppid() != parent) {
                ::_exit(127);
            }
            ::close(pipeFds[0]);
            const std::string fd = std::to_string(pipeFds[1]);
            ::execlp("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-screen", "0", screen, "-nolisten", "tcp",
                     "-noreset", static_cast<char*>(nullptr));
            ::_exit(127);
        }
        ::close(pipeFds[1]);
        if (pid < 0) {
            ::close(pipeFds[0]);
            pid = 0;
            return;
        }
        // The server writes its display number and a line feed once it accepts
        // connections.
        std::string number;
        char c;
        for (;;) {
            const ssize_t n = ::read(pipeFds[0], &c, 1);
            if (n < 0 && errno == EINTR) {
                continue;
            }
            if (n != 1 || c == '\n') {
                break;
            }
            number.push_back(c);
        }
        ::close(pipeFds[0]);
        if (number.empty()) {
            stop();
            return;
        }
        displayName = ":" + number;
    }

    ~XvfbDisplay() { stop(); }
    XvfbDisplay(const XvfbDisplay&) = delete;
    XvfbDisplay& operator=(const XvfbDisplay&) = delete;

    // ":N", or empty when the server did not start.
    const std::string& name() const { return displayName; }

    // Points DISPLAY of this process (and the children it starts) here.
    void makeCurrent() const { ::setenv("DISPLAY", displayName.c_str(), 1); }

private:
    void stop() {
        if (pid > 0) {
            ::kill(pid, SIGTERM);
            while (::waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
            }
            pid = 0;
        }
    }

    pid_t pid = 0;
    std::string displayName;
};

} // namespace base::core::test
