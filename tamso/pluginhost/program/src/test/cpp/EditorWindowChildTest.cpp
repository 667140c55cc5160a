// Plug-in editors of the host program in X11 windows on a private Xvfb
// display: placement on the owner, window kind (also for the one maker whose
// VST 2 editors get a window of their own kind), the editor's drawing, user
// moves and sizes, focus hand-back, clicks and closing, where a parameter's
// menu opens on the screen, and CLAP editors that float in their own window.

#include <gtest/gtest.h>

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <cairo.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <set>
#include <functional>
#include <string>
#include <thread>

#include "EngineStandIn.h"
#include "IoTestSupport.h"
#include "PluginHostTestSupport.h"
#include "plugin/ContextMenuInfo.h"
#include "plugin/FakePluginApi.h"
#include "support/XvfbDisplay.h"

using namespace plugintest;

namespace {

// Polls every 10 ms until the condition holds or the time is up. The condition may run many times
// and on each call has to look afresh at the display or the notifications.
bool waitUntil(const std::function<bool()>& condition, int milliseconds = 5000)
{
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(milliseconds);
    while (std::chrono::steady_clock::now() < end) {
        if (condition()) {
            return true;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    // One last look, for a condition that came true during the final sleep.
    return condition();
}

struct Geometry {
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;
};

Geometry geometry(Display* display, Window window)
{
    // Stays all zero when the window is gone. Otherwise the position XGetGeometry gives, which is
    // relative to the parent, is replaced by the window's place on the screen.
    Geometry g;
    Window root;
    Window child;
    unsigned w = 0;
    unsigned h = 0;
    unsigned border = 0;
    unsigned depth = 0;
    ::XSync(display, False);
    if (::XGetGeometry(display, window, &root, &g.x, &g.y, &w, &h, &border, &depth) != 0) {
        ::XTranslateCoordinates(display, window, root, 0, 0, &g.x, &g.y, &child);
        g.width = static_cast<int>(w);
        g.height = static_cast<int>(h);
    }
    return g;
}

// Windows of the host program may go while the test looks at them.
int ignoreXError(Display*, XErrorEvent*)
{
    // Xlib's default handler would end the test process on the first request for a window that has
    // just gone. With this one the failed call merely returns its failure value, which the helpers
    // check.
    return 0;
}

// The top-level windows of a class ("vst3window": the host's editor windows).
std::vector<Window> editorWindows(Display* display, const std::string& windowClass = "vst3window")
{
    ::XSetErrorHandler(ignoreXError);
    // Only direct children of the root are looked at, shown or not. Hidden windows count too, so
    // tests that need a visible editor check its map state as well.
    std::vector<Window> found;
    Window root;
    Window parent;
    Window* children = nullptr;
    unsigned count = 0;
    if (::XQueryTree(display, DefaultRootWindow(display), &root, &parent, &children, &count) == 0) {
        return found;
    }
    for (unsigned i = 0; i < count; ++i) {
        XClassHint hint{};
        if (::XGetClassHint(display, children[i], &hint) != 0) {
            // The class is the second string of WM_CLASS and has to match whole. Both strings
            // belong to the caller and are freed on either outcome.
            if (std::string(hint.res_class) == windowClass) {
                found.push_back(children[i]);
            }
            ::XFree(hint.res_name);
            ::XFree(hint.res_class);
        }
    }
    ::XFree(children);
    return found;
}

Atom windowType(Display* display, Window window)
{
    Atom type = 0;
    int format = 0;
    unsigned long count = 0;
    unsigned long after = 0;
    unsigned char* data = nullptr;
    // Stays 0, which is no atom, when the window carries no type. One test expects just that.
    Atom result = 0;
    if (::XGetWindowProperty(display, window, ::XInternAtom(display, "_NET_WM_WINDOW_TYPE", False), 0, 1, False,
                             XA_ATOM, &type, &format, &count, &after, &data) == Success &&
        data != nullptr) {
        if (count == 1) {
            // Xlib hands out 32-bit items as longs, the size of an Atom, whatever the platform's
            // word length.
            result = *reinterpret_cast<Atom*>(data);
        }
        ::XFree(data);
    }
    return result;
}

// A window's 32-bit property as its items (atoms, cardinals or Motif's longs); empty without it.
std::vector<unsigned long> property32(Display* display, Window window, const char* name)
{
    Atom type = 0;
    int format = 0;
    unsigned long count = 0;
    unsigned long after = 0;
    unsigned char* data = nullptr;
    // At most 64 items are read; a longer property would be cut off there.
    std::vector<unsigned long> items;
    if (::XGetWindowProperty(display, window, ::XInternAtom(display, name, False), 0, 64, False, AnyPropertyType,
                             &type, &format, &count, &after, &data) == Success &&
        data != nullptr) {
        if (format == 32) {
            // Items of format 32 arrive as longs, so on a 64-bit system they lie eight bytes apart
            // and not four.
            const auto* values = reinterpret_cast<const unsigned long*>(data);
            items.assign(values, values + count);
        }
        ::XFree(data);
    }
    return items;
}

// Everything the engine has been told so far, without waiting for more. Old notifications stay in
// the text, so a test that expects the same one twice has to count and not just search.
std::string joined(RecordingProxyHandler& handler)
{
    std::string all;
    for (const auto& batch : handler.waitFor(0)) {
        all += batch;
    }
    return all;
}

TEST(EditorWindowChildTest, AnEditorLivesInAnX11WindowOnItsOwner)
{
    base::core::test::XvfbDisplay xvfb("1920x1080x24");
    if (xvfb.name().empty()) {
        // A machine without Xvfb skips the test and doesn't fail it.
        GTEST_SKIP() << "Xvfb could not start";
    }
    xvfb.makeCurrent();
    iotest::TempDirectory dir;
    Display* display = ::XOpenDisplay(xvfb.name().c_str());
    ASSERT_NE(display, nullptr);
    // The owner covers 100 to 1100 across and 100 to 900 down. The expected places below follow
    // from it.
    const Window owner = ::XCreateSimpleWindow(display, DefaultRootWindow(display), 100, 100, 1000, 800, 0, 0, 0);
    ::XMapWindow(display, owner);
    ::XSync(display, False);

    {
        // The inner scope ends the host program before the display it draws on is closed.
        EngineStandIn engine(1);
        base::core::SmartPtr<RecordingReplyHandler> reply(new RecordingReplyHandler());
        // Context -1, as no audio is run for this instance.
        engine.create(1, "editor", -1, reply.get());
        ASSERT_EQ(reply->waitFor(1).size(), 1u);
        plugin::OpenGUIPlacement placement;
        placement.parentWindow = static_cast<std::int64_t>(owner);
        placement.windowTitle = "Editor";
        placement.sizeKnown = true;
        placement.width = 600;
        placement.height = 400;
        engine.proxy->openGUI(1, placement);
        ASSERT_TRUE(waitUntil([&] { return editorWindows(display).size() == 1; }));
        const Window editor = editorWindows(display)[0];
        // A window exists before it is shown, and X refuses to focus one that isn't viewable. So
        // the map state is awaited before the focus is set below.
        ASSERT_TRUE(waitUntil([&] {
            XWindowAttributes attributes;
            return ::XGetWindowAttributes(display, editor, &attributes) != 0 && attributes.map_state == IsViewable;
        }));

        // Activated at once after showing: the focus goes back to the owner.
        ::XSetInputFocus(display, editor, RevertToParent, CurrentTime);
        ::XSync(display, False);
        EXPECT_TRUE(waitUntil([&] {
            Window focus = 0;
            int revert = 0;
            ::XGetInputFocus(display, &focus, &revert);
            // Half a second only, because the focus has to come back promptly while the user is
            // working in the owner.
            return focus == owner;
        }, 500));

        const Geometry placed = geometry(display, editor);
        // 320 px right of and 160 px below the owner's corner. With 600 by 400 px the editor ends
        // at 1020 and 660 and so lies wholly on the owner.
        EXPECT_EQ(placed.x, 420);
        EXPECT_EQ(placed.y, 260);
        EXPECT_EQ(placed.width, 600);
        EXPECT_EQ(placed.height, 400);
        Window transient = 0;
        // The hint ties the editor to its owner, so that a window manager keeps it above that
        // window.
        EXPECT_NE(::XGetTransientForHint(display, editor, &transient), 0);
        EXPECT_EQ(transient, owner);
        EXPECT_EQ(windowType(display, editor), ::XInternAtom(display, "_NET_WM_WINDOW_TYPE_UTILITY", False));

        // What the screen shows there, through a PNG.
        ASSERT_TRUE(waitUntil([&] {
            // Read from the root window, so that the pixels are what the screen shows at that
            // place and not just what the editor holds.
            XImage* image = ::XGetImage(display, DefaultRootWindow(display), 420, 260, 600, 400, AllPlanes, ZPixmap);
            // The pixel in the middle decides whether the editor has painted yet. The top byte is
            // masked off because it carries no colour.
            const bool painted = image != nullptr && (XGetPixel(image, 300, 200) & 0xFFFFFF) == plugin::fake::EDITOR_COLOUR;
            if (image == nullptr) {
                return false;
            }
            if (painted) {
                cairo_surface_t* shot = cairo_image_surface_create(CAIRO_FORMAT_RGB24, 600, 400);
                auto* pixels = reinterpret_cast<std::uint32_t*>(cairo_image_surface_get_data(shot));
                // Cairo may pad its rows and gives the stride in bytes; divided by 4 it is the
                // step between rows in pixels.
                const int stride = cairo_image_surface_get_stride(shot) / 4;
                for (int y = 0; y < 400; ++y) {
                    for (int x = 0; x < 600; ++x) {
                        pixels[y * stride + x] = static_cast<std::uint32_t>(XGetPixel(image, x, y)) & 0xFFFFFF;
                    }
                }
                // The pixels were written past cairo, which has to be told before it uses the
                // surface again.
                cairo_surface_mark_dirty(shot);
                cairo_surface_write_to_png(shot, (dir.path() + "/editor.png").c_str());
                cairo_surface_destroy(shot);
            }
            XDestroyImage(image);
            return painted;
        }));
        cairo_surface_t* png = cairo_image_surface_create_from_png((dir.path() + "/editor.png").c_str());
        ASSERT_EQ(cairo_surface_status(png), CAIRO_STATUS_SUCCESS);
        const auto* pixels = reinterpret_cast<const std::uint32_t*>(cairo_image_surface_get_data(png));
        const int stride = cairo_image_surface_get_stride(png) / 4;
        EXPECT_EQ(pixels[200 * stride + 300] & 0xFFFFFF, plugin::fake::EDITOR_COLOUR);
        // Ten pixels from the top and right edges: the colour has to fill the window, not only its
        // middle.
        EXPECT_EQ(pixels[10 * stride + 590] & 0xFFFFFF, plugin::fake::EDITOR_COLOUR);
        cairo_surface_destroy(png);

        // Moved by the user 50 px out of the work area: back inside; 150 px: left there.
        ::XMoveWindow(display, editor, 1920 - 600 + 50, 260);
        // 1920 - 600 = 1320 is the last place where the whole editor fits on the screen, so the
        // move to 1370 is pulled back by 50 px.
        EXPECT_TRUE(waitUntil([&] { return geometry(display, editor).x == 1320; }));
        ::XMoveWindow(display, editor, 1920 - 600 + 150, 260);
        // Nothing is expected to happen, so there is nothing to wait for. The pause gives the host
        // time to pull the window back, which would fail the next check.
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        EXPECT_EQ(geometry(display, editor).x, 1470);
        EXPECT_TRUE(waitUntil([&] { return joined(*engine.replyHandler).find("PluginWindowMovedNotification(1470, 260)") !=
                                           std::string::npos; }))
            << joined(*engine.replyHandler);

        // Sized by the user.
        ::XMoveResizeWindow(display, editor, 300, 200, 700, 500);
        ::XFlush(display);
        // The last argument is true for a size set by the user. The CLAP test below checks that a
        // resize by the plug-in is not reported that way.
        EXPECT_TRUE(waitUntil([&] {
            return joined(*engine.replyHandler).find("PluginWindowSizedNotification(700, 500, true)") !=
                   std::string::npos;
        })) << joined(*engine.replyHandler);

        // A click raises it by the user.
        ::XTestFakeMotionEvent(display, DefaultScreen(display), 400, 300, CurrentTime);
        ::XTestFakeButtonEvent(display, 1, True, CurrentTime);
        ::XTestFakeButtonEvent(display, 1, False, CurrentTime);
        ::XSync(display, False);
        // The click at (400, 300) falls inside the editor, which now covers 300 to 1000 and 200 to
        // 700. XTest sends it through the server as if from a real mouse.
        EXPECT_TRUE(waitUntil([&] {
            return joined(*engine.replyHandler).find("PluginWindowRaisedByUserNotification") != std::string::npos;
        })) << joined(*engine.replyHandler);

        // Closed by the window manager's close button.
        XEvent close{};
        // No window manager runs on this display, so the test sends the editor the close message
        // that one would send.
        close.xclient.type = ClientMessage;
        close.xclient.window = editor;
        close.xclient.message_type = ::XInternAtom(display, "WM_PROTOCOLS", False);
        close.xclient.format = 32;
        close.xclient.data.l[0] = static_cast<long>(::XInternAtom(display, "WM_DELETE_WINDOW", False));
        close.xclient.data.l[1] = CurrentTime;
        ::XSendEvent(display, editor, False, NoEventMask, &close);
        ::XSync(display, False);
        EXPECT_TRUE(waitUntil([&] {
            return joined(*engine.replyHandler).find("PluginWindowClosedNotification") != std::string::npos;
        })) << joined(*engine.replyHandler);
        // The notification alone isn't enough: the window has to go as well.
        EXPECT_TRUE(waitUntil([&] { return editorWindows(display).empty(); }));
        EXPECT_EQ(engine.shutdown(), 0);
    }
    ::XCloseDisplay(display);
    ::unsetenv("DISPLAY");
}

// A display with an owner window for the editors of one test.
struct EditorDisplay {
    // The first member, so it is destroyed last: the destructor body closes the connection while
    // the server still runs.
    base::core::test::XvfbDisplay xvfb{"1920x1080x24"};
    // Null when Xvfb could not start. Each test using this type checks it first and skips.
    Display* display = nullptr;
    Window owner = 0;

    EditorDisplay()
    {
        if (xvfb.name().empty()) {
            return;
        }
        // Before XOpenDisplay and before any host program is started, so that both end up on the
        // private display and not on the user's.
        xvfb.makeCurrent();
        display = ::XOpenDisplay(xvfb.name().c_str());
        owner = ::XCreateSimpleWindow(display, DefaultRootWindow(display), 100, 100, 1000, 800, 0, 0, 0);
        ::XMapWindow(display, owner);
        ::XSync(display, False);
    }
    ~EditorDisplay()
    {
        if (display != nullptr) {
            ::XCloseDisplay(display);
        }
        ::unsetenv("DISPLAY");
    }

    plugin::OpenGUIPlacement placement() const
    {
        // No editor size is given, so it comes from the plug-in. The display size is the one Xvfb
        // was started with.
        plugin::OpenGUIPlacement p;
        p.parentWindow = static_cast<std::int64_t>(owner);
        p.windowTitle = "Editor";
        p.displayWidth = 1920;
        p.displayHeight = 1080;
        return p;
    }

    // The one editor window, once it is shown.
    Window shownEditor()
    {
        if (!waitUntil([&] { return editorWindows(display).size() == 1; })) {
            // Also when more than one editor window is there for the whole wait. Callers assert
            // that the result isn't 0.
            return 0;
        }
        const Window editor = editorWindows(display)[0];
        waitUntil([&] {
            XWindowAttributes attributes;
            return ::XGetWindowAttributes(display, editor, &attributes) != 0 && attributes.map_state == IsViewable;
        });
        return editor;
    }

    // Distinct colours on the screen inside the window.
    std::size_t colours(Window editor)
    {
        // Taken from the screen at the window's present place, so another window lying above it
        // would be counted too.
        const Geometry g = geometry(display, editor);
        XImage* image = ::XGetImage(display, DefaultRootWindow(display), g.x, g.y, static_cast<unsigned>(g.width),
                                    static_cast<unsigned>(g.height), AllPlanes, ZPixmap);
        if (image == nullptr) {
            // An unreadable picture counts as no colours, so a caller that polls simply tries
            // again.
            return 0;
        }
        std::set<unsigned long> seen;
        // Every second pixel in both directions, a quarter of them all, is enough to tell a drawn
        // editor from an empty one.
        for (int y = 0; y < g.height; y += 2) {
            for (int x = 0; x < g.width; x += 2) {
                seen.insert(XGetPixel(image, x, y) & 0xFFFFFF);
            }
        }
        XDestroyImage(image);
        return seen.size();
    }
};

// A Debian plug-in's own editor draws into the window the host program gives it.
TEST(EditorWindowChildTest, ADebianEditorDrawsInItsWindow)
{
    const char* path = "/usr/lib/vst/lsp-plugins/compressor-stereo.so";
    if (!std::filesystem::exists(path)) {
        GTEST_SKIP() << path << " is not installed";
    }
    EditorDisplay screen;
    if (screen.display == nullptr) {
        GTEST_SKIP() << "Xvfb could not start";
    }
    iotest::TempDirectory dir;
    EngineStandIn engine(1, std::string(), QUONTA_PLUGIN_HOST_PROGRAM);
    base::core::SmartPtr<RecordingReplyHandler> reply(new RecordingReplyHandler());
    // Format 0 is VST 2, which needs no plug-in ID here: the file alone says which plug-in is
    // meant.
    engine.createPlugin(1, 0, path, "", -1, reply.get());
    ASSERT_EQ(reply->waitFor(1), std::vector<std::string>{"reply:CreatePluginInstanceReply"});
    engine.proxy->openGUI(1, screen.placement());
    const Window editor = screen.shownEditor();
    ASSERT_NE(editor, 0u);
    // An empty window shows one colour or very few, so more than eight mean that the editor has
    // drawn its controls. It gets 10 s, twice the usual time.
    EXPECT_TRUE(waitUntil([&] { return screen.colours(editor) > 8; }, 10000)) << screen.colours(editor);
    // The screenshot, for whoever looks at a failure.
    const Geometry g = geometry(screen.display, editor);
    if (XImage* image = ::XGetImage(screen.display, DefaultRootWindow(screen.display), g.x, g.y,
                                    static_cast<unsigned>(g.width), static_cast<unsigned>(g.height), AllPlanes, ZPixmap)) {
        cairo_surface_t* shot = cairo_image_surface_create(CAIRO_FORMAT_RGB24, g.width, g.height);
        auto* pixels = reinterpret_cast<std::uint32_t*>(cairo_image_surface_get_data(shot));
        const int stride = cairo_image_surface_get_stride(shot) / 4;
        for (int y = 0; y < g.height; ++y) {
            for (int x = 0; x < g.width; ++x) {
                pixels[y * stride + x] = static_cast<std::uint32_t>(XGetPixel(image, x, y)) & 0xFFFFFF;
            }
        }
        cairo_surface_mark_dirty(shot);
        EXPECT_EQ(cairo_surface_write_to_png(shot, (dir.path() + "/lsp-editor.png").c_str()), CAIRO_STATUS_SUCCESS);
        cairo_surface_destroy(shot);
        XDestroyImage(image);
    }
    engine.proxy->closeGUI(1);
    EXPECT_TRUE(waitUntil([&] { return editorWindows(screen.display).empty(); }));
    EXPECT_EQ(engine.shutdown(), 0);
}

// The test module's editor: idled every 16 ms, resized at its own request,
// closed with effEditClose.
TEST(EditorWindowChildTest, AVst2EditorIsIdledResizedAndClosed)
{
    EditorDisplay screen;
    if (screen.display == nullptr) {
        GTEST_SKIP() << "Xvfb could not start";
    }
    iotest::TempDirectory dir;
    // Where the test plug-in writes how often it was idled. Both variables have to be set before
    // the engine starts the host program, which inherits them.
    const std::string log = dir.path() + "/idles";
    ::setenv("QUONTA_TEST_VST2_EDITOR_LOG", log.c_str(), 1);
    ::setenv("QUONTA_TEST_VST2_RESIZE", "1", 1);
    {
        EngineStandIn engine(1, std::string(), QUONTA_PLUGIN_HOST_PROGRAM);
        base::core::SmartPtr<RecordingReplyHandler> reply(new RecordingReplyHandler());
        engine.createPlugin(1, 0, QUONTA_TEST_VST2_MODULE, "", -1, reply.get());
        ASSERT_EQ(reply->waitFor(1), std::vector<std::string>{"reply:CreatePluginInstanceReply"});
        engine.proxy->openGUI(1, screen.placement());
        const Window editor = screen.shownEditor();
        ASSERT_NE(editor, 0u);
        EXPECT_TRUE(waitUntil([&] {
            const Geometry g = geometry(screen.display, editor);
            // The size the plug-in asks for itself once it is open, so the window has to follow
            // the request.
            return g.width == 320 && g.height == 240;
        })) << geometry(screen.display, editor).width;
        // Taken after the editor was opened and resized. Idles before this point only add to the
        // count and can't break the lower bound below.
        const auto opened = std::chrono::steady_clock::now();
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
        engine.proxy->closeGUI(1);
        // The count is read only once the file is there, which is awaited after closing.
        EXPECT_TRUE(waitUntil([&] { return std::filesystem::exists(log); }));
        const auto closed = std::chrono::steady_clock::now();
        // Stays 0 when the file can't be read, and the check below then fails.
        int idles = 0;
        std::ifstream(log) >> idles;
        const auto open = std::chrono::duration_cast<std::chrono::milliseconds>(closed - opened).count();
        // Every 16 ms, and the host's own 40 ms tick besides.
        EXPECT_GE(idles, static_cast<int>(open / 16 / 2)) << idles << " in " << open << " ms";
        EXPECT_EQ(engine.shutdown(), 0);
    }
    ::unsetenv("QUONTA_TEST_VST2_EDITOR_LOG");
    ::unsetenv("QUONTA_TEST_VST2_RESIZE");
}

} // namespace

namespace {

// The windows below `window`, depth first.
void descendants(Display* display, Window window, std::vector<Window>& out)
{
    Window root;
    Window parent;
    Window* children = nullptr;
    unsigned count = 0;
    if (::XQueryTree(display, window, &root, &parent, &children, &count) == 0) {
        // The window went away in the meantime; what was collected so far stays in the list.
        return;
    }
    for (unsigned i = 0; i < count; ++i) {
        // Each window comes before those inside it. The list is only added to, so the caller has
        // to start with an empty one.
        out.push_back(children[i]);
        descendants(display, children[i], out);
    }
    ::XFree(children);
}

// The screen at a window's place as a PNG, read back: the pixel at (x, y).
std::uint32_t screenshotPixel(Display* display, const Geometry& at, const std::string& png, int x, int y)
{
    XImage* image =
        ::XGetImage(display, DefaultRootWindow(display), at.x, at.y, at.width, at.height, AllPlanes, ZPixmap);
    if (image == nullptr) {
        return 0;
    }
    cairo_surface_t* shot = cairo_image_surface_create(CAIRO_FORMAT_RGB24, at.width, at.height);
    auto* pixels = reinterpret_cast<std::uint32_t*>(cairo_image_surface_get_data(shot));
    // In pixels, not bytes, since the buffer is addressed as 32-bit values.
    const int stride = cairo_image_surface_get_stride(shot) / 4;
    for (int row = 0; row < at.height; ++row) {
        for (int column = 0; column < at.width; ++column) {
            pixels[row * stride + column] = static_cast<std::uint32_t>(XGetPixel(image, column, row)) & 0xFFFFFF;
        }
    }
    XDestroyImage(image);
    cairo_surface_mark_dirty(shot);
    cairo_surface_write_to_png(shot, png.c_str());
    cairo_surface_destroy(shot);
    cairo_surface_t* read = cairo_image_surface_create_from_png(png.c_str());
    std::uint32_t pixel = 0;
    if (cairo_surface_status(read) == CAIRO_STATUS_SUCCESS) {
        // The surface read back has a stride of its own, which need not be that of the one
        // written.
        pixel = reinterpret_cast<const std::uint32_t*>(
                    cairo_image_surface_get_data(read))[y * (cairo_image_surface_get_stride(read) / 4) + x] &
                0xFFFFFF;
    }
    cairo_surface_destroy(read);
    return pixel;
}

// What the test plug-in fills its editor with. It is compared with pixels whose top byte is masked
// off, so it must stay within 24 bits.
constexpr std::uint32_t CLAP_EDITOR_COLOUR = 0x33AA55;

} // namespace

TEST(EditorWindowChildTest, AClapEditorDrawsInItsOwnChildWindowAndResizesAtItsRequest)
{
    base::core::test::XvfbDisplay xvfb("1920x1080x24");
    if (xvfb.name().empty()) {
        GTEST_SKIP() << "Xvfb could not start";
    }
    xvfb.makeCurrent();
    iotest::TempDirectory dir;
    Display* display = ::XOpenDisplay(xvfb.name().c_str());
    ASSERT_NE(display, nullptr);
    const Window owner = ::XCreateSimpleWindow(display, DefaultRootWindow(display), 100, 100, 1000, 800, 0, 0, 0);
    ::XMapWindow(display, owner);
    ::XSync(display, False);
    {
        EngineStandIn engine(1, std::string(), QUONTA_PLUGIN_HOST_PROGRAM);
        base::core::SmartPtr<RecordingReplyHandler> reply(new RecordingReplyHandler());
        // Format 2 is CLAP. Unlike most editors here this one gets an audio context, because the
        // resize further down is set off by a MIDI message in a block.
        engine.createPlugin(1, 2, QUONTA_TEST_CLAP_MODULE, "com.quonta.test.synth", 0, reply.get());
        ASSERT_EQ(reply->waitFor(1), std::vector<std::string>{"reply:CreatePluginInstanceReply"});
        plugin::OpenGUIPlacement placement;
        placement.parentWindow = static_cast<std::int64_t>(owner);
        placement.windowTitle = "Synth";
        engine.proxy->openGUI(1, placement);
        ASSERT_TRUE(waitUntil([&] { return editorWindows(display).size() == 1; }));
        const Window editor = editorWindows(display)[0];
        // The plug-in's own window inside ours, at its size, painted.
        ASSERT_TRUE(waitUntil([&] {
            // Built anew at each look, since the plug-in may make its window at any moment.
            std::vector<Window> inside;
            descendants(display, editor, inside);
            for (Window w : inside) {
                // Only windows inside the editor are in the list, so the host's own window, of the
                // same width, can't pass for the plug-in's.
                if (geometry(display, w).width == 300) {
                    return true;
                }
            }
            return false;
        }));
        ASSERT_TRUE(waitUntil([&] {
            const Geometry at = geometry(display, editor);
            // The size is checked first, so that the point (150, 100) surely lies inside the
            // picture.
            return at.width == 300 && at.height == 200 &&
                   screenshotPixel(display, at, dir.path() + "/clap-editor.png", 150, 100) == CLAP_EDITOR_COLOUR;
        })) << std::hex << screenshotPixel(display, geometry(display, editor), dir.path() + "/clap-editor.png", 150, 100);

        // A resize the plug-in asks for from a thread of its own: done on the main thread, not by the user.
        engine.start(0, 1);
        std::uint8_t* context = engine.context(0);
        auto* record = reinterpret_cast<plugin::PluginEventRecord*>(context + plugin::PluginAudioContext::INPUT_EVENTS);
        std::memset(record, 0, sizeof *record);
        record->type = static_cast<std::uint16_t>(plugin::PluginEventType::MidiMessage);
        // A control change on the first channel, with controller 101, which makes the test plug-in
        // ask for its new size.
        record->midi = {0xB0, 101, 1};
        *reinterpret_cast<std::int32_t*>(context + plugin::PluginAudioContext::INPUT_EVENT_COUNT) = 1;
        *reinterpret_cast<std::int32_t*>(context + plugin::PluginAudioContext::PARAMETER_CHANGE_COUNT) = 0;
        engine.process(0, 1, 64);
        EXPECT_TRUE(waitUntil([&] {
            const Geometry g = geometry(display, editor);
            return g.width == 420 && g.height == 260;
        }));
        // Time for a wrong notification to arrive; without the pause its absence would prove
        // nothing.
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        EXPECT_EQ(joined(*engine.replyHandler).find("PluginWindowSizedNotification(420, 260, true)"), std::string::npos)
            << joined(*engine.replyHandler);
        // The point (400, 250) lies outside the old 300 by 200, so it has the colour only if the
        // plug-in's own window grew too and was painted again.
        EXPECT_EQ(screenshotPixel(display, geometry(display, editor), dir.path() + "/clap-resized.png", 400, 250),
                  CLAP_EDITOR_COLOUR);

        engine.proxy->closeGUI(1);
        EXPECT_TRUE(waitUntil([&] { return editorWindows(display).empty(); }));
        engine.stop(0, 1);
        EXPECT_EQ(engine.shutdown(), 0);
    }
    ::XCloseDisplay(display);
}

namespace {

// The class ID of the VST 3 test plug-in: 16 bytes as 32 hex digits.
constexpr const char* VST3_GAIN = "B0B1B2B3B4B5B6B7B8B9BABBBCBDBEBF";

// Motif's hint bits the one maker's VST 2 windows carry.
constexpr unsigned long MOTIF_FUNCTIONS_AND_DECORATIONS = 0x3;
// Function bits are looked for in the property's second item, decoration bits in its third. The
// two sets are numbered differently: maximize is bit 4 here but bit 6 among the decorations.
constexpr unsigned long MOTIF_FUNCTION_MAXIMIZE = 1UL << 4;
constexpr unsigned long MOTIF_FUNCTION_CLOSE = 1UL << 5;
constexpr unsigned long MOTIF_DECORATION_TITLE = 1UL << 3;
constexpr unsigned long MOTIF_DECORATION_MAXIMIZE = 1UL << 6;

} // namespace

// Only the one maker's VST 2 editors get an unowned window kept above the
// others with a maximize box; its VST 3 editors, and others' VST 2 editors,
// get the owned utility window.
TEST(EditorWindowChildTest, TheOneMakersVst2EditorsAloneGetAnUnownedMaximizableWindowKeptAbove)
{
    struct Case {
        std::uint8_t api;
        const char* vendor;
        // True for the unowned window kept above the others, false for the owned utility window.
        bool ownWindowKind;
    } cases[] = {{0, "Roland", true}, {1, "Roland", false}, {0, "Rolandx", false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.api == 0 ? "VST 2 " : "VST 3 ") + c.vendor);
        // A new display and a new host program for each case, because the vendor is passed in the
        // environment and has to be set before the program starts.
        EditorDisplay screen;
        if (screen.display == nullptr) {
            GTEST_SKIP() << "Xvfb could not start";
        }
        ::setenv(c.api == 0 ? "QUONTA_TEST_VST2_VENDOR" : "QUONTA_TEST_VST3_VENDOR", c.vendor, 1);
        {
            EngineStandIn engine(1, std::string(), QUONTA_PLUGIN_HOST_PROGRAM);
            base::core::SmartPtr<RecordingReplyHandler> reply(new RecordingReplyHandler());
            engine.createPlugin(1, c.api, c.api == 0 ? QUONTA_TEST_VST2_MODULE : QUONTA_TEST_VST3_PLUGINS,
                                c.api == 0 ? "" : VST3_GAIN, -1, reply.get());
            ASSERT_EQ(reply->waitFor(1), std::vector<std::string>{"reply:CreatePluginInstanceReply"});
            engine.proxy->openGUI(1, screen.placement());
            const Window editor = screen.shownEditor();
            ASSERT_NE(editor, 0u);
            Display* display = screen.display;
            Window transient = 0;
            // Xlib returns 0 when the window has no such hint, that is, no owner.
            const bool owned = ::XGetTransientForHint(display, editor, &transient) != 0;
            const std::vector<unsigned long> state = property32(display, editor, "_NET_WM_STATE");
            const std::vector<unsigned long> motif = property32(display, editor, "_MOTIF_WM_HINTS");
            const bool above = std::find(state.begin(), state.end(),
                                         ::XInternAtom(display, "_NET_WM_STATE_ABOVE", False)) != state.end();
            if (c.ownWindowKind) {
                EXPECT_FALSE(owned);
                EXPECT_TRUE(above);
                // The Motif property has five items: flags, functions, decorations, input mode and
                // status.
                ASSERT_EQ(motif.size(), 5u);
                // The flags say which of the following items count. Without both bits a window
                // manager would ignore the functions or the decorations.
                EXPECT_EQ(motif[0] & MOTIF_FUNCTIONS_AND_DECORATIONS, MOTIF_FUNCTIONS_AND_DECORATIONS);
                EXPECT_NE(motif[1] & MOTIF_FUNCTION_MAXIMIZE, 0u);
                EXPECT_NE(motif[1] & MOTIF_FUNCTION_CLOSE, 0u);
                EXPECT_NE(motif[2] & MOTIF_DECORATION_MAXIMIZE, 0u);
                EXPECT_NE(motif[2] & MOTIF_DECORATION_TITLE, 0u);
                // Here 0 stands for a window without any type property.
                EXPECT_EQ(windowType(display, editor), 0u);
            } else {
                EXPECT_TRUE(owned);
                // Owned by the very window passed in the placement, not just by some window.
                EXPECT_EQ(transient, screen.owner);
                EXPECT_FALSE(above);
                EXPECT_TRUE(motif.empty());
                EXPECT_EQ(windowType(display, editor), ::XInternAtom(display, "_NET_WM_WINDOW_TYPE_UTILITY", False));
            }
            engine.proxy->closeGUI(1);
            EXPECT_TRUE(waitUntil([&] { return editorWindows(display).empty(); }));
            EXPECT_EQ(engine.shutdown(), 0);
        }
        ::unsetenv("QUONTA_TEST_VST2_VENDOR");
        ::unsetenv("QUONTA_TEST_VST3_VENDOR");
    }
}

// A VST 3 editor asks for a parameter's context menu at a point of its
// window: the engine is told the point on the screen, wherever another
// client moved the window and whatever frame a window manager put round it.
TEST(EditorWindowChildTest, AParameterMenuOpensWhereTheEditorWindowIsOnTheScreen)
{
    EditorDisplay screen;
    if (screen.display == nullptr) {
        GTEST_SKIP() << "Xvfb could not start";
    }
    Display* display = screen.display;
    EngineStandIn engine(1, std::string(), QUONTA_PLUGIN_HOST_PROGRAM);
    base::core::SmartPtr<RecordingReplyHandler> reply(new RecordingReplyHandler());
    engine.createPlugin(1, 1, QUONTA_TEST_VST3_PLUGINS, VST3_GAIN, -1, reply.get());
    ASSERT_EQ(reply->waitFor(1), std::vector<std::string>{"reply:CreatePluginInstanceReply"});
    engine.proxy->openGUI(1, screen.placement());
    const Window editor = screen.shownEditor();
    ASSERT_NE(editor, 0u);

    struct Place {
        int x, y;
        // Longs, because Xlib takes 32-bit property items in that form.
        long frame[4]; // left, right, top, bottom
        const char* menuAt;
    } places[] = {{500, 300, {0, 0, 0, 0}, "ShowParameterContextMenuNotification(0, 500, 300)"},
                  {700, 420, {3, 5, 20, 4}, "ShowParameterContextMenuNotification(0, 697, 400)"}};
    for (const Place& place : places) {
        SCOPED_TRACE(place.menuAt);
        ::XChangeProperty(display, editor, ::XInternAtom(display, "_NET_FRAME_EXTENTS", False), XA_CARDINAL, 32,
                          PropModeReplace, reinterpret_cast<const unsigned char*>(place.frame), 4);
        ::XMoveWindow(display, editor, place.x, place.y);
        ::XSync(display, False);
        const std::string moved =
            "PluginWindowMovedNotification(" + std::to_string(place.x) + ", " + std::to_string(place.y) + ")";
        // The host has to know the new place before the menu is asked for, or it could answer with
        // the old one. The place reported here is the window's own, without the frame.
        ASSERT_TRUE(waitUntil([&] { return joined(*engine.replyHandler).find(moved) != std::string::npos; }))
            << joined(*engine.replyHandler);

        // Counts the requests, since the text still holds the one from the first place when the
        // second is tried.
        const auto menusAskedFor = [&] {
            const std::string all = joined(*engine.replyHandler);
            std::size_t n = 0;
            for (std::size_t at = all.find("CreateParameterContextMenuNotification"); at != std::string::npos;
                 at = all.find("CreateParameterContextMenuNotification", at + 1)) {
                ++n;
            }
            return n;
        };
        // Taken before the action is started; afterwards the new request might already be in the
        // count.
        const std::size_t asked = menusAskedFor();
        engine.proxy->invokeDebugAction(1, "show-first-param-context-menu");
        // The host waits for the engine's items before the plug-in shows its menu.
        ASSERT_TRUE(waitUntil([&] { return menusAskedFor() > asked; })) << joined(*engine.replyHandler);
        // An empty menu is answer enough: the plug-in goes on to show its menu once the engine has
        // replied.
        base::core::SmartPtr<plugin::ContextMenuInfo> items(new plugin::ContextMenuInfo());
        engine.proxy->createdContextMenu(1, items.get());
        // The two places expect different texts, so the notification from the first can't satisfy
        // the second.
        EXPECT_TRUE(waitUntil([&] { return joined(*engine.replyHandler).find(place.menuAt) != std::string::npos; }))
            << joined(*engine.replyHandler);
    }
    engine.proxy->closeGUI(1);
    EXPECT_TRUE(waitUntil([&] { return editorWindows(display).empty(); }));
    EXPECT_EQ(engine.shutdown(), 0);
}

// A CLAP editor that floats in a window of its own: made by the plug-in for
// the user interface's window, titled as the engine says; closed by the user
// it only hides, and the engine shows it again; closing the editor destroys
// it, and it opens anew.
TEST(EditorWindowChildTest, AFloatingClapEditorIsShownInItsOwnWindowAndComesBackAfterTheUserClosedIt)
{
    EditorDisplay screen;
    if (screen.display == nullptr) {
        GTEST_SKIP() << "Xvfb could not start";
    }
    Display* display = screen.display;
    iotest::TempDirectory dir;
    ::setenv("QUONTA_TEST_CLAP_FLOATING", "1", 1);
    {
        // Started after the variable is set, as the plug-in in the host program reads it from the
        // environment it inherits.
        EngineStandIn engine(1, std::string(), QUONTA_PLUGIN_HOST_PROGRAM);
        base::core::SmartPtr<RecordingReplyHandler> reply(new RecordingReplyHandler());
        engine.createPlugin(1, 2, QUONTA_TEST_CLAP_MODULE, "com.quonta.test.synth", -1, reply.get());
        ASSERT_EQ(reply->waitFor(1), std::vector<std::string>{"reply:CreatePluginInstanceReply"});
        plugin::OpenGUIPlacement placement = screen.placement();
        placement.windowTitle = "Synth 1";
        const auto floating = [&] {
            const std::vector<Window> found = editorWindows(display, "TestClapFloating");
            // 0 unless there is exactly one such window, so a second one left over by mistake
            // fails the waits too.
            return found.size() == 1 ? found[0] : Window(0);
        };
        const auto viewable = [&](Window window) {
            XWindowAttributes attributes;
            // False for a window that is gone as well as for a hidden one. Where the difference
            // matters, the window's ID is compared afterwards.
            return ::XGetWindowAttributes(display, window, &attributes) != 0 && attributes.map_state == IsViewable;
        };
        // The second round shows that closing leaves the plug-in able to make its window anew.
        for (int opening = 0; opening < 2; ++opening) {
            SCOPED_TRACE(opening == 0 ? "first opening" : "opened again");
            engine.proxy->openGUI(1, placement);
            ASSERT_TRUE(waitUntil([&] { return floating() != 0 && viewable(floating()); }));
            const Window editor = floating();
            // The default class is that of the host's own editor windows, and a floating editor
            // must not get one around it.
            EXPECT_TRUE(editorWindows(display).empty()) << "no window of the host's own";
            Window transient = 0;
            EXPECT_NE(::XGetTransientForHint(display, editor, &transient), 0);
            // The plug-in made this window, so the hint shows that the owner was passed on to it.
            EXPECT_EQ(transient, screen.owner);
            char* name = nullptr;
            ASSERT_NE(::XFetchName(display, editor, &name), 0);
            EXPECT_EQ(std::string(name), "Synth 1");
            ::XFree(name);
            // Painted by the plug-in.
            EXPECT_TRUE(waitUntil([&] {
                return screenshotPixel(display, geometry(display, editor), dir.path() + "/floating.png", 150, 100) ==
                       CLAP_EDITOR_COLOUR;
            }));

            if (opening == 0) {
                // Closed by the user: hidden, not destroyed; the engine shows it again.
                XEvent close{};
                close.xclient.type = ClientMessage;
                close.xclient.window = editor;
                close.xclient.message_type = ::XInternAtom(display, "WM_PROTOCOLS", False);
                close.xclient.format = 32;
                close.xclient.data.l[0] = static_cast<long>(::XInternAtom(display, "WM_DELETE_WINDOW", False));
                close.xclient.data.l[1] = CurrentTime;
                ::XSendEvent(display, editor, False, NoEventMask, &close);
                ::XSync(display, False);
                // A destroyed window would pass this too; the check after showGUI tells the two
                // apart.
                ASSERT_TRUE(waitUntil([&] { return !viewable(editor); }));
                engine.proxy->showGUI(1);
                EXPECT_TRUE(waitUntil([&] { return viewable(editor); }));
                // The same window ID as before, so the user's closing only hid the window.
                EXPECT_EQ(floating(), editor);
                // Hiding by the engine has to work like the user's closing and be undone by
                // showGUI in the same way.
                engine.proxy->hideGUI(1);
                EXPECT_TRUE(waitUntil([&] { return !viewable(editor); }));
                engine.proxy->showGUI(1);
                EXPECT_TRUE(waitUntil([&] { return viewable(editor); }));
            }
            engine.proxy->closeGUI(1);
            // Closing, unlike hiding, removes the window altogether: the search finds hidden ones
            // too.
            EXPECT_TRUE(waitUntil([&] { return floating() == 0; }));
        }
        EXPECT_EQ(engine.shutdown(), 0);
    }
    ::unsetenv("QUONTA_TEST_CLAP_FLOATING");
}
