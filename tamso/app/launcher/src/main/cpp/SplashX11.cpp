// The splash on X11: an override-redirect window of a 32-bit visual (so the
// picture's alpha reaches a compositor) painted by cairo on every expose, and
// an unmapped owner window whose id is the handle the user interface closes
// the splash with.

#include "launcher/Splash.h"

#include <algorithm>
#include <atomic>
#include <cairo-xlib.h>
#include <cairo.h>
#include <cstdlib>
#include <cstring>
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xresource.h>
#include <X11/Xutil.h>
#include <X11/extensions/Xrandr.h>

#include "base/core/Exception.h"
#include "base/core/InputStream.h"
#include "base/core/LocalFileSystem.h"
#include "base/core/Semaphore.h"
#include "base/core/SmartPtr.h"
#include "base/core/StringBuilder.h"
#include "base/core/TextEncoding.h"
#include "base/core/Thread.h"
#include "X11Support.h"

namespace launcher {

using base::core::LocalFileSystem;
using base::core::StringBuilder;

namespace {

// Written by the main thread before the splash thread starts and read by it
// without a lock; the owner id is published before `ready` is released.
struct SplashState {
    std::string imagePath;
    int monitorDpi = 96;
    int designDpi = 192;
    // Set from startSplash until closeSplash; both use it to tell whether a splash was started.
    base::core::SmartPtr<base::core::LambdaThread> thread;
    // X11 id of the owner window; 0 when no display could be opened.
    std::atomic<uint64_t> owner{0};
    // Starts empty and is released once by each run of the splash thread, which startSplash waits
    // for.
    base::core::Semaphore ready{0};
};

SplashState& splashState() {
    // Never destroyed: the thread may still read it while the process ends.
    static SplashState* state = new SplashState();
    return *state;
}

struct Rectangle {
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;
};

// Answers the primary monitor's area in root window coordinates. Without a primary output in use
// it takes the first CRTC, and without usable RandR data the whole screen, which may span several
// monitors.
Rectangle primaryMonitor(Display* display) {
    const int screen = DefaultScreen(display);
    const Window root = RootWindow(display, screen);
    Rectangle result{0, 0, DisplayWidth(display, screen), DisplayHeight(display, screen)};
    int eventBase = 0;
    int errorBase = 0;
    if (!XRRQueryExtension(display, &eventBase, &errorBase)) {
        return result;
    }
    XRRScreenResources* resources = XRRGetScreenResourcesCurrent(display, root);
    if (resources == nullptr) {
        return result;
    }
    RROutput primary = XRRGetOutputPrimary(display, root);
    RRCrtc crtc = 0;
    if (primary != 0) {
        if (XRROutputInfo* output = XRRGetOutputInfo(display, resources, primary)) {
            crtc = output->crtc;
            XRRFreeOutputInfo(output);
        }
    }
    // A primary output that is unset or switched off has no CRTC.
    if (crtc == 0 && resources->ncrtc > 0) {
        crtc = resources->crtcs[0];
    }
    if (crtc != 0) {
        if (XRRCrtcInfo* info = XRRGetCrtcInfo(display, resources, crtc)) {
            // A disabled CRTC reports size 0; the whole screen then stays the answer.
            if (info->width > 0 && info->height > 0) {
                result = Rectangle{info->x, info->y, int(info->width), int(info->height)};
            }
            XRRFreeCrtcInfo(info);
        }
    }
    XRRFreeScreenResources(resources);
    return result;
}

void paint(Display* display, Window window, Visual* visual, int width, int height, cairo_surface_t* image,
           double scale) {
    cairo_surface_t* surface = cairo_xlib_surface_create(display, window, visual, width, height);
    cairo_t* cr = cairo_create(surface);
    // SOURCE replaces the pixels together with their alpha instead of blending, so painting again
    // on a later expose gives the same picture rather than a denser one.
    cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
    cairo_set_source_rgba(cr, 0, 0, 0, 0);
    cairo_paint(cr);
    // Without a picture the window stays fully transparent.
    if (image != nullptr) {
        cairo_scale(cr, scale, scale);
        cairo_set_source_surface(cr, image, 0, 0);
        cairo_paint(cr);
    }
    cairo_destroy(cr);
    cairo_surface_flush(surface);
    cairo_surface_destroy(surface);
    XFlush(display);
}

// Owns its display connection, both windows and the picture from start to end. Each path must
// release `ready`, or startSplash would wait for ever.
void runSplashWindowThread() {
    SplashState& state = splashState();
    Display* display = openDisplay();
    if (display == nullptr) {
        state.owner.store(0);
        state.ready.release();
        return;
    }
    cairo_surface_t* image = cairo_image_surface_create_from_png(state.imagePath.c_str());
    int imageWidth = 0;
    int imageHeight = 0;
    // On failure cairo answers a surface in an error state, not null, so the status decides. From
    // here on null means that there is no picture.
    if (cairo_surface_status(image) == CAIRO_STATUS_SUCCESS) {
        imageWidth = cairo_image_surface_get_width(image);
        imageHeight = cairo_image_surface_get_height(image);
    } else {
        cairo_surface_destroy(image);
        image = nullptr;
    }
    int width = 0;
    int height = 0;
    scaledSplashSize(imageWidth, imageHeight, state.monitorDpi, state.designDpi, width, height);
    const Rectangle monitor = primaryMonitor(display);
    // Centred on the monitor: with x 1920, width 1920 and a splash 600 wide, the left edge is 1920
    // + 960 - 300 = 2580.
    const int x = monitor.x + monitor.width / 2 - width / 2;
    const int y = monitor.y + monitor.height / 2 - height / 2;

    const int screen = DefaultScreen(display);
    const Window root = RootWindow(display, screen);
    XVisualInfo visualInfo{};
    Visual* visual = DefaultVisual(display, screen);
    int depth = DefaultDepth(display, screen);
    Colormap colormap = 0;
    // Without a 32-bit visual the default one is used, and the window has no alpha.
    if (XMatchVisualInfo(display, screen, 32, TrueColor, &visualInfo)) {
        visual = visualInfo.visual;
        depth = 32;
        // A window whose visual differs from its parent's needs a matching colormap; the server
        // rejects it otherwise.
        colormap = XCreateColormap(display, root, visual, AllocNone);
    }
    XSetWindowAttributes attributes{};
    // Keeps the window manager from decorating or placing the window.
    attributes.override_redirect = True;
    // Must be set explicitly: the default border is copied from the parent, which fails when the
    // depths differ.
    attributes.border_pixel = 0;
    attributes.background_pixel = 0;
    attributes.event_mask = ExposureMask;
    unsigned long mask = CWOverrideRedirect | CWBorderPixel | CWBackPixel | CWEventMask;
    if (colormap != 0) {
        attributes.colormap = colormap;
        mask |= CWColormap;
    }

    const Atom protocols = XInternAtom(display, "WM_PROTOCOLS", False);
    Atom deleteWindow = XInternAtom(display, "WM_DELETE_WINDOW", False);
    const Window owner = XCreateSimpleWindow(display, root, 0, 0, 1, 1, 0, 0, 0);
    XSetWMProtocols(display, owner, &deleteWindow, 1);
    // X11 has no window of size 0; an unreadable picture gets one pixel.
    const Window splash = XCreateWindow(display, root, x, y, unsigned(std::max(width, 1)),
                                        unsigned(std::max(height, 1)), 0, depth, InputOutput, visual, mask, &attributes);
    XStoreName(display, splash, "Splash");
    XSetTransientForHint(display, splash, owner);
    XMapRaised(display, splash);
    XFlush(display);

    // Published after the requests creating both windows were flushed, and before the release, so
    // startSplash reads the final id.
    state.owner.store(uint64_t(owner));
    state.ready.release();

    // The same ratio as in scaledSplashSize, so the picture fills the window.
    const double scale = double(state.monitorDpi) / double(state.designDpi);
    for (;;) {
        XEvent event;
        XNextEvent(display, &event);
        // An expose may arrive as several rectangles; count 0 marks the last, and the whole window
        // is then painted once.
        if (event.type == Expose && event.xexpose.window == splash && event.xexpose.count == 0) {
            // The size is raised to 1 as at creation, so the cairo surface matches the window.
            paint(display, splash, visual, std::max(width, 1), std::max(height, 1), image, scale);
        } else if (event.type == ClientMessage && event.xclient.window == owner &&
                   event.xclient.message_type == protocols && Atom(event.xclient.data.l[0]) == deleteWindow) {
            // The delete message to the owner window is the one event that ends the loop; other
            // client messages are ignored.
            break;
        }
    }
    XDestroyWindow(display, splash);
    XDestroyWindow(display, owner);
    if (colormap != 0) {
        XFreeColormap(display, colormap);
    }
    if (image != nullptr) {
        cairo_surface_destroy(image);
    }
    XCloseDisplay(display);
}

} // namespace

// The first line of ".splash" in the user data directory selects the picture: "dark" gives
// "/resources/splash-quonta-dark.png". A missing, unreadable or empty file leaves the default.
String getSplashImageRelativePath(const String& userDataDir) {
    String result("/resources/splash-quonta-studio.png");
    try {
        const String path = LocalFileSystem::appendPathComponent(LocalFileSystem::fromNativePath(userDataDir),
                                                                 String(".splash"));
        auto input = LocalFileSystem::getInstance()->createInputStream(path, &base::core::TextEncoding::UTF8);
        // A carriage return before the line feed stays part of the name.
        const String text = input->readUntil(U'\n', 4096);
        input->close();
        if (!text.isEmpty()) {
            result = (StringBuilder() << "/resources/splash-quonta-" << text << ".png").toString();
        }
    } catch (const base::core::IOException&) {
    }
    return result;
}

// Takes the resolution from the desktop's Xft.dpi resource, and 96 when there is no display, no
// such entry or no usable value.
int getPrimaryMonitorDpi() {
    Display* display = openDisplay();
    if (display == nullptr) {
        return 96;
    }
    int dpi = 96;
    // The string belongs to the display, so it is read before the display is closed and is not
    // freed.
    if (const char* resources = XResourceManagerString(display)) {
        const char* found = std::strstr(resources, "Xft.dpi:");
        // Only a resource at the start of a line counts.
        while (found != nullptr && found != resources && found[-1] != '\n') {
            found = std::strstr(found + 1, "Xft.dpi:");
        }
        if (found != nullptr) {
            // strtod skips leading blanks and tabs: "Xft.dpi:\t144" gives 144.
            const double value = std::strtod(found + std::strlen("Xft.dpi:"), nullptr);
            // Text that is no number gives 0 and is rejected, as is NaN; the upper bound keeps the
            // conversion to int in range. Fractions are cut off.
            if (value >= 1.0 && value < 10000.0) {
                dpi = int(value);
            }
        }
    }
    XCloseDisplay(display);
    return dpi;
}

// Rounds down: 601 pixels at 96 of 192 dpi are 300.5 and become 300. An unreadable picture, given
// as 0 by 0, stays 0, and the window code raises that to 1.
void scaledSplashSize(int imageWidth, int imageHeight, int monitorDpi, int designDpi, int& width, int& height) {
    const double scale = double(monitorDpi) / double(designDpi);
    width = int(imageWidth * scale);
    height = int(imageHeight * scale);
}

// Returns once the splash thread has created its windows or found no display, and answers the
// owner window's id or 0. While a splash is started, another call answers the same id and ignores
// its arguments.
uint64_t startSplash(const String& imagePath, int monitorDpi, int designDpi) {
    SplashState& state = splashState();
    if (state.thread) {
        return state.owner.load();
    }
    // These fields are written before the thread starts, which is what allows it to read them
    // without a lock.
    state.imagePath = imagePath.toStdString();
    state.monitorDpi = monitorDpi;
    state.designDpi = designDpi;
    state.thread = new base::core::LambdaThread(String("Splash"), base::core::Thread::ThreadPriority::Normal,
                                                runSplashWindowThread);
    state.thread->start();
    state.ready.acquire();
    return state.owner.load();
}

// Asks the splash thread to end through its own event loop, then waits until it has freed its
// windows and closed its display.
void closeSplash() {
    SplashState& state = splashState();
    if (!state.thread) {
        return;
    }
    const uint64_t owner = state.owner.load();
    if (owner != 0) {
        // A second connection is opened because the splash thread is blocked reading events on its
        // own.
        if (Display* display = openDisplay()) {
            XEvent event{};
            event.xclient.type = ClientMessage;
            event.xclient.window = Window(owner);
            event.xclient.message_type = XInternAtom(display, "WM_PROTOCOLS", False);
            event.xclient.format = 32;
            event.xclient.data.l[0] = long(XInternAtom(display, "WM_DELETE_WINDOW", False));
            event.xclient.data.l[1] = CurrentTime;
            // With an empty event mask the server delivers the event to the client that created
            // the window, which is the splash thread's connection.
            XSendEvent(display, Window(owner), False, NoEventMask, &event);
            XFlush(display);
            XCloseDisplay(display);
        }
    }
    // Also needed when the owner is 0: that thread ended early but has not been joined yet.
    state.thread->join();
    // Allows startSplash to start a new splash.
    state.thread = nullptr;
}

} // namespace launcher
