/*
 * Runs the event loop against a private Xvfb server to check the reported screen and the order and
 * thread of posted work. The fixture opens the loop before each test body; the last test uses no
 * fixture, because it needs a loop whose opening fails.
 */
#include "host/windowsystem/X11EventLoop.h"

#include "support/XvfbDisplay.h"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

namespace host::windowsystem {
namespace {

class X11EventLoopTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (xvfb.name().empty()) {
            GTEST_SKIP() << "Xvfb did not start";
        }
        ASSERT_TRUE(loop.open(xvfb.name().c_str()));
    }

    // Declared before the loop so that it is destroyed after it: the server outlives the
    // connection.
    base::core::test::XvfbDisplay xvfb{"1280x800x24"};
    X11EventLoop loop;
};

TEST_F(X11EventLoopTest, ReportsTheServersScreen)
{
    const std::vector<Screen> screens = loop.screens();
    ASSERT_EQ(screens.size(), 1u);
    EXPECT_TRUE(screens[0].primary);
    EXPECT_EQ(screens[0].x, 0);
    EXPECT_EQ(screens[0].y, 0);
    EXPECT_EQ(screens[0].width, 1280);
    EXPECT_EQ(screens[0].height, 800);
    EXPECT_EQ(screens[0].effectiveDpi, 96);
    EXPECT_EQ(screens[0].scale, 1.0);
}

// Work posted from other threads runs on the event thread in post order, and
// stop() ends the loop after the work at hand.
TEST_F(X11EventLoopTest, RunsPostedWorkInPostOrderOnTheEventThread)
{
    // These have no lock: the loop's thread alone writes them, and the test reads them only after
    // joining it.
    std::vector<int> ran;
    std::thread::id eventThread;
    std::thread runner([&] {
        eventThread = std::this_thread::get_id();
        loop.run([](_XEvent&) {});
    });
    std::vector<std::thread::id> workThreads;
    std::thread poster([&] {
        for (int i = 0; i < 100; ++i) {
            loop.post([&, i] {
                ran.push_back(i);
                workThreads.push_back(std::this_thread::get_id());
            });
        }
        // Stopping is itself posted, behind the hundred items, so it cannot overtake them. Posting
        // may begin before run() is entered.
        loop.post([&] { loop.stop(); });
    });
    poster.join();
    runner.join();
    ASSERT_EQ(ran.size(), 100u);
    for (int i = 0; i < 100; ++i) {
        EXPECT_EQ(ran[i], i);
        EXPECT_EQ(workThreads[i], eventThread);
    }
}

TEST(X11EventLoopWithoutServerTest, OpeningFailsAndPostingIsRefused)
{
    X11EventLoop loop;
    EXPECT_FALSE(loop.open(":999999"));
    // Without an open display, post() must report failure, so a caller knows the work will not
    // run.
    EXPECT_FALSE(loop.post([] {}));
}

} // namespace
} // namespace host::windowsystem
