#pragma once

// X11EventLoop: the event thread's connection to the X server.
//
// Aims: one thread (the event thread, the one in run()) uses the connection;
// any other thread hands it work through post(), which queues the work and
// wakes the loop through a pipe. Work runs in post order, between X events.
// Life cycle: open() → run() on the event thread → stop() (any thread) ends
// run(); the destructor closes the connection. Protocol errors are reported on
// standard error, never fatal.

#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

// Xlib's types, declared without its macros (None, Bool, Status...), which
// would leak into every includer.
struct _XDisplay;
union _XEvent;

namespace host::windowsystem {

// One monitor as the Java side wants it.
struct Screen {
    bool primary = false;
    int x = 0, y = 0, width = 0, height = 0;
    double effectiveDpi = 96;
    double rawDpi = 96;
    double scale = 1;
};

class X11EventLoop {
public:
    X11EventLoop();
    ~X11EventLoop();
    X11EventLoop(const X11EventLoop&) = delete;
    X11EventLoop& operator=(const X11EventLoop&) = delete;

    // Connects to `displayName` (null: $DISPLAY) and makes the wake pipe.
    // Returns false when either fails.
    bool open(const char* displayName = nullptr);
    _XDisplay* display() const { return mDisplay; }

    // The monitors (Xrandr) in the server's order, the first primary when the
// server names none; effective
    // DPI from the Xft.dpi resource (else 96), raw DPI from the monitor's
    // millimetres (else the effective one), scale = effective / 96.
    std::vector<Screen> screens() const;

    // Any thread. Queues `work` for the event thread; false when the loop is
    // not open.
    bool post(std::function<void()> work);

    // Event thread. Dispatches X events to `onEvent` and posted work until
    // stop() or a lost connection.
    void run(const std::function<void(_XEvent&)>& onEvent);

    // Event thread, inside a modal wait (run() is further up the stack):
    // dispatches X events and posted work like run() until `fd` is readable
    // (true) or the loop is stopping or the connection lost (false).
    bool runUntilReadable(const std::function<void(_XEvent&)>& onEvent, int fd);

    // Event thread, inside a modal loop of its own: the descriptor that
    // becomes readable when work is posted, and running the work at hand
    // (false when the loop is stopping).
    int wakeDescriptor() const { return mWakeRead; }
    bool runPostedWork();

    // Any thread: ends run() after the work and events at hand.
    void stop();

private:
    void wake();

    _XDisplay* mDisplay = nullptr;
    int mWakeRead = -1;
    int mWakeWrite = -1;
    std::mutex mMutex;
    std::deque<std::function<void()>> mWork; // guarded by mMutex
    bool mStopping = false;                  // guarded by mMutex
};

} // namespace host::windowsystem
