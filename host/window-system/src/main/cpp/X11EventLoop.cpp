/*
 * Runs one X connection on one thread while other threads hand it work. A poster appends to a
 * queue under mMutex and then writes a byte to a pipe. Both loops repeat the same cycle: dispatch
 * what Xlib has queued, run the posted work, look at Xlib's queue again, then sleep in poll on the
 * X socket and the pipe. open() has to succeed before either loop starts, because both take the
 * socket from mDisplay unchecked.
 */
#include "host/windowsystem/X11EventLoop.h"

#include <X11/Xlib.h>
#include <X11/Xresource.h>
#include <X11/extensions/Xrandr.h>

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

namespace host::windowsystem {
namespace {

// Xlib must be told before any other call that several threads use it (the
// event thread and the threads that create or post).
const bool threadsInitialised = XInitThreads() != 0;

// Protocol errors are reported, never fatal: a window that vanished or a bad
// request of one operation must not end the user interface.
int reportXError(::Display* display, XErrorEvent* error)
{
    char text[256] = {};
    XGetErrorText(display, error->error_code, text, sizeof text);
    std::fprintf(stderr, "X error: %s (request %d.%d)\n", text, error->request_code, error->minor_code);
    return 0;
}

// Falls back to 96 when there is no resource string, no matching entry, or a value that is not a
// positive number (atof gives 0 for text). The string is the one Xlib read when the connection was
// opened, so later calls on that connection see the same setting.
double xftDpi(::Display* display)
{
    XrmInitialize();
    const char* resources = XResourceManagerString(display);
    if (resources == nullptr) {
        return 96;
    }
    XrmDatabase database = XrmGetStringDatabase(resources);
    double dpi = 96;
    char* type = nullptr;
    XrmValue value{};
    if (database != nullptr && XrmGetResource(database, "Xft.dpi", "Xft.Dpi", &type, &value) && value.addr != nullptr) {
        // value.addr points into the database, so it is parsed before XrmDestroyDatabase.
        const double parsed = std::atof(value.addr);
        if (parsed > 0) {
            dpi = parsed;
        }
    }
    if (database != nullptr) {
        XrmDestroyDatabase(database);
    }
    return dpi;
}

} // namespace

X11EventLoop::X11EventLoop() { (void)threadsInitialised; }

// Work still queued is discarded without being run. Both pipe ends are made together, so testing
// one is enough.
X11EventLoop::~X11EventLoop()
{
    if (mDisplay != nullptr) {
        XCloseDisplay(mDisplay);
    }
    if (mWakeRead >= 0) {
        ::close(mWakeRead);
        ::close(mWakeWrite);
    }
}

bool X11EventLoop::open(const char* displayName)
{
    // The handler is process-wide, not tied to this display.
    XSetErrorHandler(&reportXError);
    mDisplay = XOpenDisplay(displayName);
    if (mDisplay == nullptr) {
        return false;
    }
    int fds[2];
    // Non-blocking on both ends: draining stops at an empty pipe instead of hanging, and a poster
    // facing a full pipe gets an error instead of waiting.
    if (::pipe2(fds, O_CLOEXEC | O_NONBLOCK) != 0) {
        XCloseDisplay(mDisplay);
        // Back to null, so that post() and screens() treat the loop as not open.
        mDisplay = nullptr;
        return false;
    }
    mWakeRead = fds[0];
    mWakeWrite = fds[1];
    return true;
}

std::vector<Screen> X11EventLoop::screens() const
{
    std::vector<Screen> result;
    if (mDisplay == nullptr) {
        return result;
    }
    const double effective = xftDpi(mDisplay);
    int count = 0;
    XRRMonitorInfo* monitors = XRRGetMonitors(mDisplay, DefaultRootWindow(mDisplay), True, &count);
    for (int i = 0; i < count; ++i) {
        const XRRMonitorInfo& m = monitors[i];
        Screen screen;
        screen.primary = m.primary != 0;
        screen.x = m.x;
        screen.y = m.y;
        screen.width = m.width;
        screen.height = m.height;
        screen.effectiveDpi = effective;
        // 2560 pixels over 597 mm give 108.9, rounded to 109. A width of 0 mm means the size is
        // unknown and would divide by zero.
        screen.rawDpi = m.mwidth > 0 ? std::round(m.width * 25.4 / m.mwidth) : effective;
        screen.scale = effective / 96;
        result.push_back(screen);
    }
    if (monitors != nullptr) {
        XRRFreeMonitors(monitors);
    }
    // A server that names no primary monitor (Xvfb) has its first as primary.
    bool anyPrimary = false;
    for (const Screen& screen : result) {
        anyPrimary = anyPrimary || screen.primary;
    }
    if (!anyPrimary && !result.empty()) {
        result.front().primary = true;
    }
    if (result.empty()) {
        // A server without monitors reports its one screen.
        const int number = DefaultScreen(mDisplay);
        Screen screen;
        screen.primary = true;
        screen.width = DisplayWidth(mDisplay, number);
        screen.height = DisplayHeight(mDisplay, number);
        const int mm = DisplayWidthMM(mDisplay, number);
        screen.effectiveDpi = effective;
        screen.rawDpi = mm > 0 ? std::round(screen.width * 25.4 / mm) : effective;
        screen.scale = effective / 96;
        result.push_back(screen);
    }
    return result;
}

bool X11EventLoop::post(std::function<void()> work)
{
    if (mDisplay == nullptr) {
        return false;
    }
    {
        std::lock_guard lock(mMutex);
        mWork.push_back(std::move(work));
    }
    wake();
    return true;
}

// The flag is never cleared, so a later run() ends after its first pass.
void X11EventLoop::stop()
{
    {
        std::lock_guard lock(mMutex);
        mStopping = true;
    }
    wake();
}

void X11EventLoop::wake()
{
    const char byte = 1;
    // A full pipe already wakes the loop.
    while (::write(mWakeWrite, &byte, 1) < 0 && errno == EINTR) {
    }
}

bool X11EventLoop::runPostedWork()
{
    char drain[64];
    // The pipe is emptied before the queue is examined. Work queued after this point leaves its
    // byte behind, so the next poll returns at once; draining afterwards could swallow that byte
    // and leave the work asleep.
    while (::read(mWakeRead, drain, sizeof drain) > 0) {
    }
    for (;;) {
        std::function<void()> work;
        {
            std::lock_guard lock(mMutex);
            // Stopping counts only once the queue is empty, so work posted before the stop, or by
            // the work itself, still runs.
            if (mWork.empty()) {
                return !mStopping;
            }
            // The item leaves the queue and the lock is released before the call, so work may
            // itself call post() or stop(), or enter a nested loop, without deadlock or being run
            // twice.
            work = std::move(mWork.front());
            mWork.pop_front();
        }
        work();
    }
}

bool X11EventLoop::runUntilReadable(const std::function<void(XEvent&)>& onEvent, int fd)
{
    const int xFd = ConnectionNumber(mDisplay);
    for (;;) {
        while (XPending(mDisplay) > 0) {
            XEvent event;
            XNextEvent(mDisplay, &event);
            onEvent(event);
        }
        if (!runPostedWork()) {
            wake(); // run() further up sees the stop too
            return false;
        }
        // Posted work that calls Xlib can move events from the socket into Xlib's queue, where
        // poll cannot see them. XPending also flushes buffered requests before the sleep.
        if (XPending(mDisplay) > 0) {
            continue;
        }
        pollfd fds[3] = {{xFd, POLLIN, 0}, {mWakeRead, POLLIN, 0}, {fd, POLLIN, 0}};
        // After EINTR the revents are still the zeros set above, so the tests below fail and the
        // cycle restarts.
        if (::poll(fds, 3, -1) < 0 && errno != EINTR) {
            return false;
        }
        if ((fds[0].revents & (POLLHUP | POLLERR)) != 0) {
            return false;
        }
        // A hang-up counts as readable, since the caller's read then reports end of file. Nothing
        // is read from fd here.
        if ((fds[2].revents & (POLLIN | POLLHUP | POLLERR)) != 0) {
            return true;
        }
    }
}

void X11EventLoop::run(const std::function<void(XEvent&)>& onEvent)
{
    const int xFd = ConnectionNumber(mDisplay);
    for (;;) {
        while (XPending(mDisplay) > 0) {
            XEvent event;
            XNextEvent(mDisplay, &event);
            onEvent(event);
        }
        if (!runPostedWork()) {
            return;
        }
        if (XPending(mDisplay) > 0) {
            continue;
        }
        pollfd fds[2] = {{xFd, POLLIN, 0}, {mWakeRead, POLLIN, 0}};
        if (::poll(fds, 2, -1) < 0 && errno != EINTR) {
            return;
        }
        if ((fds[0].revents & (POLLHUP | POLLERR)) != 0) {
            std::fputs("X connection lost\n", stderr);
            return;
        }
    }
}

} // namespace host::windowsystem
