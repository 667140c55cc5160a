#pragma once

// Test support for the splash on a private X server: waiting for the display
// and finding a top-level window by its name.

#include <chrono>
#include <cstring>
#include <thread>
#include <X11/Xlib.h>

namespace launcher::test {

// Waits for a condition on the display; the bound only ends a test that
// would otherwise hang, and a loaded machine's server can take long.
template <typename Condition>
bool eventually(Condition condition) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (std::chrono::steady_clock::now() < deadline) {
        if (condition()) {
            return true;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return false;
}

inline Window findWindowNamed(Display* display, const char* name) {
    Window root = DefaultRootWindow(display);
    Window parent;
    Window* children = nullptr;
    unsigned count = 0;
    Window found = 0;
    if (XQueryTree(display, root, &root, &parent, &children, &count)) {
        for (unsigned i = 0; i < count && found == 0; ++i) {
            char* windowName = nullptr;
            if (XFetchName(display, children[i], &windowName) && windowName != nullptr) {
                if (std::strcmp(windowName, name) == 0) {
                    found = children[i];
                }
                XFree(windowName);
            }
        }
        XFree(children);
    }
    return found;
}

} // namespace launcher::test
