#pragma once

#include <X11/Xlib.h>

namespace launcher {

// Every display connection of the launcher goes through here: the first call
// prepares Xlib for several threads (the splash has its own) and replaces the
// default error handler, which would end the process on a window that the
// user interface has already closed. Null when no display can be reached.
Display* openDisplay();

} // namespace launcher
