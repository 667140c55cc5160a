// Where editor windows go on the work area.

#include <gtest/gtest.h>

#include "plugin/window/WindowPlacement.h"
#include "plugin/window/X11PluginWindow.h"

#include <X11/keysym.h>

namespace plugin::window {
namespace {

WindowRect rect(int left, int top, int width, int height)
{
    return WindowRect{left, top, left + width, top + height};
}

TEST(WindowPlacement, ANewWindowSitsOnItsOwner)
{
    int x = 0;
    int y = 0;
    ownerRelativePosition(rect(100, 100, 1000, 800), 600, 400, x, y);
    EXPECT_EQ(x, 420);
    EXPECT_EQ(y, 260);
    // Larger than its owner: at the owner's corner.
    ownerRelativePosition(rect(100, 100, 300, 200), 600, 400, x, y);
    EXPECT_EQ(x, 100);
    EXPECT_EQ(y, 100);
}

TEST(WindowPlacement, FittingAndSnapping)
{
    const WindowRect area = rect(0, 0, 1920, 1080);
    struct Case {
        WindowRect in;
        WindowRect fitted;
        WindowRect snapped;
    };
    const Case cases[] = {
        {rect(420, 260, 600, 400), rect(420, 260, 600, 400), rect(420, 260, 600, 400)},
        // 50 px out on the right: snapped back; 150 px out: left where it is.
        {rect(1370, 260, 600, 400), rect(1320, 260, 600, 400), rect(1320, 260, 600, 400)},
        {rect(1470, 260, 600, 400), rect(1320, 260, 600, 400), rect(1470, 260, 600, 400)},
        // Out by 50 on the left, by 220 at the bottom: only the left is snapped.
        {rect(-50, 900, 600, 400), rect(0, 680, 600, 400), rect(0, 900, 600, 400)},
        // 30 px still visible: pulled fully inside.
        {rect(1890, 260, 600, 400), rect(1320, 260, 600, 400), rect(1320, 260, 600, 400)},
        {rect(-570, 260, 600, 400), rect(0, 260, 600, 400), rect(0, 260, 600, 400)},
        // Larger than the work area: fitted to its left and top edges; a drag leaves it.
        {rect(300, 200, 2500, 1500), rect(0, 0, 2500, 1500), rect(300, 200, 2500, 1500)},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(fitRectIntoWorkArea(c.in, area), c.fitted) << c.in.left << "," << c.in.top;
        EXPECT_EQ(snapRectIntoWorkArea(c.in, area), c.snapped) << c.in.left << "," << c.in.top;
    }
    // A work area that does not start at the origin.
    EXPECT_EQ(fitRectIntoWorkArea(rect(0, 0, 100, 100), rect(50, 30, 1000, 700)), rect(50, 30, 100, 100));
}

TEST(WindowPlacement, KeysymsBecomeVirtualKeys)
{
    EXPECT_EQ(virtualKeyOfKeysym(XK_a), 'A');
    EXPECT_EQ(virtualKeyOfKeysym(XK_Q), 'Q');
    EXPECT_EQ(virtualKeyOfKeysym(XK_7), '7');
    EXPECT_EQ(virtualKeyOfKeysym(XK_F2), 113);
    EXPECT_EQ(virtualKeyOfKeysym(XK_Prior), 33);
    EXPECT_EQ(virtualKeyOfKeysym(XK_KP_3), 99);
    EXPECT_EQ(virtualKeyOfKeysym(XK_Left), 37);
    EXPECT_EQ(virtualKeyOfKeysym(XK_dead_acute), 0);
}

} // namespace
} // namespace plugin::window

#include "HostCoreTestSupport.h"
#include "support/FreshProgram.h"

namespace plugintest {
namespace {

// Without a display an editor gets no window, and the host says so once:
// once in the process, so in a program of its own.
TEST(X11PluginWindowTest, WithoutADisplayThereIsNoWindowAndOneLine)
{
    base::core::test::inAFreshProgram([] {
        ::unsetenv("DISPLAY");
        HostFixture f;
        f.host->setWindowFactory(plugin::window::x11WindowFactory());
        plugin::fake::FakePluginInstance* instance = f.create(1, "editor");
        ASSERT_NE(instance, nullptr);
        testing::internal::CaptureStderr();
        plugin::OpenGUIPlacement placement;
        instance->openGUI(placement);
        instance->openGUI(placement);
        const std::string err = testing::internal::GetCapturedStderr();
        EXPECT_EQ(instance->getEditorWindow(), nullptr);
        const std::string line = "PluginHost: No X display: plug-in editors cannot be shown";
        const auto first = err.find(line);
        EXPECT_NE(first, std::string::npos) << err;
        EXPECT_EQ(err.find(line, first + 1), std::string::npos) << err;
    });
}

} // namespace
} // namespace plugintest
