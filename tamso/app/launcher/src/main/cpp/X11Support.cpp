/*
 * Hands out X display connections; a function-local static runs the Xlib setup once, before the
 * first one opens.
 */
#include "X11Support.h"

namespace launcher {

namespace {

int ignoreXErrors(Display*, XErrorEvent*) {
    return 0;
}

} // namespace

Display* openDisplay() {
    static const bool prepared = [] {
        XInitThreads();
        XSetErrorHandler(ignoreXErrors);
        return true;
    }();
    (void)prepared;
    return XOpenDisplay(nullptr);
}

} // namespace launcher
