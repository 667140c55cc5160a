#pragma once

// The X11 side of window-system: the event thread's state, the window records
// and the callbacks into Java. Everything here is touched only on the event
// thread (the thread in processEvents, or a Java thread inside a runnable it
// runs), so nothing is locked.

#include "JavaCache.h"

#include "host/windowsystem/DisplayRecord.h"
#include "host/windowsystem/Pointer.h"
#include "host/windowsystem/WindowRules.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <algorithm>
#include <bitset>
#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

namespace host::windowsystem::x11 {

enum WindowKind : int { KIND_TITLED = 1, KIND_POPUP = 2 };

struct Geometry {
    int x = 0, y = 0, width = 0, height = 0;
    bool operator==(const Geometry&) const = default;
};

// One window made by create; lives until its DestroyNotify.
struct WindowRecord {
    Window window = 0;
    WindowKind kind = KIND_TITLED;
    Visual* visual = nullptr;
    int depth = 0;
    Colormap colormap = 0; // made for the window, freed with it (0: the default)
    jobject java = nullptr; // global reference to the Java window handle
    int state = STATE_NORMAL;
    SizeHints hints;
    std::vector<CaptionArea> captionAreas;
    Geometry beforeZoom; // geometry to go back to when leaving maximised or full screen
    bool haveBeforeZoom = false;
    bool mouseInside = false;
    bool active = false;
    bool activateOnMap = false;
    bool reported = false; // position and size were reported once
    Geometry lastReported;
    XIC inputContext = nullptr;
    GC gc = nullptr;         // for copies of pixel memory, made on first use
    bool imeEnabled = false; // setIsIMEEnabled: key presses go through the input method
};

// A move or resize from a caption area or border that this library applies
// itself because no window manager does.
struct FrameDrag {
    Window window = 0;
    HitZone zone = HitZone::CLIENT;
    int startRootX = 0, startRootY = 0;
    Geometry start;
};

struct Atoms {
    Atom wmProtocols, wmDeleteWindow, netWmPing, netWmName, utf8String, netWmState, netWmStateMaxVert,
        netWmStateMaxHorz, netWmStateFullscreen, netWmStateHidden, netSupported, netSupportingWmCheck,
        netWmMoveResize, motifWmHints, netWmWindowType, netWmWindowTypeNormal, netWmWindowTypePopupMenu;
};

struct Backend {
    DisplayRecord* record = nullptr;
    Display* display = nullptr;
    Window root = 0;
    Window messageWindow = 0;
    Atoms atoms{};
    bool windowManager = false; // an EWMH window manager runs
    int randrEventBase = -1;
    std::unordered_map<Window, std::unique_ptr<WindowRecord>> windows;

    DoubleClickDetector doubleClick;
    bool extraButton1Down = false;
    bool extraButton2Down = false;
    bool fromPen = false;
    bool usePenAsMouse = false;
    std::bitset<256> keysDown;
    FrameDrag frameDrag;

    jobject textInputSession = nullptr; // global reference, or null
    XIM inputMethod = nullptr;
    bool inputMethodTried = false;

    // Outgoing drag: 0 none, 1 a mouse drag, 2 a touch drag.
    int dragState = 0;

    std::vector<Cursor> registeredCursors; // 0 for a file that did not load
    Cursor currentCursor = 0;
    Cursor arrowCursor = 0, crossCursor = 0, blankCursor = 0;
    int cursorShowCount = 0;
};

// The event thread's backend; null before processEvents.
Backend* backend();
// Makes the backend for the record's connection (event thread, in processEvents).
Backend& startBackend(DisplayRecord& record);

// The record of a window handle, or null for 0, an unknown window or one
// without record.
WindowRecord* windowRecord(jlong handle);
inline jlong handleOf(Window window) { return static_cast<jlong>(window); }

// The event thread's JNI environment.
JNIEnv* eventEnv();

// A window callback (see jni::WindowCallback) on the record's Java object,
// skipped when there is none; a Java exception it raises is described and
// cleared.
template <typename... Args>
void callWindow(const WindowRecord& w, jni::WindowCallback callback, Args... args)
{
    if (w.java == nullptr) {
        return;
    }
    JNIEnv* env = eventEnv();
    env->CallVoidMethod(w.java, jni::javaCache().window[callback], args...);
    jni::settleCallback(env);
}
template <typename... Args>
jint callWindowInt(const WindowRecord& w, jni::WindowCallback callback, Args... args)
{
    if (w.java == nullptr) {
        return 0;
    }
    JNIEnv* env = eventEnv();
    const jint answer = env->CallIntMethod(w.java, jni::javaCache().window[callback], args...);
    if (env->ExceptionCheck()) {
        jni::settleCallback(env);
        return 0;
    }
    return answer;
}
// A callback of the window handle class (shown, hidden, interaction mode).
template <typename... Args>
void callWindowHandle(const WindowRecord& w, jmethodID method, Args... args)
{
    if (w.java == nullptr) {
        return;
    }
    JNIEnv* env = eventEnv();
    env->CallVoidMethod(w.java, method, args...);
    jni::settleCallback(env);
}

// Dispatches one X event (event thread).
void dispatchEvent(XEvent& event);

// The maximise, minimise and restore commands, as the title bar's buttons
// would give them; maximise is refused when size hints fix a side.
enum class SystemCommand { MAXIMIZE, MINIMIZE, RESTORE };
void systemCommand(WindowRecord& w, SystemCommand command);
// Full screen covers the window's monitor; leaving it puts the old geometry back.
void enterFullScreen(WindowRecord& w);
void leaveFullScreen(WindowRecord& w);

// Window geometry in root coordinates (false when the window is gone).
bool windowGeometry(Window window, Geometry& out);
// The screen rectangle of the monitor holding most of `g` (the primary one
// when none does).
Geometry monitorOf(const Geometry& g);
void moveResize(WindowRecord& w, const Geometry& g);

// Text input (TextInput.cpp): the input context of a window while a session
// is set, and the characters a key press gives.
XIC inputContextFor(WindowRecord& w);
void dropInputContext(WindowRecord& w);

// Events of windows without a record: the selection owner's and the drag
// source's (Clipboard.cpp, DragAndDrop.cpp).
void handleOtherEvent(XEvent& event);
// Prepares the clipboard for the backend's connection (Clipboard.cpp).
void startClipboard(Backend& b);
// A window became active: the clipboard is read when it changed (Clipboard.cpp).
void windowActivated(WindowRecord& w);
// Asks the owner of `selection` for it in `target` and waits (bounded in size
// and time) for the answer: the bytes and their type, or false.
bool convertSelection(Backend& b, Atom selection, Atom target, Time time, std::string& bytes, Atom& type);
// Answers a request for the data of our outgoing drag; false for others.
bool answerDragRequest(const XSelectionRequestEvent& request);
// Tells the requestor of `request` its answer is in `property` (None: refused).
void notifySelection(Display* d, const XSelectionRequestEvent& request, Atom property);

// Makes the window a drop target (XdndAware).
void makeDropTarget(WindowRecord& w);
// XDND messages to a drop target; false for other client messages.
bool handleDragMessage(WindowRecord& w, XClientMessageEvent& message);

// Frees what Surfaces.cpp made for the window.
void releaseWindowResources(WindowRecord& w);

// Cursors (Cursors.cpp): gives the window the cursor last set.
void applyCursor(Window window);

} // namespace host::windowsystem::x11
