#pragma once

// The Java classes, methods and fields window-system calls back, cached by
// WindowSystem.init for the life of the process.

#include <jni.h>

#include <array>

namespace host::windowsystem::jni {

// Callbacks on a top-level window object, in the order init looks them up.
enum WindowCallback {
    EXPOSED, MOUSE_PRESSED, MOUSE_RELEASED, MOUSE_MOVED, MOUSE_WHEEL, MOUSE_ENTER, MOUSE_EXIT, TOUCH_PRESSED,
    TOUCH_RELEASED, TOUCH_UPDATE, PEN_PRESSED, PEN_RELEASED, PEN_UPDATE, KEY_PRESSED, KEY_RELEASED, WINDOW_MOVED,
    WINDOW_RESIZED, DRAG_ENTER, EXTERNAL_DRAG_TEXT, EXTERNAL_DRAG_FILE, DRAG_OVER, DRAG_EXIT, DROP, ACTIVATED,
    DEACTIVATED, CLOSE_REQUEST, ICONIFIED, MAXIMIZED, FULLSCREEN, RESTORED, DPI_CHANGED, WINDOW_CALLBACK_COUNT
};

// Callbacks on the text-input session, in the order init looks them up.
enum TextInputCallback {
    INSERT_CHAR, INSERT_TEXT, SET_COMPOSITION_TEXT, SET_COMPOSITION_CURSOR, SET_COMPOSITION_RANGE,
    SEND_COMPOSITION_STATE, START_COMPOSITION, END_COMPOSITION, IGNORE_NEXT_KEY_UP, SHOULD_IGNORE_KEY_UP,
    CONVERSION_MODE_CHANGED, TEXT_INPUT_CALLBACK_COUNT
};

struct JavaCache {
    jclass error = nullptr;
    jclass runnable = nullptr;
    jmethodID runnableRun = nullptr;
    jclass display = nullptr;
    jmethodID beginScreenEditing = nullptr;
    jmethodID addScreen = nullptr;
    jmethodID endScreenEditing = nullptr;
    jclass win32Display = nullptr;
    jmethodID clipboardText = nullptr;
    jmethodID clipboardFiles = nullptr;
    jmethodID finishedDrop = nullptr;
    jmethodID deviceAdded = nullptr;
    jmethodID deviceRemoved = nullptr;
    jclass windowHandle = nullptr;
    jfieldID windowId = nullptr;
    jmethodID windowShown = nullptr;
    jmethodID windowHidden = nullptr;
    jmethodID userInteractionMode = nullptr;
    jclass textInputSession = nullptr;
    std::array<jmethodID, TEXT_INPUT_CALLBACK_COUNT> textInput{};
    jclass topLevelWindow = nullptr;
    std::array<jmethodID, WINDOW_CALLBACK_COUNT> window{};
    jclass cairoSurface = nullptr;
    jfieldID surfacePtr = nullptr;
    jclass win32CairoSurface = nullptr;
    jfieldID dc = nullptr;
};

// Fills the cache; a missing class or member ends the process (exit code 1)
// after a line on standard error.
void initJavaCache(JNIEnv* env);
const JavaCache& javaCache();

// After a callback: a Java exception it raised is described and cleared, so
// that later callbacks of the same event never run with one pending.
void settleCallback(JNIEnv* env);

// Leaves a java.lang.Error with `message` pending.
void throwError(JNIEnv* env, const char* message);

} // namespace host::windowsystem::jni
