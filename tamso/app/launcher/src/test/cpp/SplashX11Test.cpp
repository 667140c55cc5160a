// The splash and the error box on a private X server.

#include <gtest/gtest.h>

#include <cairo.h>
#include <chrono>
#include <cstring>
#include <thread>
#include <unistd.h>
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/keysym.h>

#include "launcher/ErrorReporting.h"
#include "launcher/Splash.h"
#include "SplashTestSupport.h"
#include "support/KeptOnFailureDir.h"
#include "support/TempDir.h"
#include "support/XvfbDisplay.h"

using namespace launcher;
using base::core::String;
using launcher::test::eventually;
using launcher::test::findWindowNamed;

namespace {

// A picture with distinct opaque pixels everywhere.
std::string writePicture(const std::string& path, int width, int height) {
    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, width, height);
    uint8_t* data = cairo_image_surface_get_data(surface);
    // Rows may be padded, so they are stepped by the stride in bytes rather than by the width.
    const int stride = cairo_image_surface_get_stride(surface);
    for (int y = 0; y < height; ++y) {
        auto* row = reinterpret_cast<uint32_t*>(data + y * stride);
        for (int x = 0; x < width; ++x) {
            // Red follows x, green y and blue their sum, so a shifted or swapped picture shows up:
            // the pixel at x = 1, y = 2 is 0xFF070A03. With full alpha, cairo's premultiplied
            // format holds the colours unchanged.
            row[x] = 0xFF000000u | uint32_t((x * 7) & 0xFF) << 16 | uint32_t((y * 5) & 0xFF) << 8 |
                     uint32_t((x + y) & 0xFF);
        }
    }
    // cairo has to be told of pixels written past its drawing functions before it uses the surface
    // again.
    cairo_surface_mark_dirty(surface);
    cairo_surface_write_to_png(surface, path.c_str());
    cairo_surface_destroy(surface);
    return path;
}

// Desktop settings such as Xft.dpi live in this property of the root window. Each call replaces
// the whole text, and XSync makes sure the server has it before the launcher's code asks for it.
void setXftDpi(Display* display, const char* dpi) {
    const std::string resources = std::string("Xft.antialias:\t1\nXft.dpi:\t") + dpi + "\n";
    XChangeProperty(display, DefaultRootWindow(display), XA_RESOURCE_MANAGER, XA_STRING, 8, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(resources.c_str()), int(resources.size()));
    XSync(display, False);
}

// Sends what a window manager sends when the user closes a window. With an empty event mask the
// message goes to the client that created the owner window.
void sendClose(Display* display, Window owner) {
    XEvent event{};
    event.xclient.type = ClientMessage;
    event.xclient.window = owner;
    event.xclient.message_type = XInternAtom(display, "WM_PROTOCOLS", False);
    event.xclient.format = 32;
    event.xclient.data.l[0] = long(XInternAtom(display, "WM_DELETE_WINDOW", False));
    XSendEvent(display, owner, False, NoEventMask, &event);
    XFlush(display);
}

// One X server serves the whole suite, while each test gets its own connection and temporary
// folder. The test's connection is separate from anything the launcher opens, so it sees the
// windows as another program would.
class SplashOnX11 : public testing::Test {
protected:
    static void SetUpTestSuite() { server = new base::core::test::XvfbDisplay("1920x1080x24"); }
    static void TearDownTestSuite() {
        delete server;
        server = nullptr;
    }
    void SetUp() override {
        if (server->name().empty()) {
            GTEST_SKIP() << "Xvfb could not start";
        }
        server->makeCurrent();
        display = XOpenDisplay(server->name().c_str());
        ASSERT_NE(display, nullptr);
    }
    void TearDown() override {
        // TearDown also runs after SetUp was skipped or failed, when there may be no connection to
        // close.
        if (display != nullptr) {
            XCloseDisplay(display);
        }
        ::unsetenv("DISPLAY");
    }
    static base::core::test::XvfbDisplay* server;
    Display* display = nullptr;
    base::core::test::TempDir dir;
    base::core::test::KeptOnFailureDir pictures;
};

base::core::test::XvfbDisplay* SplashOnX11::server = nullptr;

} // namespace

TEST_F(SplashOnX11, ShowsThePictureScaledAndCentredUntilClosed) {
    const std::string picture = writePicture(dir.file("splash.png"), 1200, 800);
    struct Row {
        const char* xftDpi;
        int width;
        int height;
    };
    // The expected sizes are the 1200 x 800 picture scaled by dpi / 192, the design resolution
    // handed to startSplash.
    for (const Row& row : {Row{"96", 600, 400}, Row{"144", 900, 600}, Row{"192", 1200, 800}}) {
        SCOPED_TRACE(row.xftDpi);
        setXftDpi(display, row.xftDpi);
        const int dpi = getPrimaryMonitorDpi();
        EXPECT_EQ(dpi, std::atoi(row.xftDpi));
        const uint64_t owner = startSplash(String(picture.c_str()), dpi, 192);
        ASSERT_NE(owner, 0u);
        Window splash = 0;
        // The handle can be back before the window is on the screen, so its appearance is waited
        // for.
        ASSERT_TRUE(eventually([&] { return (splash = findWindowNamed(display, "Splash")) != 0; }));
        XWindowAttributes attributes;
        ASSERT_TRUE(XGetWindowAttributes(display, splash, &attributes));
        EXPECT_EQ(attributes.width, row.width);
        EXPECT_EQ(attributes.height, row.height);
        // The screen is 1920 x 1080 with its centre at 960, 540; a 600 x 400 splash therefore
        // starts at 660, 340.
        EXPECT_EQ(attributes.x, 960 - row.width / 2);
        EXPECT_EQ(attributes.y, 540 - row.height / 2);
        // Override-redirect keeps a window manager from placing or framing the window.
        EXPECT_TRUE(attributes.override_redirect);
        EXPECT_EQ(attributes.map_state, IsViewable);

        if (row.width == 1200) {
            // At the design resolution the window holds the picture's pixels.
            cairo_surface_t* expected = cairo_image_surface_create_from_png(picture.c_str());
            const uint8_t* pixels = cairo_image_surface_get_data(expected);
            const int stride = cairo_image_surface_get_stride(expected);
            const std::string screenshot = pictures.file("launcher-splash-screenshot.png");
            // Tried repeatedly, as a window can be viewable before it is painted. Every third
            // column of every seventh row is compared, 400 * 115 = 46000 points, which keeps each
            // try quick.
            auto matches = [&] {
                XImage* image = XGetImage(display, splash, 0, 0, 1200, 800, AllPlanes, ZPixmap);
                if (image == nullptr) {
                    return false;
                }
                bool same = true;
                for (int y = 0; y < 800 && same; y += 7) {
                    const auto* row = reinterpret_cast<const uint32_t*>(pixels + y * stride);
                    for (int x = 0; x < 1200 && same; x += 3) {
                        // The top byte is masked off because the 24-bit screen has no alpha,
                        // whereas the picture's pixels carry 0xFF there.
                        same = (XGetPixel(image, x, y) & 0xFFFFFF) == (row[x] & 0xFFFFFF);
                    }
                }
                // The last look at the window, kept when the test fails.
                cairo_surface_t* shot = cairo_image_surface_create_for_data(
                    reinterpret_cast<unsigned char*>(image->data), CAIRO_FORMAT_RGB24, 1200, 800,
                    image->bytes_per_line);
                cairo_surface_write_to_png(shot, screenshot.c_str());
                // The surface borrows the image's memory, so it has to go before XDestroyImage
                // frees that.
                cairo_surface_destroy(shot);
                XDestroyImage(image);
                return same;
            };
            EXPECT_TRUE(eventually(matches)) << "the window is not the picture; see " << screenshot;
            cairo_surface_destroy(expected);
        }

        // The user interface's close: a delete-window message to the owner.
        sendClose(display, Window(owner));
        EXPECT_TRUE(eventually([&] { return findWindowNamed(display, "Splash") == 0; }));
        // Called although the message has already removed the window, so it has to cope with that;
        // the next row then starts a new splash.
        closeSplash();
    }
}

TEST_F(SplashOnX11, ASplashLeftOpenIsClosedByTheLauncher) {
    const uint64_t owner = startSplash(String(dir.file("missing.png").c_str()), 96, 192);
    ASSERT_NE(owner, 0u) << "an unreadable picture still gives a handle";
    ASSERT_TRUE(eventually([&] { return findWindowNamed(display, "Splash") != 0; }));
    closeSplash();
    // Checked without waiting: the window must be gone by the time closeSplash returns.
    EXPECT_EQ(findWindowNamed(display, "Splash"), 0u);
}

TEST_F(SplashOnX11, ErrorBoxClosesWithReturn) {
    // showErrorBox returns only when the box is dismissed, so it runs in its own thread while this
    // one plays the user.
    std::thread box([] { EXPECT_TRUE(showErrorBox(String("Quonta Studio"), String("Couldn't locate JRE.\n"))); });
    Window window = 0;
    ASSERT_TRUE(eventually([&] { return (window = findWindowNamed(display, "Quonta Studio")) != 0; }));
    XEvent key{};
    key.xkey.type = KeyPress;
    key.xkey.display = display;
    key.xkey.window = window;
    key.xkey.root = DefaultRootWindow(display);
    // Key events carry keycodes, which depend on the server's keyboard mapping, so the code for
    // Return is looked up.
    key.xkey.keycode = XKeysymToKeycode(display, XK_Return);
    key.xkey.same_screen = True;
    XSendEvent(display, window, True, KeyPressMask, &key);
    XFlush(display);
    // The join returns once the box has closed, which is why the check after it needs no waiting.
    box.join();
    EXPECT_EQ(findWindowNamed(display, "Quonta Studio"), 0u);
}

TEST(SplashWithoutDisplay, GivesNoHandleAndDoesNotWait) {
    const char* saved = std::getenv("DISPLAY");
    // Copied before the variable is removed, because the pointer from getenv need not stay valid
    // after that.
    const std::string previous = saved != nullptr ? saved : "";
    ::unsetenv("DISPLAY");
    // Without a display each call must return at once with its fallback: handle 0, nothing to
    // close, 96 dpi and false for a box that was not shown.
    EXPECT_EQ(startSplash(String("/nonexistent.png"), 96, 192), 0u);
    closeSplash();
    EXPECT_EQ(getPrimaryMonitorDpi(), 96);
    EXPECT_FALSE(showErrorBox(String("Quonta Studio"), String("x")));
    if (!previous.empty()) {
        ::setenv("DISPLAY", previous.c_str(), 1);
    }
}
