#pragma once

// The C++ side of the window and pixel-memory entry points, for callers that
// run without a VM (the blit benchmark). Event thread only: the thread that
// called startEventThread.

#include "host/windowsystem/DisplayRecord.h"

#include <jni.h>

#include <cstddef>

namespace host::windowsystem {

// Makes the record's open connection the event thread's, as processEvents
// does before its loop.
void startEventThread(DisplayRecord& record);

// A titled (kind 1) or popup (kind 2) window; `javaWindow` may be null (its
// callbacks are then skipped). 0 on failure.
jlong createWindow(JNIEnv* env, jobject javaWindow, int kind, jlong owner, int x, int y, int width, int height,
                   bool maximised, bool openGl);

// Pixel memory for a window's visual: rows top-down, stride width × 4,
// premultiplied ARGB. A zero bitmap on failure.
struct PixelMemory {
    jlong bitmap = 0;
    void* pixels = nullptr;
};
PixelMemory createPixelMemory(jlong window, int width, int height);
bool releasePixelMemory(jlong bitmap);

// Copies each whole quadruple (x, y, width, height) of `rectangles` from the
// memory to the same place of the window, clipped to both; returns when the
// server has the pixels.
void blitRectangles(jlong bitmap, jlong window, const jint* rectangles, std::size_t count);

} // namespace host::windowsystem
