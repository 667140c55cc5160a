// The Java entry points of the windows: titled (undecorated top-level) and
// popup (override-redirect, ARGB) windows, their per-window operations and
// the thin display queries. Event thread only.

#include "Backend.h"

#include "host/jni/JavaStrings.h"

#include <GL/glx.h>
#include <X11/Xatom.h>
#include <X11/Xcursor/Xcursor.h>

#include <cerrno>
#include <string>

using namespace host::windowsystem;
using namespace host::windowsystem::x11;
using namespace host::windowsystem::jni;

namespace {

// The events each window asks for at creation. StructureNotifyMask is the one that brings
// DestroyNotify, on which dispose relies for the removal of the record, as well as the map and
// configure events.
constexpr long WINDOW_EVENTS = KeyPressMask | KeyReleaseMask | ButtonPressMask | ButtonReleaseMask | PointerMotionMask
    | EnterWindowMask | LeaveWindowMask | ExposureMask | StructureNotifyMask | FocusChangeMask | PropertyChangeMask;

// The visual of a window made with the OpenGL pixel format: double-buffered
// RGBA with 24 colour and 24 depth bits. Null when the server has none.
XVisualInfo* openGlVisual(Display* d)
{
    // The list mixes flags that stand alone (GLX_RGBA, GLX_DOUBLEBUFFER) with name and value
    // pairs, and None ends it. The sizes are minimums, so the visual found may have more bits. The
    // caller frees the result with XFree.
    int attributes[] = {GLX_RGBA, GLX_DOUBLEBUFFER, GLX_RED_SIZE, 8, GLX_GREEN_SIZE, 8, GLX_BLUE_SIZE, 8,
                        GLX_DEPTH_SIZE, 24, None};
    return glXChooseVisual(d, DefaultScreen(d), attributes);
}

// Sets what the window manager reads about a window. Window managers look at these properties when
// the window is mapped, so this runs at creation, before show. The owner matters for titled
// windows only.
void setProperties(Backend& b, WindowRecord& w, Window owner)
{
    Display* d = b.display;
    // XClassHint has non-const fields, but XSetClassHint only reads them, so casting the literals
    // is fine.
    XClassHint classHint{const_cast<char*>(w.kind == KIND_TITLED ? "quonta" : "quontapopup"),
                         const_cast<char*>("Quonta")};
    XSetClassHint(d, w.window, &classHint);
    // With the delete protocol the window manager sends a message when the user closes the window,
    // instead of cutting the connection. The ping protocol lets it check that the program still
    // responds.
    Atom protocols[] = {b.atoms.wmDeleteWindow, b.atoms.netWmPing};
    XSetWMProtocols(d, w.window, protocols, 2);
    const Atom type = w.kind == KIND_TITLED ? b.atoms.netWmWindowTypeNormal : b.atoms.netWmWindowTypePopupMenu;
    // Xlib takes format 32 data as an array of C longs, even where a long has 64 bits. Atom is
    // such a type, and the Motif hints below are declared long for the same reason.
    XChangeProperty(d, w.window, b.atoms.netWmWindowType, XA_ATOM, 32, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(&type), 1);
    if (w.kind == KIND_TITLED) {
        // The window draws its own title bar: no decorations.
        const long motifHints[5] = {2, 0, 0, 0, 0}; // flags: decorations; decorations: none
        XChangeProperty(d, w.window, b.atoms.motifWmHints, b.atoms.motifWmHints, 32, PropModeReplace,
                        reinterpret_cast<const unsigned char*>(motifHints), 5);
        XSizeHints hints{};
        // Marks position and size as chosen by the user, so that the window manager keeps them
        // rather than placing the window itself. setSizeHints replaces this whole property and
        // therefore repeats both flags.
        hints.flags = USPosition | USSize;
        XSetWMNormalHints(d, w.window, &hints);
        if (owner != 0) {
            // Ties the window to its owner, so that the window manager keeps it above the owner.
            XSetTransientForHint(d, w.window, owner);
        }
    }
}

// Makes the X window and its record for both kinds, and returns the handle, or 0 on failure. The
// visual is chosen first because depth, colormap and attributes depend on it. The window is left
// unmapped; show makes it visible.
jlong createWindow(JNIEnv* env, jobject self, WindowKind kind, Window owner, jint x, jint y, jint width, jint height,
                   bool maximised, bool openGl)
{
    Backend* b = backend();
    if (b == nullptr) {
        return 0;
    }
    Display* d = b->display;
    const int screen = DefaultScreen(d);
    auto w = std::make_unique<WindowRecord>();
    w->kind = kind;
    w->visual = DefaultVisual(d, screen);
    w->depth = DefaultDepth(d, screen);
    // The OpenGL choice comes before the popup one, so an OpenGL popup gets the GLX visual and not
    // the 32-bit one sought below.
    if (openGl) {
        XVisualInfo* info = openGlVisual(d);
        if (info == nullptr) {
            return 0;
        }
        w->visual = info->visual;
        w->depth = info->depth;
        XFree(info);
        // A window whose visual differs from its parent's cannot inherit the parent's colormap; X
        // would answer BadMatch. So it gets one of its own.
        w->colormap = XCreateColormap(d, b->root, w->visual, AllocNone);
    } else if (kind == KIND_POPUP) {
        // Popups carry per-pixel alpha.
        XVisualInfo info{};
        // Without a 32-bit TrueColor visual the popup keeps the default visual and depth and
        // simply has no alpha channel.
        if (XMatchVisualInfo(d, screen, 32, TrueColor, &info) != 0) {
            w->visual = info.visual;
            w->depth = 32;
            w->colormap = XCreateColormap(d, b->root, w->visual, AllocNone);
        }
    }
    XSetWindowAttributes attributes{};
    attributes.event_mask = WINDOW_EVENTS;
    // With no background the server does not clear exposed parts, which avoids a flash of colour
    // before the window is drawn.
    attributes.background_pixmap = None;
    // Needed although the border is 0 wide: by default the border is copied from the parent, which
    // fails with BadMatch when the depths differ.
    attributes.border_pixel = 0;
    attributes.colormap = w->colormap;
    // Popups bypass the window manager, so they appear exactly where they are put and get no
    // frame.
    attributes.override_redirect = kind == KIND_POPUP ? True : False;
    unsigned long mask = CWEventMask | CWBackPixmap | CWBorderPixel | CWOverrideRedirect;
    // The flag is set only when a colormap was made above; otherwise the window takes its
    // parent's.
    if (w->colormap != 0) {
        mask |= CWColormap;
    }
    // X rejects a window with a width or height of 0, so both are at least 1.
    w->window = XCreateWindow(d, b->root, x, y, static_cast<unsigned>(std::max(1, width)),
                              static_cast<unsigned>(std::max(1, height)), 0, w->depth, InputOutput, w->visual, mask,
                              &attributes);
    if (w->window == 0) {
        if (w->colormap != 0) {
            XFreeColormap(d, w->colormap);
        }
        return 0;
    }
    // The Java object is called back long after this method has returned, so the record needs a
    // global reference.
    w->java = env->NewGlobalRef(self);
    // Taken before the move, which leaves w null. The record itself stays where it is on the heap,
    // so the reference remains valid.
    WindowRecord& record = *w;
    // The record is registered before the call into Java and the maximise command below, so both
    // work on a window that the backend already knows.
    b->windows[w->window] = std::move(w);
    setProperties(*b, record, owner);
    // A new window has no cursor of its own, so the one in use now is applied to it.
    if (b->currentCursor != 0) {
        XDefineCursor(d, record.window, b->currentCursor);
    }
    makeDropTarget(record);
    callWindowHandle(record, javaCache().userInteractionMode, JNI_FALSE); // no touch mode here
    if (kind == KIND_TITLED && maximised) {
        systemCommand(record, SystemCommand::MAXIMIZE);
    }
    // Xlib buffers requests on the client side. The flush sends them now instead of with some
    // later call, and the other operations here end with one for the same reason.
    XFlush(d);
    // The handle has to equal the X window ID as a number, because GetWindowRect and SwapBuffers
    // cast it straight back.
    return handleOf(record.window);
}

} // namespace

extern "C" {

JNIEXPORT jlong JNICALL Java_com_quonta_window_1system_Win32TitledWindowHandle_create(
    JNIEnv* env, jobject self, jlong, jobject owner, jint x, jint y, jint width, jint height, jint, jboolean maximised,
    jboolean openGl)
{
    // Stays 0 when there is no owner, and setProperties then sets no transient hint.
    Window ownerWindow = 0;
    if (owner != nullptr) {
        ownerWindow = static_cast<Window>(env->GetLongField(owner, javaCache().windowId));
    }
    return createWindow(env, self, KIND_TITLED, ownerWindow, x, y, width, height, maximised != JNI_FALSE,
                        openGl != JNI_FALSE);
}

JNIEXPORT jlong JNICALL Java_com_quonta_window_1system_Win32PopupWindowHandle_create(JNIEnv* env, jobject self, jlong,
                                                                                   jint x, jint y, jint width,
                                                                                   jint height, jlong, jint,
                                                                                   jboolean openGl)
{
    // Popups have no owner window and never start maximised, so both are fixed here.
    return createWindow(env, self, KIND_POPUP, 0, x, y, width, height, false, openGl != JNI_FALSE);
}

JNIEXPORT void JNICALL Java_com_quonta_window_1system_Win32TitledWindowHandle_changeTitle(JNIEnv* env, jclass,
                                                                                        jlong window, jstring title)
{
    WindowRecord* w = windowRecord(window);
    if (w == nullptr) {
        return;
    }
    const std::string utf8 = host::jni::stringOf(env, title).toStdString();
    Backend& b = *backend();
    // The title is stored twice: as UTF-8 in the property that current window managers prefer, and
    // through XStoreName in the older WM_NAME. The length is in bytes, without the closing zero.
    XChangeProperty(b.display, w->window, b.atoms.netWmName, b.atoms.utf8String, 8, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(utf8.data()), static_cast<int>(utf8.size()));
    XStoreName(b.display, w->window, utf8.c_str());
    XFlush(b.display);
}

JNIEXPORT jboolean JNICALL Java_com_quonta_window_1system_Win32TitledWindowHandle_IsZoomed(JNIEnv*, jclass,
                                                                                         jlong window)
{
    const WindowRecord* w = windowRecord(window);
    // Answered from the state kept in the record, without asking the server. An unknown window
    // counts as not maximised.
    return static_cast<jboolean>(w != nullptr && w->state == STATE_MAXIMISED);
}

JNIEXPORT jboolean JNICALL Java_com_quonta_window_1system_Win32TitledWindowHandle_IsIconic(JNIEnv*, jclass,
                                                                                         jlong window)
{
    const WindowRecord* w = windowRecord(window);
    return static_cast<jboolean>(w != nullptr && w->state == STATE_MINIMISED);
}

JNIEXPORT void JNICALL Java_com_quonta_window_1system_Win32TitledWindowHandle_setSizeHints(JNIEnv*, jclass,
                                                                                         jlong window, jint minWidth,
                                                                                         jint minHeight, jint maxWidth,
                                                                                         jint maxHeight)
{
    WindowRecord* w = windowRecord(window);
    if (w == nullptr) {
        return;
    }
    // The record keeps the limits as given, in the form that refusesMaximise and hitTest take;
    // only the copy for the window manager is adjusted below.
    w->hints = SizeHints{true, minWidth, minHeight, maxWidth, maxHeight};
    XSizeHints hints{};
    hints.flags = USPosition | USSize | PMinSize | PMaxSize;
    hints.min_width = std::max(1, minWidth);
    hints.min_height = std::max(1, minHeight);
    // The maximum is never below the minimum: a minimum of 400 with a maximum of 300 is sent as
    // 400 and 400, a fixed width. Minimum and maximum 0 become 1 and 1.
    hints.max_width = std::max(hints.min_width, maxWidth);
    hints.max_height = std::max(hints.min_height, maxHeight);
    XSetWMNormalHints(backend()->display, w->window, &hints);
}

JNIEXPORT void JNICALL Java_com_quonta_window_1system_Win32TitledWindowHandle_setWindowState(JNIEnv*, jclass,
                                                                                           jlong window, jint state)
{
    WindowRecord* w = windowRecord(window);
    if (w == nullptr) {
        return;
    }
    // Full screen is always left before another state is applied. Going from full screen to
    // maximised runs leaveFullScreen, sets the state to normal and only then maximises, so the
    // command starts from an ordinary window.
    if (w->state == STATE_FULL_SCREEN && state != STATE_FULL_SCREEN) {
        leaveFullScreen(*w);
        w->state = STATE_NORMAL;
    }
    switch (state) {
    case STATE_NORMAL: systemCommand(*w, SystemCommand::RESTORE); break;
    case STATE_MAXIMISED: systemCommand(*w, SystemCommand::MAXIMIZE); break;
    case STATE_MINIMISED: systemCommand(*w, SystemCommand::MINIMIZE); break;
    case STATE_FULL_SCREEN:
        // Here the state is set directly, whereas the three cases above leave it to systemCommand.
        w->state = STATE_FULL_SCREEN;
        enterFullScreen(*w); // no callback
        break;
    // Other values are only recorded; nothing is asked of the window manager.
    default: w->state = state; break;
    }
    XFlush(backend()->display);
}

JNIEXPORT void JNICALL Java_com_quonta_window_1system_Win32TitledWindowHandle_addOrRemoveCaptionArea(
    JNIEnv*, jclass, jlong window, jboolean remove, jint id, jint x, jint y, jint width, jint height)
{
    WindowRecord* w = windowRecord(window);
    if (w == nullptr) {
        return;
    }
    auto& areas = w->captionAreas;
    // Areas are identified by their id: adding a known id replaces its rectangle in place, and
    // removing an unknown one does nothing.
    auto it = std::find_if(areas.begin(), areas.end(), [id](const CaptionArea& a) { return a.id == id; });
    if (remove != JNI_FALSE) {
        if (it != areas.end()) {
            areas.erase(it);
        }
        return;
    }
    // Stored as edges, not as a size: x 10 with width 50 gives a right edge of 60.
    const CaptionArea area{id, Rect{x, y, x + width, y + height}};
    if (it != areas.end()) {
        *it = area;
    } else {
        areas.push_back(area);
    }
}

// Raises the window and gives it the focus, now or once it is mapped. The result is true in both
// cases and false only for an unknown window, so it does not prove that the window has the focus.
JNIEXPORT jboolean JNICALL Java_com_quonta_window_1system_Win32TitledWindowHandle_activate(JNIEnv*, jclass,
                                                                                         jlong window)
{
    WindowRecord* w = windowRecord(window);
    if (w == nullptr) {
        return JNI_FALSE;
    }
    Backend& b = *backend();
    XRaiseWindow(b.display, w->window);
    XWindowAttributes attributes{};
    // Setting the focus to a window that is not viewable is a BadMatch error in X. The state is
    // therefore asked of the server first, and a hidden window only gets a flag to be activated
    // when it is mapped.
    if (XGetWindowAttributes(b.display, w->window, &attributes) != 0 && attributes.map_state == IsViewable) {
        XSetInputFocus(b.display, w->window, RevertToParent, CurrentTime);
    } else {
        w->activateOnMap = true;
    }
    XFlush(b.display);
    return JNI_TRUE;
}

JNIEXPORT void JNICALL Java_com_quonta_window_1system_Win32TitledWindowHandle_bringToFront(JNIEnv*, jclass,
                                                                                         jlong window)
{
    if (WindowRecord* w = windowRecord(window)) {
        // Raised above the others without taking the focus.
        XRaiseWindow(backend()->display, w->window);
        XFlush(backend()->display);
    }
}

// Pen feedback is drawn by the desktop compositor on the platform that has
// one; X has no counterpart, so both do nothing.
JNIEXPORT void JNICALL Java_com_quonta_window_1system_Win32TitledWindowHandle_renderPointerGesture(JNIEnv*, jclass,
                                                                                                 jlong, jint, jint,
                                                                                                 jint, jint)
{
}
JNIEXPORT void JNICALL Java_com_quonta_window_1system_Win32TitledWindowHandle_renderPointerTether(JNIEnv*, jclass,
                                                                                                jlong, jint,
                                                                                                jboolean, jint, jint)
{
}

// Only sends the request. Until the event has been handled the record still exists, so other
// operations can still find the window.
JNIEXPORT jboolean JNICALL Java_com_quonta_window_1system_Win32WindowHandle_dispose(JNIEnv*, jclass, jlong window)
{
    WindowRecord* w = windowRecord(window);
    if (w == nullptr) {
        return JNI_FALSE;
    }
    // The record goes with the DestroyNotify.
    XDestroyWindow(backend()->display, w->window);
    XFlush(backend()->display);
    return JNI_TRUE;
}

// The flag is written before the map request and on every show, so showing without activation also
// cancels a request that activate left pending. Mapping raises the window as well.
JNIEXPORT void JNICALL Java_com_quonta_window_1system_Win32WindowHandle_show(JNIEnv*, jclass, jlong window,
                                                                           jboolean activate)
{
    WindowRecord* w = windowRecord(window);
    if (w == nullptr) {
        return;
    }
    // Popups never take the focus.
    w->activateOnMap = activate != JNI_FALSE && w->kind == KIND_TITLED;
    XMapRaised(backend()->display, w->window);
    XFlush(backend()->display);
}

JNIEXPORT jboolean JNICALL Java_com_quonta_window_1system_Win32WindowHandle_hide(JNIEnv*, jclass, jlong window)
{
    WindowRecord* w = windowRecord(window);
    if (w == nullptr) {
        return JNI_FALSE;
    }
    // Unmapping keeps the window, its properties and its record, so show can bring it back. For a
    // window that is not mapped the request has no effect.
    XUnmapWindow(backend()->display, w->window);
    XFlush(backend()->display);
    return JNI_TRUE;
}

JNIEXPORT void JNICALL Java_com_quonta_window_1system_Win32WindowHandle_setWindowPos(JNIEnv*, jclass, jlong window,
                                                                                   jint x, jint y, jint width,
                                                                                   jint height, jboolean move,
                                                                                   jboolean resize)
{
    WindowRecord* w = windowRecord(window);
    // With neither flag set there is nothing to do. With just one, the other pair of values is
    // ignored, so callers need not pass meaningful ones.
    if (w == nullptr || (move == JNI_FALSE && resize == JNI_FALSE)) {
        return;
    }
    Display* d = backend()->display;
    // Clamped to 1, as at creation, because X refuses a size of 0.
    const auto uw = static_cast<unsigned>(std::max(1, width));
    const auto uh = static_cast<unsigned>(std::max(1, height));
    if (move != JNI_FALSE && resize != JNI_FALSE) {
        // A single request for both, so the window does not show up in between at the new position
        // with the old size.
        XMoveResizeWindow(d, w->window, x, y, uw, uh);
    } else if (move != JNI_FALSE) {
        XMoveWindow(d, w->window, x, y);
    } else {
        XResizeWindow(d, w->window, uw, uh);
    }
    XFlush(d);
}

// Device contexts are the windows' drawables.
JNIEXPORT jlong JNICALL Java_com_quonta_window_1system_Win32_GetDC(JNIEnv*, jclass, jlong window)
{
    // The handle doubles as the device context, and SwapBuffers takes it back as the drawable. An
    // unknown window gives 0.
    return windowRecord(window) != nullptr ? window : 0;
}

// GetDC allocates nothing, so there is nothing to release and the answer is always success.
JNIEXPORT jint JNICALL Java_com_quonta_window_1system_Win32_ReleaseDC(JNIEnv*, jclass, jlong, jlong) { return 1; }

// Returns x, y, width and height, not four edges. Null means that the window is unknown, its
// geometry could not be read or the array could not be allocated.
JNIEXPORT jintArray JNICALL Java_com_quonta_window_1system_Win32_GetWindowRect(JNIEnv* env, jclass, jlong window)
{
    Geometry g;
    if (windowRecord(window) == nullptr || !windowGeometry(static_cast<Window>(window), g)) {
        return nullptr;
    }
    jintArray result = env->NewIntArray(4);
    if (result != nullptr) {
        const jint values[4] = {g.x, g.y, g.width, g.height};
        env->SetIntArrayRegion(result, 0, 4, values);
    }
    return result;
}

JNIEXPORT jboolean JNICALL Java_com_quonta_window_1system_Win32_SwapBuffers(JNIEnv*, jclass, jlong dc)
{
    if (windowRecord(dc) == nullptr) {
        return JNI_FALSE;
    }
    // Valid because dc is a window ID, and GLX accepts a window as a drawable. The true result
    // below says that the swap was requested, not that it has been shown.
    glXSwapBuffers(backend()->display, static_cast<GLXDrawable>(dc));
    return JNI_TRUE;
}

JNIEXPORT jint JNICALL Java_com_quonta_window_1system_Win32_GetLastError(JNIEnv*, jclass) { return errno; }

JNIEXPORT void JNICALL Java_com_quonta_window_1system_Win32Display_setUsePenAsMouseImpl(JNIEnv*, jclass,
                                                                                      jboolean usePenAsMouse)
{
    if (Backend* b = backend()) {
        b->usePenAsMouse = usePenAsMouse != JNI_FALSE;
    }
}

JNIEXPORT jint JNICALL Java_com_quonta_window_1system_Win32Display_setCursorPos(JNIEnv*, jclass, jint x, jint y)
{
    Backend* b = backend();
    if (b == nullptr) {
        return 0;
    }
    // With the root window as destination the coordinates are absolute. With None as source the
    // move is unconditional, and the source rectangle of zeros plays no part.
    XWarpPointer(b->display, None, b->root, 0, 0, 0, 0, x, y);
    XFlush(b->display);
    return 1;
}

// Answers the metrics listed in the enum from X and from the event loop's screens. Any other index
// gives 0, as does a missing backend.
JNIEXPORT jint JNICALL Java_com_quonta_window_1system_Win32Display_GetSystemMetrics(JNIEnv*, jclass, jint index)
{
    Backend* b = backend();
    if (b == nullptr) {
        return 0;
    }
    Display* d = b->display;
    const int screen = DefaultScreen(d);
    enum : int {
        SM_CXSCREEN = 0, SM_CYSCREEN = 1, SM_CXCURSOR = 13, SM_CYCURSOR = 14, SM_SWAPBUTTON = 23,
        SM_CXDOUBLECLK = 36, SM_CYDOUBLECLK = 37, SM_CMOUSEBUTTONS = 43, SM_XVIRTUALSCREEN = 76,
        SM_YVIRTUALSCREEN = 77, SM_CXVIRTUALSCREEN = 78, SM_CYVIRTUALSCREEN = 79, SM_CMONITORS = 80,
    };
    // Returns a copy of the primary screen. If none is marked as primary, it is a
    // default-constructed Screen.
    auto primary = [&] {
        for (const host::windowsystem::Screen& s : b->record->loop.screens()) {
            if (s.primary) {
                return s;
            }
        }
        return host::windowsystem::Screen{};
    };
    switch (index) {
    case SM_CXSCREEN: return primary().width;
    case SM_CYSCREEN: return primary().height;
    case SM_CXCURSOR:
    case SM_CYCURSOR: return XcursorGetDefaultSize(d);
    case SM_SWAPBUTTON:
    case SM_CMOUSEBUTTONS: {
        // XGetPointerMapping returns the real number of buttons even when it is larger than the
        // array, but writes no more entries than the given size.
        unsigned char map[32];
        const int count = XGetPointerMapping(d, map, sizeof map);
        // X counts wheel directions as buttons too, so the number is capped: 10 is reported as 5.
        // Buttons count as swapped when the first physical one acts as button 3: a mapping of 3,
        // 2, 1 gives 1, while 1, 2, 3 gives 0. The count is tested before map[0] is read.
        return index == SM_CMOUSEBUTTONS ? std::min(count, 5) : (count >= 3 && map[0] == 3 ? 1 : 0);
    }
    case SM_CXDOUBLECLK:
    case SM_CYDOUBLECLK: return DoubleClickDetector::DISTANCE;
    // The virtual screen is the X root window, whose origin is 0, 0 by definition; its size is the
    // display's width and height below.
    case SM_XVIRTUALSCREEN:
    case SM_YVIRTUALSCREEN: return 0;
    case SM_CXVIRTUALSCREEN: return DisplayWidth(d, screen);
    case SM_CYVIRTUALSCREEN: return DisplayHeight(d, screen);
    case SM_CMONITORS: return static_cast<jint>(b->record->loop.screens().size());
    default: return 0;
    }
}

// What the compositor flush waits for here: the server has done every request.
JNIEXPORT jint JNICALL Java_com_quonta_window_1system_Win32Display_callDwmFlush(JNIEnv*, jclass)
{
    if (Backend* b = backend()) {
        // XSync sends the buffered requests and waits for the server to process them, while XFlush
        // would only send them. False keeps the events that are already queued.
        XSync(b->display, False);
    }
    return 0;
}

} // extern "C"
