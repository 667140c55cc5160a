// The launcher's own message box on X11: start-up fails before any toolkit
// exists, so a few lines of Xlib and cairo draw the text and an OK button.

#include <algorithm>
#include <cairo-xlib.h>
#include <cairo.h>
#include <string>
#include <vector>
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/keysym.h>

#include "launcher/ErrorReporting.h"
#include "X11Support.h"

namespace launcher {

namespace {

// Sizes in pixels. layOut and paint both count on them, and the click test uses the button's, so a
// change moves text, outline and hit area together.
constexpr int MARGIN = 16;
constexpr int LINE_HEIGHT = 18;
constexpr int BUTTON_WIDTH = 80;
constexpr int BUTTON_HEIGHT = 28;
constexpr double FONT_SIZE = 13.0;

// Splits at each newline and keeps empty pieces: "a\n\nb" gives three lines, and an empty text
// gives one empty line, so the result is never empty.
std::vector<std::string> splitLines(const std::string& text) {
    std::vector<std::string> lines;
    size_t start = 0;
    for (;;) {
        const size_t end = text.find('\n', start);
        lines.push_back(text.substr(start, end == std::string::npos ? std::string::npos : end - start));
        if (end == std::string::npos) {
            break;
        }
        start = end + 1;
    }
    return lines;
}

// Window size and the button's top left corner, in window coordinates. One layout serves both
// painting and the click test.
struct BoxLayout {
    int width = 0;
    int height = 0;
    int buttonX = 0;
    int buttonY = 0;
};

// Measures on a throwaway 1 x 1 surface, because the window's size must be known before the window
// exists. The font size, and the default font face, must stay the same as in paint or the measured
// widths no longer fit.
BoxLayout layOut(const std::vector<std::string>& lines) {
    cairo_surface_t* scratch = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 1, 1);
    cairo_t* cr = cairo_create(scratch);
    cairo_set_font_size(cr, FONT_SIZE);
    double widest = 0;
    for (const std::string& line : lines) {
        cairo_text_extents_t extents;
        cairo_text_extents(cr, line.c_str(), &extents);
        widest = std::max(widest, extents.x_advance);
    }
    cairo_destroy(cr);
    cairo_surface_destroy(scratch);
    BoxLayout layout;
    // A widest line of 500 pixels gives 532. Short texts still get 300; beyond 1200 the window
    // stops growing and the end of the line is cut off, as nothing wraps.
    layout.width = std::clamp(int(widest) + 2 * MARGIN, 300, 1200);
    // Two lines give 16 + 36 + 16 + 28 + 16 = 112, which puts the button at y = 68.
    layout.height = MARGIN + int(lines.size()) * LINE_HEIGHT + MARGIN + BUTTON_HEIGHT + MARGIN;
    layout.buttonX = (layout.width - BUTTON_WIDTH) / 2;
    layout.buttonY = layout.height - MARGIN - BUTTON_HEIGHT;
    return layout;
}

// The box is drawn off-screen and the window gets the finished picture in
// one paint: text and fills drawn straight onto an xlib surface leave cairo
// records naming the display (its glyph cache, 1.16 here) that outlive
// XCloseDisplay and are never freed.
void paint(Display* display, Window window, const BoxLayout& layout, const std::vector<std::string>& lines) {
    cairo_surface_t* picture = cairo_image_surface_create(CAIRO_FORMAT_RGB24, layout.width, layout.height);
    cairo_t* cr = cairo_create(picture);
    cairo_set_source_rgb(cr, 0.96, 0.96, 0.96);
    cairo_paint(cr);
    cairo_set_source_rgb(cr, 0.1, 0.1, 0.1);
    cairo_set_font_size(cr, FONT_SIZE);
    for (size_t i = 0; i < lines.size(); ++i) {
        // cairo places text by its baseline, here 5 pixels above the bottom of the line's slot: y
        // = 29 for the first line, 47 for the second.
        cairo_move_to(cr, MARGIN, MARGIN + double(i + 1) * LINE_HEIGHT - 5);
        cairo_show_text(cr, lines[i].c_str());
    }
    // The half pixel centres the 1-pixel stroke on whole pixels, which keeps it sharp. The path is
    // one pixel smaller than the button, so the outline's outer edge covers exactly 80 x 28.
    cairo_rectangle(cr, layout.buttonX + 0.5, layout.buttonY + 0.5, BUTTON_WIDTH - 1, BUTTON_HEIGHT - 1);
    cairo_set_source_rgb(cr, 0.85, 0.85, 0.85);
    // Keeps the path, which the stroke below needs for the outline.
    cairo_fill_preserve(cr);
    cairo_set_source_rgb(cr, 0.3, 0.3, 0.3);
    cairo_set_line_width(cr, 1);
    cairo_stroke(cr);
    cairo_text_extents_t ok;
    cairo_text_extents(cr, "OK", &ok);
    // Centred by the label's measured advance; vertically the baseline sits 5 pixels below the
    // button's middle.
    cairo_move_to(cr, layout.buttonX + (BUTTON_WIDTH - ok.x_advance) / 2, layout.buttonY + BUTTON_HEIGHT / 2 + 5);
    cairo_set_source_rgb(cr, 0.1, 0.1, 0.1);
    cairo_show_text(cr, "OK");
    cairo_destroy(cr);

    const int screen = DefaultScreen(display);
    cairo_surface_t* surface =
        cairo_xlib_surface_create(display, window, DefaultVisual(display, screen), layout.width, layout.height);
    cr = cairo_create(surface);
    cairo_set_source_surface(cr, picture, 0, 0);
    cairo_paint(cr);
    cairo_destroy(cr);
    cairo_surface_destroy(surface);
    cairo_surface_destroy(picture);
    XFlush(display);
}

void setAtomProperty(Display* display, Window window, const char* property, const char* value) {
    // False makes the server create an atom that does not exist yet, so the look-up does not
    // depend on a window manager having defined it.
    Atom atom = XInternAtom(display, value, False);
    // For format 32 Xlib reads an array of longs, not of 32-bit integers; an Atom has that size,
    // so its address can be passed as it is.
    XChangeProperty(display, window, XInternAtom(display, property, False), XA_ATOM, 32, PropModeReplace,
                    reinterpret_cast<unsigned char*>(&atom), 1);
}

} // namespace

// Blocks in its own event loop until the box is closed, then returns true. False means that no
// display could be opened and nothing was shown.
bool showErrorBox(const String& title, const String& text) {
    Display* display = openDisplay();
    if (display == nullptr) {
        return false;
    }
    const std::vector<std::string> lines = splitLines(text.toStdString());
    const BoxLayout layout = layOut(lines);
    const int screen = DefaultScreen(display);
    const Window root = RootWindow(display, screen);
    // Centred on the whole screen: 1920 pixels and a 300 pixel box give x = 810.
    const int x = (DisplayWidth(display, screen) - layout.width) / 2;
    const int y = (DisplayHeight(display, screen) - layout.height) / 2;
    const Window window = XCreateSimpleWindow(display, root, x, y, unsigned(layout.width), unsigned(layout.height), 1,
                                              BlackPixel(display, screen), WhitePixel(display, screen));
    // Input is selected before the window can be found by its name: the
    // atom look-ups below are round trips that make it visible.
    XSelectInput(display, window, ExposureMask | KeyPressMask | ButtonPressMask | StructureNotifyMask);
    const std::string titleText = title.toStdString();
    // The title is stored twice: XStoreName sets the older WM_NAME, and _NET_WM_NAME carries it
    // explicitly marked as UTF-8. Its length is counted in bytes.
    XStoreName(display, window, titleText.c_str());
    XChangeProperty(display, window, XInternAtom(display, "_NET_WM_NAME", False),
                    XInternAtom(display, "UTF8_STRING", False), 8, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(titleText.data()), int(titleText.size()));
    // Type and state are set before the window is mapped, since window managers read them at that
    // moment.
    setAtomProperty(display, window, "_NET_WM_WINDOW_TYPE", "_NET_WM_WINDOW_TYPE_DIALOG");
    setAtomProperty(display, window, "_NET_WM_STATE", "_NET_WM_STATE_MODAL");
    Atom deleteWindow = XInternAtom(display, "WM_DELETE_WINDOW", False);
    // With this protocol the window manager sends a message when the user closes the window;
    // without it, it may cut the whole connection instead.
    XSetWMProtocols(display, window, &deleteWindow, 1);
    XSizeHints hints{};
    hints.flags = PPosition | PMinSize | PMaxSize;
    hints.x = x;
    hints.y = y;
    // Equal minimum and maximum ask for a fixed size, as the layout is computed once and does not
    // follow a resize.
    hints.min_width = hints.max_width = layout.width;
    hints.min_height = hints.max_height = layout.height;
    XSetWMNormalHints(display, window, &hints);
    XMapRaised(display, window);
    XFlush(display);

    bool open = true;
    while (open) {
        XEvent event;
        XNextEvent(display, &event);
        switch (event.type) {
        case Expose:
            // One exposure may arrive as several events that count down to 0. paint redraws
            // everything, so only the last one matters.
            if (event.xexpose.count == 0) {
                paint(display, window, layout, lines);
            }
            break;
        case MapNotify:
            // Focus is requested only after mapping, because the server answers a request for a
            // window that is not viewable with an error.
            XSetInputFocus(display, window, RevertToParent, CurrentTime);
            break;
        case KeyPress: {
            // Index 0 is the key without modifiers, so Shift+Return closes the box as well.
            const KeySym key = XLookupKeysym(&event.xkey, 0);
            open = !(key == XK_Return || key == XK_KP_Enter || key == XK_Escape);
            break;
        }
        case ButtonPress:
            // The right and bottom edges are exclusive: in a 300 pixel box the button takes x from
            // 110 to 189. A press elsewhere keeps the box open.
            open = !(event.xbutton.x >= layout.buttonX && event.xbutton.x < layout.buttonX + BUTTON_WIDTH &&
                     event.xbutton.y >= layout.buttonY && event.xbutton.y < layout.buttonY + BUTTON_HEIGHT);
            break;
        case ClientMessage:
            // The first data word names the protocol, and WM_DELETE_WINDOW is the only one
            // registered above.
            open = Atom(event.xclient.data.l[0]) != deleteWindow;
            break;
        case DestroyNotify:
            open = false;
            break;
        default:
            break;
        }
    }
    XDestroyWindow(display, window);
    XCloseDisplay(display);
    return true;
}

} // namespace launcher
