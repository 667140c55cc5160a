/*
 * Keeps the process's one X11 backend and carries out window state changes on it. startBackend has
 * to run first: it fills the backend, finds out whether an EWMH window manager runs and publishes
 * the result in `current`, which the geometry and state functions dereference unchecked. State
 * changes are requested from the window manager when there is one; without one the code moves the
 * window over its monitor itself. The geometry to return to is kept in the WindowRecord between
 * entering and leaving.
 */
#include "Backend.h"

#include <X11/Xatom.h>
#include <X11/XKBlib.h>

#include <climits>

namespace host::windowsystem::x11 {
namespace {

Backend* current = nullptr;

// False makes the server create a name it does not know yet, so an atom comes back even when no
// other program has used it.
Atom atom(Display* d, const char* name) { return XInternAtom(d, name, False); }

// An EWMH window manager announces itself through a check window on the root
// that names itself again.
bool windowManagerRuns(Backend& b)
{
    Atom type = 0;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    if (XGetWindowProperty(b.display, b.root, b.atoms.netSupportingWmCheck, 0, 1, False, XA_WINDOW, &type, &format,
                           &count, &after, &data)
            != Success
        || data == nullptr) {
        return false;
    }
    const bool found = type == XA_WINDOW && format == 32 && count == 1;
    XFree(data);
    return found;
}

// Asks an EWMH window manager to add or remove one or two states.
void sendNetWmState(const Backend& b, Window window, bool add, Atom first, Atom second = 0)
{
    XEvent e{};
    e.xclient.type = ClientMessage;
    e.xclient.window = window;
    e.xclient.message_type = b.atoms.netWmState;
    e.xclient.format = 32;
    e.xclient.data.l[0] = add ? 1 : 0;
    e.xclient.data.l[1] = static_cast<long>(first);
    e.xclient.data.l[2] = static_cast<long>(second);
    e.xclient.data.l[3] = 1;
    // Sent to the root with the substructure masks, because that is where a window manager
    // listens; sent to the window itself it would only reach this program.
    XSendEvent(b.display, b.root, False, SubstructureRedirectMask | SubstructureNotifyMask, &e);
}

void rememberGeometry(WindowRecord& w)
{
    Geometry g;
    // The first geometry wins: going from a self-applied maximise to full screen keeps the size
    // from before the maximise. If the geometry cannot be read nothing is remembered, and
    // restoreGeometry later does nothing.
    if (!w.haveBeforeZoom && windowGeometry(w.window, g)) {
        w.beforeZoom = g;
        w.haveBeforeZoom = true;
    }
}

void restoreGeometry(WindowRecord& w)
{
    if (w.haveBeforeZoom) {
        moveResize(w, w.beforeZoom);
        w.haveBeforeZoom = false;
    }
}

} // namespace

Backend* backend() { return current; }

Backend& startBackend(DisplayRecord& record)
{
    auto* b = new Backend; // lives, like the display record, until the process ends
    b->record = &record;
    b->display = record.loop.display();
    b->root = DefaultRootWindow(b->display);
    Display* d = b->display;
    // Filled by position: the order here must match the member order of Atoms exactly. All members
    // have the same type, so a swapped pair would compile and only fail at run time.
    b->atoms = Atoms{atom(d, "WM_PROTOCOLS"), atom(d, "WM_DELETE_WINDOW"), atom(d, "_NET_WM_PING"),
                     atom(d, "_NET_WM_NAME"), atom(d, "UTF8_STRING"), atom(d, "_NET_WM_STATE"),
                     atom(d, "_NET_WM_STATE_MAXIMIZED_VERT"), atom(d, "_NET_WM_STATE_MAXIMIZED_HORZ"),
                     atom(d, "_NET_WM_STATE_FULLSCREEN"), atom(d, "_NET_WM_STATE_HIDDEN"), atom(d, "_NET_SUPPORTED"),
                     atom(d, "_NET_SUPPORTING_WM_CHECK"), atom(d, "_NET_WM_MOVERESIZE"), atom(d, "_MOTIF_WM_HINTS"),
                     atom(d, "_NET_WM_WINDOW_TYPE"), atom(d, "_NET_WM_WINDOW_TYPE_NORMAL"),
                     atom(d, "_NET_WM_WINDOW_TYPE_POPUP_MENU")};
    // Needs the atoms above. The answer is taken once here, and the functions below choose their
    // path by it.
    b->windowManager = windowManagerRuns(*b);
    // Held keys repeat as presses only: the release comes when the key is let go.
    Bool supported = False;
    XkbSetDetectableAutoRepeat(d, True, &supported);
    XSetWindowAttributes attributes{};
    attributes.event_mask = PropertyChangeMask;
    // An input-only window that is never mapped here; Clipboard.cpp uses it as selection owner and
    // as the requestor that receives other programs' data.
    b->messageWindow = XCreateWindow(d, b->root, -100, -100, 1, 1, 0, CopyFromParent, InputOnly, CopyFromParent,
                                     CWEventMask, &attributes);
    // Published last, so backend() gives null until every field set here is in place.
    current = b;
    return *b;
}

// Valid only after startBackend, since `current` is not checked.
JNIEnv* eventEnv() { return current->record->env; }

WindowRecord* windowRecord(jlong handle)
{
    if (current == nullptr || handle == 0 || handle == 0xFFFF) {
        return nullptr;
    }
    auto it = current->windows.find(static_cast<Window>(handle));
    return it == current->windows.end() ? nullptr : it->second.get();
}

bool windowGeometry(Window window, Geometry& out)
{
    Backend& b = *current;
    Window rootReturn = 0, child = 0;
    int x = 0, y = 0;
    unsigned width = 0, height = 0, border = 0, depth = 0;
    if (XGetGeometry(b.display, window, &rootReturn, &x, &y, &width, &height, &border, &depth) == 0) {
        return false;
    }
    // XGetGeometry gives a position relative to the parent, which may be a window manager's frame.
    // Translating the window's own origin (0, 0) gives root coordinates instead. `out` is written
    // only when both calls succeed.
    if (XTranslateCoordinates(b.display, window, b.root, 0, 0, &x, &y, &child) == 0) {
        return false;
    }
    out = Geometry{x, y, static_cast<int>(width), static_cast<int>(height)};
    return true;
}

Geometry monitorOf(const Geometry& g)
{
    const std::vector<Screen> screens = current->record->loop.screens();
    Geometry best;
    long bestArea = -1;
    for (const Screen& s : screens) {
        const long overlapW = std::max(0, std::min(g.x + g.width, s.x + s.width) - std::max(g.x, s.x));
        const long overlapH = std::max(0, std::min(g.y + g.height, s.y + s.height) - std::max(g.y, s.y));
        const long area = overlapW * overlapH;
        // Starting at -1 makes the first screen win even without overlap; a primary screen
        // replaces it only while the best area is still 0. Example: a window at x 1800, 400 wide
        // and 300 high, across two 1920-wide screens side by side, overlaps the left by 120 * 300
        // = 36000 and the right by 280 * 300 = 84000, so the right one is chosen.
        if (area > bestArea || (area == bestArea && area == 0 && s.primary)) {
            bestArea = area;
            best = Geometry{s.x, s.y, s.width, s.height};
        }
    }
    return best;
}

void moveResize(WindowRecord& w, const Geometry& g)
{
    // X rejects a width or height of 0, so both are raised to at least 1.
    XMoveResizeWindow(current->display, w.window, g.x, g.y, static_cast<unsigned>(std::max(1, g.width)),
                      static_cast<unsigned>(std::max(1, g.height)));
}

void systemCommand(WindowRecord& w, SystemCommand command)
{
    Backend& b = *current;
    switch (command) {
    case SystemCommand::MAXIMIZE:
        if (refusesMaximise(w.hints)) {
            return;
        }
        if (w.state != STATE_FULL_SCREEN) {
            callWindow(w, jni::MAXIMIZED);
        }
        if (w.state == STATE_MAXIMISED) {
            return;
        }
        w.state = STATE_MAXIMISED;
        if (b.windowManager) {
            sendNetWmState(b, w.window, true, b.atoms.netWmStateMaxVert, b.atoms.netWmStateMaxHorz);
        } else {
            // Without a window manager the window covers its monitor itself.
            rememberGeometry(w);
            Geometry g;
            if (!windowGeometry(w.window, g)) {
                return;
            }
            moveResize(w, monitorOf(g));
        }
        return;
    case SystemCommand::MINIMIZE:
        callWindow(w, jni::ICONIFIED);
        w.state = STATE_MINIMISED;
        XIconifyWindow(b.display, w.window, DefaultScreen(b.display));
        // XIconifyWindow only asks a window manager to iconify. With none running nobody would act
        // on it, so the window is unmapped directly; RESTORE maps it again.
        if (!b.windowManager) {
            XUnmapWindow(b.display, w.window);
        }
        return;
    case SystemCommand::RESTORE:
        callWindow(w, jni::RESTORED);
        if (w.state == STATE_MINIMISED) {
            XMapWindow(b.display, w.window);
        }
        if (w.state == STATE_MAXIMISED) {
            if (b.windowManager) {
                sendNetWmState(b, w.window, false, b.atoms.netWmStateMaxVert, b.atoms.netWmStateMaxHorz);
            }
            restoreGeometry(w);
        }
        w.state = STATE_NORMAL;
        return;
    }
}

void enterFullScreen(WindowRecord& w)
{
    Backend& b = *current;
    Geometry g;
    if (!windowGeometry(w.window, g)) {
        return; // the window's placement cannot be read: only the state changes
    }
    // Has to come before the request and the move below, which both change the geometry being
    // saved.
    rememberGeometry(w);
    if (b.windowManager) {
        sendNetWmState(b, w.window, true, b.atoms.netWmStateFullscreen);
    }
    moveResize(w, monitorOf(g));
}

void leaveFullScreen(WindowRecord& w)
{
    Backend& b = *current;
    if (b.windowManager) {
        sendNetWmState(b, w.window, false, b.atoms.netWmStateFullscreen);
    }
    restoreGeometry(w);
}

} // namespace host::windowsystem::x11
