/*
 * Shows plug-in editors in top-level X11 windows and feeds their events back to the plug-in. One
 * X11Connection per host holds the display and is polled by the host; it drains the event queue
 * and routes events to the X11PluginWindow registered for their window ID. Size and position
 * changes pass through placeClient, which works out a place in the work area, and applyClient,
 * which records the request so that handleConfigure can tell it from a user's change. Keys the
 * plug-in does not take are passed to the host along with a way to reach the owner window.
 */
#include "plugin/window/X11PluginWindow.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/keysym.h>
#include <sys/timerfd.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <map>

#include "DpiGuard.h"
#include "base/core/System.h"
#include "plugin/PluginHost.h"
#include "plugin/PluginHostNotifications.h"
#include "plugin/PluginInstance.h"
#include "plugin/PluginText.h"

using namespace base::core;

namespace plugin::window {

namespace {

std::int64_t nowMillis()
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

int reportXError(Display* display, XErrorEvent* error)
{
    char text[256] = {};
    ::XGetErrorText(display, error->error_code, text, sizeof text);
    System::err()->println(joinText("PluginHost: X error ignored: ", text, " (request ",
                                    static_cast<std::int32_t>(error->request_code), ")"));
    return 0;
}

} // namespace

// The connection of one host main thread, with the windows it serves.
class X11Connection {
public:
    // Opens the display on first use and stores the connection in the host, so the returned
    // pointer is borrowed. Null means that no display could be opened; a later call tries again.
    static X11Connection* get(PluginHost& host)
    {
        if (auto* existing = static_cast<X11Connection*>(host.getWindowSystem().get())) {
            return existing;
        }
        // A request about a window someone else destroyed (an owner that
        // closed, a plug-in's child) must not end the host, as Xlib's own
        // handler would.
        ::XSetErrorHandler(reportXError);
        Display* display = ::XOpenDisplay(nullptr);
        if (display == nullptr) {
            static std::atomic<bool> reported{false};
            if (!reported.exchange(true)) {
                System::err()->println("PluginHost: No X display: plug-in editors cannot be shown");
            }
            return nullptr;
        }
        auto connection = std::shared_ptr<X11Connection>(new X11Connection(host, display));
        host.setWindowSystem(connection);
        return connection.get();
    }

    ~X11Connection()
    {
        // The poll source goes first: its callback uses the display, and the descriptor number may
        // be reused once the display is closed.
        host.removePollSource(ConnectionNumber(display));
        ::XCloseDisplay(display);
    }

    // The map holds borrowed pointers; a window takes itself out in its destructor.
    void add(unsigned long window, X11PluginWindow* owner) { windows[window] = owner; }
    void remove(unsigned long window) { windows.erase(window); }

    void dispatch()
    {
        // Xlib may read several events from the socket into its own queue at once. Any left there
        // could be stranded, since the descriptor does not become readable again on their account.
        while (::XPending(display) > 0) {
            XEvent event;
            ::XNextEvent(display, &event);
            // Looked up afresh for each event, because handling the previous one may have removed
            // windows. Events for unregistered windows are dropped.
            auto found = windows.find(event.xany.window);
            if (found != windows.end()) {
                // The handler may close the editor, which deletes the window.
                found->second->handleEvent(&event);
            }
        }
    }

    Atom atom(const char* name) { return ::XInternAtom(display, name, False); }

    PluginHost& host;
    Display* display;
    std::map<unsigned long, X11PluginWindow*> windows;

private:
    X11Connection(PluginHost& host, Display* display) : host(host), display(display)
    {
        host.addPollSource(ConnectionNumber(display), [this] { this->dispatch(); });
    }
};

namespace {

// The Motif window-manager hints, as every window manager reads them.
struct MotifWmHints {
    // Xlib takes properties of format 32 as arrays of long, even where long has 64 bits, so the
    // five fields must stay long-sized and in this order.
    unsigned long flags;
    unsigned long functions;
    unsigned long decorations;
    long inputMode;
    unsigned long status;
};

constexpr unsigned long MWM_HINTS_FUNCTIONS = 1UL << 0;
constexpr unsigned long MWM_HINTS_DECORATIONS = 1UL << 1;
constexpr unsigned long MWM_FUNC_RESIZE = 1UL << 1;
constexpr unsigned long MWM_FUNC_MOVE = 1UL << 2;
constexpr unsigned long MWM_FUNC_MAXIMIZE = 1UL << 4;
constexpr unsigned long MWM_FUNC_CLOSE = 1UL << 5;
constexpr unsigned long MWM_DECOR_BORDER = 1UL << 1;
constexpr unsigned long MWM_DECOR_RESIZEH = 1UL << 2;
constexpr unsigned long MWM_DECOR_TITLE = 1UL << 3;
constexpr unsigned long MWM_DECOR_MENU = 1UL << 4;
constexpr unsigned long MWM_DECOR_MAXIMIZE = 1UL << 6;

void setMaximizableFrame(X11Connection& connection, unsigned long window, bool resizable)
{
    MotifWmHints hints{};
    hints.flags = MWM_HINTS_FUNCTIONS | MWM_HINTS_DECORATIONS;
    hints.functions = MWM_FUNC_MOVE | MWM_FUNC_MAXIMIZE | MWM_FUNC_CLOSE | (resizable ? MWM_FUNC_RESIZE : 0);
    hints.decorations = MWM_DECOR_BORDER | MWM_DECOR_TITLE | MWM_DECOR_MENU | MWM_DECOR_MAXIMIZE |
                        (resizable ? MWM_DECOR_RESIZEH : 0);
    const Atom motif = connection.atom("_MOTIF_WM_HINTS");
    ::XChangeProperty(connection.display, window, motif, motif, 32, PropModeReplace,
                      reinterpret_cast<unsigned char*>(&hints), 5);
}

} // namespace

PluginWindowFactory x11WindowFactory()
{
    return [](PluginHost& host, PluginInstance& instance, std::int64_t parent, std::int32_t width,
              std::int32_t height, std::int32_t x, std::int32_t y) -> std::unique_ptr<PluginWindow> {
        return X11PluginWindow::create(host, instance, parent, width, height, x, y);
    };
}

X11PluginWindow::X11PluginWindow(PluginHost& host, PluginInstance& instance, X11Connection& connection,
                                 std::int64_t owner)
    : host(host), instance(instance), connection(connection), owner(owner)
{
}

// Builds the window unmapped; show makes it visible. Returns null without a display, otherwise the
// caller owns the result. The hints and properties are set here because a window manager reads
// them when the window is mapped.
std::unique_ptr<X11PluginWindow> X11PluginWindow::create(PluginHost& host, PluginInstance& instance,
                                                         std::int64_t owner, std::int32_t width, std::int32_t height,
                                                         std::int32_t x, std::int32_t y)
{
    X11Connection* connection = X11Connection::get(host);
    if (connection == nullptr) {
        return nullptr;
    }
    Display* display = connection->display;
    std::unique_ptr<X11PluginWindow> self(new X11PluginWindow(host, instance, *connection, owner));
    const bool resizable = instance.canResize();
    String vendor;
    instance.getVendorName(vendor);
    const bool roland = vendor.compareTo("Roland") == 0 && instance.getModule() != nullptr &&
                        instance.getModule()->getApi().getType() == 0;
    // An x of 0 counts as no chosen position; both coordinates are then derived from the owner,
    // even if y was set.
    if (x == 0 && width > 0 && height > 0 && owner != 0) {
        Window root;
        Window child;
        int ox = 0;
        int oy = 0;
        unsigned ow = 0;
        unsigned oh = 0;
        unsigned border = 0;
        unsigned depth = 0;
        // The origin from XGetGeometry is relative to the owner's parent, so XTranslateCoordinates
        // replaces it with the place on the root window. If the owner is gone the call gives 0,
        // and x and y stay as passed.
        if (::XGetGeometry(display, static_cast<Window>(owner), &root, &ox, &oy, &ow, &oh, &border, &depth) != 0) {
            ::XTranslateCoordinates(display, static_cast<Window>(owner), root, 0, 0, &ox, &oy, &child);
            WindowRect ownerRect{ox, oy, ox + static_cast<int>(ow), oy + static_cast<int>(oh)};
            ownerRelativePosition(ownerRect, width, height, x, y);
        }
    }
    self->clientWidth = width;
    self->clientHeight = height;
    // No window exists yet, so frameExtents cannot read real border widths and returns a default
    // WindowRect.
    const WindowRect client = self->placeClient(WindowRect{x, y, x + width, y + height}, false);
    XSetWindowAttributes attributes{};
    attributes.background_pixel = BlackPixel(display, DefaultScreen(display));
    attributes.event_mask =
        StructureNotifyMask | FocusChangeMask | ButtonPressMask | KeyPressMask | KeyReleaseMask | ExposureMask;
    // X refuses a width or height of zero, hence the minimum of 1.
    self->window = ::XCreateWindow(display, DefaultRootWindow(display), client.left, client.top,
                                   static_cast<unsigned>(std::max(client.width(), 1)),
                                   static_cast<unsigned>(std::max(client.height(), 1)), 0, CopyFromParent,
                                   InputOutput, CopyFromParent, CWBackPixel | CWEventMask, &attributes);
    self->current = client;
    XClassHint classHint{const_cast<char*>("vst3window"), const_cast<char*>("vst3window")};
    ::XSetClassHint(display, self->window, &classHint);
    // With this protocol the window manager sends a ClientMessage when the user closes the window,
    // which handleEvent turns into an orderly close. Without it the manager may cut the whole
    // connection, and with it the other editors.
    Atom deleteWindow = connection->atom("WM_DELETE_WINDOW");
    ::XSetWMProtocols(display, self->window, &deleteWindow, 1);
    XSizeHints* hints = ::XAllocSizeHints();
    hints->flags = PPosition | USPosition | PSize;
    hints->x = client.left;
    hints->y = client.top;
    hints->width = client.width();
    hints->height = client.height();
    // Equal minimum and maximum sizes tell the window manager that the user cannot resize.
    // applyClient has to renew them when the size changes.
    if (!resizable) {
        hints->flags |= PMinSize | PMaxSize;
        hints->min_width = hints->max_width = client.width();
        hints->min_height = hints->max_height = client.height();
    }
    ::XSetWMNormalHints(display, self->window, hints);
    ::XFree(hints);
    if (roland) {
        Atom above = connection->atom("_NET_WM_STATE_ABOVE");
        ::XChangeProperty(display, self->window, connection->atom("_NET_WM_STATE"), XA_ATOM, 32, PropModeReplace,
                          reinterpret_cast<unsigned char*>(&above), 1);
        // A caption with its menu, close and maximize boxes (and the sizing
        // border when resizable), as these editors expect of their window.
        setMaximizableFrame(*connection, self->window, resizable);
    } else {
        if (owner != 0) {
            ::XSetTransientForHint(display, self->window, static_cast<Window>(owner));
        }
        Atom utility = connection->atom("_NET_WM_WINDOW_TYPE_UTILITY");
        ::XChangeProperty(display, self->window, connection->atom("_NET_WM_WINDOW_TYPE"), XA_ATOM, 32,
                          PropModeReplace, reinterpret_cast<unsigned char*>(&utility), 1);
    }
    // Shown without taking the focus.
    long userTime = 0;
    ::XChangeProperty(display, self->window, connection->atom("_NET_WM_USER_TIME"), XA_CARDINAL, 32,
                      PropModeReplace, reinterpret_cast<unsigned char*>(&userTime), 1);
    // The object keeps its address when the unique_ptr moves to the caller, so the registered
    // pointer remains valid.
    connection->add(self->window, self.get());
    if (instance.getModule() != nullptr && instance.getModule()->getApi().getType() == 0) {
        self->startEditorTimer();
    }
    ::XFlush(display);
    return self;
}

X11PluginWindow::~X11PluginWindow()
{
    if (timerFd >= 0) {
        host.removePollSource(timerFd);
        ::close(timerFd);
    }
    if (window != 0) {
        // Unregistering first means that events still queued for this ID, such as its
        // DestroyNotify, find no entry and are dropped instead of reaching a deleted object.
        connection.remove(window);
        ::XDestroyWindow(connection.display, window);
        ::XFlush(connection.display);
    }
}

// Calls the editor's idle method from the host's polling about 62 times a second, as 1000 / 16 =
// 62.5. If no timer can be created, timerFd stays negative, the destructor skips it and the editor
// gets no idle calls from here.
void X11PluginWindow::startEditorTimer()
{
    timerFd = ::timerfd_create(CLOCK_MONOTONIC, TFD_CLOEXEC | TFD_NONBLOCK);
    if (timerFd < 0) {
        return;
    }
    itimerspec period{};
    period.it_interval.tv_nsec = 16000000;
    // A first expiry of zero would leave the timer disarmed, so it is set as well as the interval.
    period.it_value.tv_nsec = 16000000;
    ::timerfd_settime(timerFd, 0, &period, nullptr);
    host.addPollSource(timerFd, [this] {
        // The descriptor stays readable until the count is read; without the read it would keep
        // reporting ready. Several missed ticks collapse into one idle call.
        std::uint64_t expirations = 0;
        (void)::read(timerFd, &expirations, sizeof expirations);
        instance.editorIdle();
        ::XFlush(connection.display);
    });
}

WindowRect X11PluginWindow::workArea() const
{
    Display* display = connection.display;
    Atom type = 0;
    int format = 0;
    unsigned long count = 0;
    unsigned long after = 0;
    unsigned char* data = nullptr;
    WindowRect area{0, 0, DisplayWidth(display, DefaultScreen(display)), DisplayHeight(display, DefaultScreen(display))};
    if (::XGetWindowProperty(display, DefaultRootWindow(display), connection.atom("_NET_WORKAREA"), 0, 4, False,
                             XA_CARDINAL, &type, &format, &count, &after, &data) == Success &&
        data != nullptr) {
        if (format == 32 && count >= 4) {
            const long* values = reinterpret_cast<const long*>(data);
            // The property gives x, y, width and height, while WindowRect takes edges: 0, 27,
            // 1920, 1053 becomes 0, 27, 1920, 1080. The four values read belong to the first
            // desktop.
            area = WindowRect{static_cast<int>(values[0]), static_cast<int>(values[1]),
                              static_cast<int>(values[0] + values[2]), static_cast<int>(values[1] + values[3])};
        }
        ::XFree(data);
    }
    return area;
}

// The result is a set of border widths, not a place on the screen. Without a window or a usable
// property it is a default WindowRect.
WindowRect X11PluginWindow::frameExtents() const
{
    WindowRect frame;
    if (window == 0) {
        return frame;
    }
    Atom type = 0;
    int format = 0;
    unsigned long count = 0;
    unsigned long after = 0;
    unsigned char* data = nullptr;
    if (::XGetWindowProperty(connection.display, window, connection.atom("_NET_FRAME_EXTENTS"), 0, 4, False,
                             XA_CARDINAL, &type, &format, &count, &after, &data) == Success &&
        data != nullptr) {
        if (format == 32 && count >= 4) {
            const long* values = reinterpret_cast<const long*>(data);
            // _NET_FRAME_EXTENTS is ordered left, right, top, bottom, so the middle values change
            // places: 4, 5, 30, 6 becomes left 4, top 30, right 5, bottom 6.
            frame = WindowRect{static_cast<int>(values[0]), static_cast<int>(values[2]), static_cast<int>(values[1]),
                               static_cast<int>(values[3])};
        }
        ::XFree(data);
    }
    return frame;
}

// Places the window with its frame, then takes the frame off again, so that the title bar counts
// and not just the content. A client top of 10 under a 30-pixel title bar gives an outer top of
// -20; fitted to an area starting at 0, the client ends up at 30. This only computes; applyClient
// does the moving.
WindowRect X11PluginWindow::placeClient(const WindowRect& client, bool snap) const
{
    const WindowRect frame = frameExtents(); // left, top, right, bottom widths
    const WindowRect outer{client.left - frame.left, client.top - frame.top, client.right + frame.right,
                           client.bottom + frame.bottom};
    const WindowRect placed = snap ? snapRectIntoWorkArea(outer, workArea()) : fitRectIntoWorkArea(outer, workArea());
    return WindowRect{placed.left + frame.left, placed.top + frame.top, placed.right - frame.right,
                      placed.bottom - frame.bottom};
}

void X11PluginWindow::applyClient(const WindowRect& client, bool move, bool resize)
{
    // Noted before the request goes out, so that handleConfigure can recognise the matching
    // report. A newer request replaces one still pending.
    expected = client;
    expecting = true;
    if (move && resize) {
        ::XMoveResizeWindow(connection.display, window, client.left, client.top,
                            static_cast<unsigned>(std::max(client.width(), 1)),
                            static_cast<unsigned>(std::max(client.height(), 1)));
    } else if (move) {
        ::XMoveWindow(connection.display, window, client.left, client.top);
    } else {
        ::XResizeWindow(connection.display, window, static_cast<unsigned>(std::max(client.width(), 1)),
                        static_cast<unsigned>(std::max(client.height(), 1)));
    }
    // The old fixed limits would still hold the window manager to the previous size. The call
    // replaces the whole hints property, which then carries the limits alone.
    if (resize && !instance.canResize()) {
        XSizeHints* hints = ::XAllocSizeHints();
        hints->flags = PMinSize | PMaxSize;
        hints->min_width = hints->max_width = client.width();
        hints->min_height = hints->max_height = client.height();
        ::XSetWMNormalHints(connection.display, window, hints);
        ::XFree(hints);
    }
    current = client;
    ::XFlush(connection.display);
}

// A DPI of 144 gives 1.5; a lookup that yields 0 or less counts as 96, a factor of 1.
double X11PluginWindow::getScaleFactor() const
{
    const int dpi = getDPIForWindow(reinterpret_cast<void*>(window));
    return static_cast<float>(dpi > 0 ? dpi : 96) * (1.0f / 96.0f);
}

void X11PluginWindow::storeSize(std::int32_t width, std::int32_t height)
{
    clientWidth = width;
    clientHeight = height;
}

void X11PluginWindow::setContentSize(std::int32_t width, std::int32_t height)
{
    // Growing from the old corner may push the frame out of the work area, and fitting then shifts
    // it, so a move is requested along with the resize.
    applyClient(placeClient(WindowRect{current.left, current.top, current.left + width, current.top + height}, false),
                true, true);
}

void X11PluginWindow::setPosition(std::int32_t x, std::int32_t y)
{
    applyClient(placeClient(WindowRect{x, y, x + current.width(), y + current.height()}, false), true, false);
}

void X11PluginWindow::setTitle(const String& title)
{
    const std::string utf8 = title.toStdString();
    ::XStoreName(connection.display, window, utf8.c_str());
    ::XChangeProperty(connection.display, window, connection.atom("_NET_WM_NAME"), connection.atom("UTF8_STRING"), 8,
                      PropModeReplace, reinterpret_cast<const unsigned char*>(utf8.data()),
                      static_cast<int>(utf8.size()));
    ::XFlush(connection.display);
}

void X11PluginWindow::show()
{
    // Stamped before mapping, because mapping may bring the FocusIn whose age handleEvent measures
    // against it.
    shownTime = nowMillis();
    ::XMapWindow(connection.display, window);
    ::XFlush(connection.display);
}

void X11PluginWindow::hide()
{
    ::XUnmapWindow(connection.display, window);
    shownTime = 0;
    ::XFlush(connection.display);
}

// Gives the outer corner, frame included: with the client at 104, 130 and borders of 4 on the left
// and 30 on top, the result is 100, 100. A window that is missing or cannot be translated gives 0,
// 0.
void X11PluginWindow::getPosition(std::int32_t& x, std::int32_t& y) const
{
    x = 0;
    y = 0;
    if (window == 0) {
        return;
    }
    int rootX = 0;
    int rootY = 0;
    Window child = 0;
    if (::XTranslateCoordinates(connection.display, window, DefaultRootWindow(connection.display), 0, 0, &rootX,
                                &rootY, &child) == 0) {
        return;
    }
    const WindowRect frame = frameExtents();
    x = rootX - frame.left;
    y = rootY - frame.top;
}

void X11PluginWindow::postKey(const PluginKeyMessage& message)
{
    XEvent event{};
    event.xkey.type = message.down ? KeyPress : KeyRelease;
    event.xkey.display = connection.display;
    event.xkey.window = window;
    event.xkey.root = DefaultRootWindow(connection.display);
    // X keycodes lie 8 above the scan codes used here, so 30 becomes 38; handleKey subtracts the
    // same 8.
    event.xkey.keycode = static_cast<unsigned>(message.scanCode + 8);
    event.xkey.same_screen = True;
    ::XSendEvent(connection.display, window, True, message.down ? KeyPressMask : KeyReleaseMask, &event);
    ::XFlush(connection.display);
}

void X11PluginWindow::handleConfigure(std::int32_t x, std::int32_t y, std::int32_t width, std::int32_t height)
{
    const WindowRect reported{x, y, x + width, y + height};
    // A report equal to the pending request is accepted as it stands. Placing it anew could set
    // off an endless exchange of requests and reports with the window manager.
    const bool ours = expecting && reported == expected;
    if (ours) {
        expecting = false;
    }
    const bool moved = reported.left != current.left || reported.top != current.top;
    const bool sized = reported.width() != current.width() || reported.height() != current.height();
    current = reported;
    if (ours) {
        if (moved) {
            instance.notifyWindowMoved(x, y);
        }
        if (sized) {
            const bool previous = instance.isPluginResizing();
            instance.setPluginResizing(true);
            instance.notifyWindowSized(width, height);
            instance.setPluginResizing(previous);
        }
        return;
    }
    // The user moved or sized it.
    WindowRect wanted = reported;
    if (sized && instance.canResize()) {
        std::int32_t w = width;
        std::int32_t h = height;
        // Both values go in as the reported size and are read back as the size to use. The top
        // left corner stays; only the right and bottom edges follow.
        if (instance.checkSizeConstraint(w, h)) {
            wanted.right = wanted.left + w;
            wanted.bottom = wanted.top + h;
        }
    }
    wanted = placeClient(wanted, true);
    if (moved || sized) {
        // The plug-in hears the corrected place rather than the reported one, before the
        // correction itself is requested.
        instance.notifyWindowMoved(wanted.left, wanted.top);
    }
    if (sized && instance.canResize()) {
        instance.notifyWindowSized(wanted.width(), wanted.height());
    }
    // Requested only on a difference, or each report would cause another request. After a mere
    // move, sized is false and the size is not requested again.
    if (!(wanted == reported)) {
        applyClient(wanted, true, sized);
    }
}

void X11PluginWindow::handleKey(void* raw, bool down)
{
    XKeyEvent& key = static_cast<XEvent*>(raw)->xkey;
    char text[8] = {};
    KeySym keysym = 0;
    // Only a single byte counts as a character. Keys such as the arrows produce no text, so they
    // are passed on with character 0 and identified by the virtual key.
    const int length = ::XLookupString(&key, text, sizeof text, &keysym, nullptr);
    const std::int32_t character = length == 1 ? static_cast<unsigned char>(text[0]) : 0;
    std::int32_t modifiers = 0;
    if ((key.state & ShiftMask) != 0) {
        modifiers |= 1;
    }
    if ((key.state & ControlMask) != 0) {
        modifiers |= 2;
    }
    if ((key.state & Mod1Mask) != 0) {
        modifiers |= 8;
    }
    const std::int32_t virtualKey = virtualKeyOfKeysym(keysym);
    const bool taken = down ? instance.editorKeyDown(character, virtualKey, modifiers)
                            : instance.editorKeyUp(character, virtualKey, modifiers);
    if (taken || owner == 0) {
        return;
    }
    // Not taken: the user interface's window gets it.
    struct OwnerReceiver : PluginKeyReceiver {
        // The receiver lives on the stack, so the pointer given to handleKeyboardMessage is valid
        // only for the length of that call.
        Display* display;
        Window target;
        XKeyEvent event;
        void postKey(const PluginKeyMessage&) override
        {
            XEvent copy{};
            // The original event is sent again with just its window changed, which keeps its
            // keycode, time and modifier state; the message argument is not needed.
            copy.xkey = event;
            copy.xkey.window = target;
            ::XSendEvent(display, target, True, event.type == KeyPress ? KeyPressMask : KeyReleaseMask, &copy);
            ::XFlush(display);
        }
    } receiver;
    receiver.display = connection.display;
    receiver.target = static_cast<Window>(owner);
    receiver.event = key;
    PluginKeyMessage message;
    message.down = down;
    message.scanCode = static_cast<std::int32_t>(key.keycode) - 8;
    message.window = static_cast<std::int64_t>(window);
    message.parentWindow = owner;
    host.handleKeyboardMessage(&receiver, message);
}

void X11PluginWindow::handleEvent(void* raw)
{
    XEvent& event = *static_cast<XEvent*>(raw);
    switch (event.type) {
    case ConfigureNotify: {
        // The client area's place on the screen, whoever parents the window.
        int x = event.xconfigure.x;
        int y = event.xconfigure.y;
        // A real ConfigureNotify gives coordinates relative to the parent, which is the manager's
        // frame once the window is reparented. Those sent by a window manager already use root
        // coordinates and are taken as they are.
        if (!event.xconfigure.send_event) {
            Window child;
            ::XTranslateCoordinates(connection.display, window, DefaultRootWindow(connection.display), 0, 0, &x, &y,
                                    &child);
        }
        handleConfigure(x, y, event.xconfigure.width, event.xconfigure.height);
        break;
    }
    case FocusIn:
        if (event.xfocus.mode == NotifyNormal && owner != 0) {
            const std::int64_t now = nowMillis();
            const bool byClick = clickTime != 0 && now - clickTime <= 100;
            // A newly shown editor does not keep the keyboard: within 500 ms of show, focus goes
            // back to the owner unless a button press came in the last 100 ms. Shown at 1000, a
            // FocusIn at 1200 is returned and one at 1800 is kept.
            if (!byClick && (shownTime == 0 || now - shownTime <= 500)) {
                ::XSetInputFocus(connection.display, static_cast<Window>(owner), RevertToParent, CurrentTime);
                ::XFlush(connection.display);
            }
        }
        break;
    case ButtonPress:
        clickTime = nowMillis();
        instance.sendNotification(new PluginWindowRaisedByUserNotification());
        break;
    case KeyPress:
    case KeyRelease:
        handleKey(raw, event.type == KeyPress);
        break;
    case ClientMessage:
        if (static_cast<Atom>(event.xclient.data.l[0]) == connection.atom("WM_DELETE_WINDOW")) {
            // Closing deletes this window: nothing of it is touched afterwards.
            PluginInstance& owning = instance;
            // The local reference stays usable once this object is deleted, whereas the member
            // instance could no longer be read.
            owning.closeGUI();
            owning.deleteEditorWindow();
            owning.sendNotification(new PluginWindowClosedNotification());
        }
        break;
    default:
        break;
    }
}

// Translates to Windows virtual-key codes, with 0 for keys that have no entry. Both letter cases
// share a code: a and A become 65.
std::int32_t virtualKeyOfKeysym(unsigned long keysym)
{
    if (keysym >= XK_a && keysym <= XK_z) {
        return static_cast<std::int32_t>('A' + (keysym - XK_a));
    }
    if (keysym >= XK_A && keysym <= XK_Z) {
        return static_cast<std::int32_t>(keysym);
    }
    if (keysym >= XK_0 && keysym <= XK_9) {
        return static_cast<std::int32_t>(keysym);
    }
    // The keypad digits and function keys run consecutively in both numberings, so an offset is
    // enough: keypad 7 becomes 103, and F5 becomes 112 + 4 = 116.
    if (keysym >= XK_KP_0 && keysym <= XK_KP_9) {
        return static_cast<std::int32_t>(96 + (keysym - XK_KP_0));
    }
    if (keysym >= XK_F1 && keysym <= XK_F12) {
        return static_cast<std::int32_t>(112 + (keysym - XK_F1));
    }
    switch (keysym) {
    case XK_BackSpace: return 8;
    case XK_Tab: return 9;
    case XK_Clear: return 12;
    case XK_Return: case XK_KP_Enter: return 13;
    case XK_Shift_L: case XK_Shift_R: return 16;
    case XK_Control_L: case XK_Control_R: return 17;
    case XK_Alt_L: case XK_Alt_R: return 18;
    case XK_Pause: return 19;
    case XK_Caps_Lock: return 20;
    case XK_Escape: return 27;
    case XK_space: return 32;
    case XK_Prior: return 33;
    case XK_Next: return 34;
    case XK_End: return 35;
    case XK_Home: return 36;
    case XK_Left: return 37;
    case XK_Up: return 38;
    case XK_Right: return 39;
    case XK_Down: return 40;
    case XK_Select: return 41;
    case XK_Print: return 42;
    case XK_Insert: return 45;
    case XK_Delete: return 46;
    case XK_Help: return 47;
    case XK_KP_Multiply: return 106;
    case XK_KP_Add: return 107;
    case XK_KP_Separator: return 108;
    case XK_KP_Subtract: return 109;
    case XK_KP_Decimal: return 110;
    case XK_KP_Divide: return 111;
    case XK_Num_Lock: return 144;
    case XK_Scroll_Lock: return 145;
    default: return 0;
    }
}

} // namespace plugin::window
