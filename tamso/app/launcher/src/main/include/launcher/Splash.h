#pragma once

// The splash: a borderless picture centred on the primary monitor while the
// Java user interface starts.
//
// Life cycle: startSplash (main thread) starts the "Splash" thread, which
// opens its own display connection, makes an unmapped 1x1 owner window and
// the picture window, publishes the owner's id and releases the main thread.
// The user interface closes it by sending a WM_PROTOCOLS/WM_DELETE_WINDOW
// client message to the owner window (the id it received as an argument);
// the thread then destroys both windows and ends. closeSplash does the same
// from inside the launcher at its end, and joins the thread.

#include <cstdint>

#include "base/core/String.h"

namespace launcher {

using base::core::String;

// The picture relative to the installation: "/resources/splash-quonta-studio.png",
// or "/resources/splash-quonta-" + the first line of userDataDir/.splash
// when that line is not empty.
String getSplashImageRelativePath(const String& userDataDir);

// The display's "Xft.dpi" resource, else 96 (also without a display).
int getPrimaryMonitorDpi();

// The size the picture shows at: each side × monitorDpi / designDpi, cut
// toward zero.
void scaledSplashSize(int imageWidth, int imageHeight, int monitorDpi, int designDpi, int& width, int& height);

// Main thread, once. Shows the picture and answers the owner window's id;
// 0 when no display can be opened (no thread is started then). A picture that
// cannot be read gives a window of size 0 (at least 1 pixel on X11) that
// closes as usual.
uint64_t startSplash(const String& imagePath, int monitorDpi, int designDpi);

// Main thread. Closes a splash still shown and waits for its thread; nothing
// when none was started.
void closeSplash();

} // namespace launcher
