/*
 * Drives windows from two sides and checks what Java is told about it. Calls made on the event
 * thread create and change windows, while a second X connection moves the pointer, presses buttons
 * and keys, and inspects the result. Callbacks are logged as lines of text, so a test waits for
 * the last line it expects and then compares a filtered part of the log as a whole, which also
 * checks the order. Where the same line can occur twice, the log is taken in between, or the wait
 * would succeed on the old one.
 */
#include "WindowSystemJvm.h"

#include "support/TempDir.h"

#include <GL/glx.h>
#include <X11/extensions/Xfixes.h>
#include <X11/keysym.h>

#include <fstream>
#include <vector>

namespace host::windowsystem::test {
namespace {

constexpr const char* TITLED = "com/quonta/window_system/Win32TitledWindowHandle";
// The window object, then x, y, width and height, then whether to create it maximised; the result
// is the window's id.
constexpr const char* CREATE_TITLED = "(Lcom/quonta/window_system/Win32TitledWindowHandle;IIIIZ)J";

class WindowsJvmTest : public WindowSystemJvmTest {
protected:
    void SetUp() override
    {
        WindowSystemJvmTest::SetUp();
        // TearDown still runs after a skip; it copes with a connection that was never opened and a
        // thread that was never started.
        if (!startDisplay()) {
            GTEST_SKIP() << "Xvfb did not start";
        }
    }
    // Gives x, y, width and height, or an empty vector when Java returned null, so a size of 4
    // shows that the window was still found.
    std::vector<jint> windowRect(jlong window)
    {
        auto array = static_cast<jintArray>(onEventThread.call<jobject>("windowRect", "(J)[I", window));
        std::vector<jint> values(4);
        if (array == nullptr) {
            return {};
        }
        jniEnv()->GetIntArrayRegion(array, 0, 4, values.data());
        return values;
    }
};

TEST_F(WindowsJvmTest, AShownTitledWindowIsReportedShownPlacedAndExposed)
{
    jobject window = newObject(TITLED);
    const jlong id = shownTitledWindow(window, 100, 50, 400, 300);
    // The helper has already waited for the exposure, so these lines are complete. The filter
    // leaves out other callbacks, such as the activation.
    EXPECT_EQ(linesStartingWith(logOf(window), {"touchMode", "shown", "moved", "resized", "exposed"}),
              "touchMode false\nshown\nmoved 100 50\nresized 400 300\nexposed 0 0 400 300\n");
    EXPECT_EQ(windowRect(id), (std::vector<jint>{100, 50, 400, 300}));

    // Closing from outside asks Java; the window stays.
    XEvent close{};
    // The standard request by which a window manager asks a window to close: WM_DELETE_WINDOW
    // inside a WM_PROTOCOLS message. Format 32 means that the data is read as longs.
    close.xclient.type = ClientMessage;
    close.xclient.window = static_cast<Window>(id);
    close.xclient.message_type = XInternAtom(user, "WM_PROTOCOLS", False);
    close.xclient.format = 32;
    close.xclient.data.l[0] = static_cast<long>(XInternAtom(user, "WM_DELETE_WINDOW", False));
    // With an empty event mask the server delivers the event to the client that created the
    // window, here the library's own connection.
    XSendEvent(user, static_cast<Window>(id), False, NoEventMask, &close);
    XFlush(user);
    waitForLine(window, "closeRequest");
    EXPECT_EQ(windowRect(id).size(), 4u);

    // System metrics with an X meaning; others 0.
    for (const auto& [index, value] : std::vector<std::pair<jint, jint>>{{0, 1280}, {1, 800}, {80, 1}, {4, 0}}) {
        // Indexes 0 and 1 must match the 1280 x 800 screen that the fixture gives its Xvfb.
        EXPECT_EQ(onEventThread.call<jint>("systemMetrics", "(I)I", index), value) << index;
    }
}

TEST_F(WindowsJvmTest, KeysGiveVirtualKeysAndWithASessionCharacters)
{
    jobject window = newObject(TITLED);
    shownTitledWindow(window, 0, 0, 200, 200);
    key(XK_a);
    // The release comes after the press, so once it is logged both lines are there to compare.
    waitForLine(window, "keyReleased 0 false 65 1 1 65 false");
    EXPECT_EQ(linesStartingWith(logOf(window), {"key"}),
              "keyPressed 0 false 65 1 1 65 false 1 false\nkeyReleased 0 false 65 1 1 65 false\n");

    // With a text-input session the printable key becomes a character: no
    // press, and its release is offered to the session by scan code first.
    logOf(window, "takeLog");
    jobject session = newObject("com/quonta/window_system/Win32TextInputSession");
    onEventThread.call("setSession", "(Lcom/quonta/window_system/Win32TextInputSession;)V", session);
    key(XK_a);
    waitForLine(session, "shouldIgnoreKeyUp 30");
    EXPECT_EQ(logOf(session), "ignoreNextKeyUp 30\ninsertChar a\nshouldIgnoreKeyUp 30\n");
    // The first key logged the very same line; the wait means something only because the log was
    // taken in between.
    waitForLine(window, "keyReleased 0 false 65 1 1 65 false");
    EXPECT_EQ(linesStartingWith(logOf(window), {"key"}), "keyReleased 0 false 65 1 1 65 false\n");
    // Keys without a character still come as presses.
    key(XK_Left);
    waitForLine(window, "keyPressed 0 false 37 144 144 0 false 1 true");
    onEventThread.call("setSession", "(Lcom/quonta/window_system/Win32TextInputSession;)V",
                       static_cast<jobject>(nullptr));
}

TEST_F(WindowsJvmTest, ClicksDoubleClicksAndTheWheel)
{
    jobject window = newObject(TITLED);
    shownTitledWindow(window, 100, 100, 300, 200);
    // The window is at (100, 100), so (150, 130) on the screen is (50, 30) inside it; the log
    // lines carry both pairs.
    movePointer(150, 130);
    waitForLine(window, "enter 0 false 50 30 150 130 false");
    // One burst: the second press is well within the double-click time.
    XTestFakeButtonEvent(user, 1, True, 0);
    XTestFakeButtonEvent(user, 1, False, 0);
    XTestFakeButtonEvent(user, 1, True, 0);
    XTestFakeButtonEvent(user, 1, False, 0);
    XTestFakeButtonEvent(user, 4, True, 0);
    XTestFakeButtonEvent(user, 4, False, 0);
    // The whole burst leaves in one flush. The fixture's button helper flushes after every event,
    // which would let time pass between the two clicks.
    XFlush(user);
    waitForLine(window, "wheel 0 false 50 30 150 130 -120 false false");
    // The two presses differ in the number before the final flag: 0 for the first, 1 for the one
    // that makes the double click.
    EXPECT_EQ(linesStartingWith(logOf(window), {"pressed", "released", "wheel"}),
              "pressed 1024 false 1 50 30 150 130 0 false\n"
              "released 0 false 1 50 30 150 130 1 false\n"
              "pressed 1024 false 1 50 30 150 130 1 false\n"
              "released 0 false 1 50 30 150 130 1 false\n"
              "wheel 0 false 50 30 150 130 -120 false false\n");
}

TEST_F(WindowsJvmTest, MaximiseIsReportedBeforeCreateReturnsAndRefusedForAFixedWidth)
{
    jobject maximised = newObject(TITLED);
    const jlong id = onEventThread.call<jlong>("createTitled", CREATE_TITLED, maximised, 10, 10, 300, 200, JNI_TRUE);
    // Read at once: the callback ran inside create.
    EXPECT_EQ(linesStartingWith(logOf(maximised), {"maximized"}), "maximized\n");
    EXPECT_TRUE(onEventThread.call<jboolean>("isZoomed", "(J)Z", id));
    onEventThread.call("show", "(JZ)V", id, JNI_FALSE);
    // Maximised fills the whole 1280 x 800 screen; the 300 x 200 given at creation is kept for the
    // return to state 0 below.
    waitForLine(maximised, "resized 1280 800");
    onEventThread.call("setWindowState", "(JI)V", id, 0);
    waitForLine(maximised, "resized 300 200");
    EXPECT_EQ(windowRect(id), (std::vector<jint>{10, 10, 300, 200}));
    // Full screen covers the monitor without a callback of its own; leaving
    // it restores the window.
    logOf(maximised, "takeLog");
    // State 3 is full screen, state 0 normal and state 1, used further down, maximised.
    onEventThread.call("setWindowState", "(JI)V", id, 3);
    waitForLine(maximised, "resized 1280 800");
    onEventThread.call("setWindowState", "(JI)V", id, 0);
    waitForLine(maximised, "resized 300 200");
    // The single line comes from leaving full screen; entering it added neither "maximized" nor
    // "fullscreen".
    EXPECT_EQ(linesStartingWith(logOf(maximised), {"maximized", "restored", "fullscreen"}), "restored\n");

    jobject fixed = newObject(TITLED);
    const jlong fixedId = onEventThread.call<jlong>("createTitled", CREATE_TITLED, fixed, 10, 10, 300, 200, JNI_FALSE);
    // Smallest and largest width are both 300, while the height may go from 100 to 800. The fixed
    // width alone must be enough to refuse maximising.
    onEventThread.call("setSizeHints", "(JIIII)V", fixedId, 300, 100, 300, 800);
    onEventThread.call("setWindowState", "(JI)V", fixedId, 1);
    EXPECT_FALSE(onEventThread.call<jboolean>("isZoomed", "(J)Z", fixedId));
    EXPECT_EQ(linesStartingWith(logOf(fixed), {"maximized"}), "");
}

TEST_F(WindowsJvmTest, OpenGlWindowsGetADoubleBufferedGlxVisual)
{
    jobject window = newObject(TITLED);
    const jlong id = onEventThread.call<jlong>(
        "createOpenGlWindowAndSwap", "(Lcom/quonta/window_system/Win32TitledWindowHandle;)J", window);
    ASSERT_NE(id, 0);
    XWindowAttributes attributes{};
    // The visual is a property of the window on the server, so this second connection can ask for
    // it and look up its GLX settings without the library's help.
    ASSERT_NE(XGetWindowAttributes(user, static_cast<Window>(id), &attributes), 0);
    XVisualInfo wanted{};
    wanted.visualid = XVisualIDFromVisual(attributes.visual);
    int count = 0;
    XVisualInfo* info = XGetVisualInfo(user, VisualIDMask, &wanted, &count);
    ASSERT_NE(info, nullptr);
    int doubleBuffered = 0, depthBits = 0;
    glXGetConfig(user, info, GLX_DOUBLEBUFFER, &doubleBuffered);
    glXGetConfig(user, info, GLX_DEPTH_SIZE, &depthBits);
    // Released only after both glXGetConfig calls, which still read it.
    XFree(info);
    EXPECT_EQ(doubleBuffered, 1);
    EXPECT_GE(depthBits, 24);
}

// Without a window manager the library moves the window itself when its
// caption area is dragged; the press is not a click of the content.
TEST_F(WindowsJvmTest, DraggingACaptionAreaMovesTheWindow)
{
    jobject window = newObject(TITLED);
    const jlong id = shownTitledWindow(window, 100, 100, 400, 300);
    // The caption strip covers the top 400 x 30 pixels. The pointer below goes to (110, 110) on
    // the screen, which is (10, 10) in the window and so within the strip.
    onEventThread.call("addCaptionArea", "(JIIIII)V", id, 1, 0, 0, 400, 30);
    movePointer(110, 110);
    waitForLine(window, "enter 0 false 10 10 110 110 false");
    button(1, true);
    // Two steps, so that the window has to follow a drag in progress and not just a single jump.
    movePointer(160, 140);
    movePointer(210, 160);
    button(1, false);
    // The pointer went from (110, 110) to (210, 160), by 100 and 50, so the window goes from (100,
    // 100) to (200, 150) and keeps its size.
    waitForLine(window, "moved 200 150");
    EXPECT_EQ(windowRect(id), (std::vector<jint>{200, 150, 400, 300}));
    EXPECT_EQ(linesStartingWith(logOf(window), {"pressed", "released"}), "");
}

// A 32-bit cursor file of 2 × 2 pixels with its hot spot at (1, 0); rows are
// stored bottom-up, then the (empty) AND mask.
std::vector<uint8_t> cursorFile()
{
    // The directory takes 6 bytes and its entry 16, so the image starts at 22. Its 64 bytes are 40
    // of header, 16 of pixels and 8 of mask.
    std::vector<uint8_t> bytes = {0, 0, 2, 0, 1, 0,                               // cursor directory, one entry
                                  2, 2, 0, 0, 1, 0, 0, 0, 64, 0, 0, 0, 22, 0, 0, 0}; // 2 × 2, hot (1, 0), 64 bytes at 22
    // The header's height is 4 for a picture 2 high, since the format counts the colour rows and
    // the mask rows together. Bytes not listed are zero.
    const uint8_t header[40] = {40, 0, 0, 0, 2, 0, 0, 0, 4, 0, 0, 0, 1, 0, 32, 0};
    bytes.insert(bytes.end(), header, header + 40);
    for (int i = 0; i < 4; ++i) {
        // Stored as blue, green, red, alpha. All four pixels are equal, so the row order cannot
        // affect the result.
        bytes.insert(bytes.end(), {0, 0, 0xFF, 0xFF}); // opaque red
    }
    bytes.insert(bytes.end(), 8, 0); // mask rows of 4 bytes
    return bytes;
}

TEST_F(WindowsJvmTest, RegisteredCursorsAreShownByNumberAndABadFileHidesTheCursor)
{
    base::core::test::TempDir dir;
    const std::string good = dir.path() + "/good.cur";
    const std::string bad = dir.path() + "/bad.cur";
    const std::vector<uint8_t> bytes = cursorFile();
    // The temporary stream closes at the end of the statement, so the file is complete before it
    // is registered.
    std::ofstream(good, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    std::ofstream(bad, std::ios::binary) << "not a cursor";

    jobject window = newObject(TITLED);
    shownTitledWindow(window, 0, 0, 200, 200);
    // The server shows a window's cursor only while the pointer is inside it.
    movePointer(50, 50);
    waitForLine(window, "enter 0 false 50 50 50 50 false");
    // Numbers are handed out in the order of registration: the good file gets 3, the bad one 4.
    for (const std::string& path : {good, bad}) {
        onEventThread.call("registerCursor", "(Ljava/lang/String;)V", jniEnv()->NewStringUTF(path.c_str()));
    }
    auto shownCursor = [this](jint number) {
        onEventThread.call("setCursor", "(I)V", number);
        XSync(user, False);
        XFixesCursorImage* image = XFixesGetCursorImage(user);
        // XFixes stores each pixel in an unsigned long, which can be 64 bits wide, hence the mask
        // on the pixel value.
        const std::string shape = std::to_string(image->width) + "x" + std::to_string(image->height) + " hot "
            + std::to_string(image->xhot) + "," + std::to_string(image->yhot) + " pixel "
            + std::to_string(image->pixels[0] & 0xFFFFFFFF);
        XFree(image);
        return shape;
    };
    EXPECT_EQ(shownCursor(3), "2x2 hot 1,0 pixel " + std::to_string(0xFFFF0000u));
    // The file that did not load took number 4: nothing is shown.
    EXPECT_EQ(shownCursor(4).rfind("1x1 ", 0), 0u);
}

} // namespace
} // namespace host::windowsystem::test
