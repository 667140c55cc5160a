// Editor operations against a headless window: opening, placement, moves and
// sizes reported to the engine, and the keyboard filter of editor windows.

#include <gtest/gtest.h>

#include "HostCoreTestSupport.h"

using namespace plugin;
using namespace plugintest;

namespace {

// Records what the instance does to its window.
struct HeadlessWindow : PluginWindow {
    std::int64_t handle;
    std::int32_t width, height, x, y;
    // Belongs to the test fixture; the window only appends to it, so one log spans several
    // openings.
    std::vector<std::string>* log;
    HeadlessWindow(std::int64_t handle, std::int32_t w, std::int32_t h, std::int32_t x, std::int32_t y,
                   std::vector<std::string>* log)
        : handle(handle), width(w), height(h), x(x), y(y), log(log)
    {
    }
    std::int64_t getNativeHandle() const override { return handle; }
    double getScaleFactor() const override { return 1.0; }
    bool isReady() const override { return true; }
    void storeSize(std::int32_t, std::int32_t) override {}
    // Only records the numbers and reports nothing back, so a size or move notification in these
    // tests comes from the test's own notify calls.
    void setContentSize(std::int32_t w, std::int32_t h) override { width = w, height = h; }
    void setPosition(std::int32_t px, std::int32_t py) override { x = px, y = py; }
    void setTitle(const base::core::String& title) override { log->push_back("title:" + text(title)); }
    void show() override { log->push_back("show"); }
    void hide() override { log->push_back("hide"); }
    void postKey(const PluginKeyMessage& m) override
    {
        log->push_back(std::string(m.down ? "down:" : "up:") + std::to_string(m.scanCode));
    }
};

// Gives each test a host whose editor windows are HeadlessWindow objects, with one fake instance
// under id 1. The shared log shows what was done to the window, and the handler's lines show what
// was reported to the engine.
struct EditorTest : ::testing::Test {
    HostFixture f;
    std::vector<std::string> log;
    // Not owned: the factory hands the window itself to its caller. After a close this must not be
    // read until the next open has set it again.
    HeadlessWindow* window = nullptr;
    fake::FakePluginInstance* instance = nullptr;

    void SetUp() override
    {
        f.host->setWindowFactory([this](PluginHost&, PluginInstance&, std::int64_t, std::int32_t w, std::int32_t h,
                                        std::int32_t x, std::int32_t y) {
            // 77 is the native handle every window here gets; the keyboard test uses it to address
            // its messages to the editor.
            auto made = std::make_unique<HeadlessWindow>(77, w, h, x, y, &log);
            window = made.get();
            return std::unique_ptr<PluginWindow>(std::move(made));
        });
        instance = f.create(1, "editor");
        // Drops what creating the instance reported, so that a test sees only lines it caused
        // itself.
        f.handler->lines.clear();
    }

    void open(OpenGUIPlacement placement)
    {
        base::core::SmartPtr<OpenGUIRequest> request(new OpenGUIRequest(f.handler.get(), 1, placement));
        f.run(*request);
    }
};

TEST_F(EditorTest, OpensCentredOnTheDisplayWithoutAPosition)
{
    OpenGUIPlacement p;
    p.windowTitle = "Fake Gain";
    p.displayX = 100;
    p.displayY = 50;
    p.displayWidth = 1920;
    p.displayHeight = 1080;
    open(p);
    ASSERT_NE(window, nullptr);
    EXPECT_EQ(window->width, 640);
    // The display's offset counts too: x is 100 + 640 = 740 and y is 50 + 300 = 350 for a 640 by
    // 480 editor.
    EXPECT_EQ(window->x, 100 + (1920 - 640) / 2);
    EXPECT_EQ(window->y, 50 + (1080 - 480) / 2);
    EXPECT_EQ(log, (std::vector<std::string>{"title:Fake Gain", "show"}));
    open(p); // already open: nothing
    EXPECT_EQ(log.size(), 2u);

    // A known position and size: the plug-in takes the size, the window stays put.
    base::core::SmartPtr<CloseGUIRequest> close(new CloseGUIRequest(f.handler.get(), 1));
    f.run(*close);
    EXPECT_EQ(instance->getEditorWindow(), nullptr);
    p.positionKnown = true;
    p.x = 5;
    p.y = 6;
    p.sizeKnown = true;
    p.width = 800;
    p.height = 600;
    open(p);
    EXPECT_EQ(window->x, 5);
    EXPECT_EQ(window->width, 800);
}

TEST_F(EditorTest, WindowSizesOutsideTenTo16000AreIgnored)
{
    open(OpenGUIPlacement());
    {
        // The accepted notifications are gathered while the scope lives and come out as one batch,
        // so the lines are compared only after it has closed.
        PluginHost::EventScope event(*f.host);
        // The first two calls each break one limit with one side, 9 below 10 and 16001 above
        // 16000. The third sits on both limits and must pass.
        instance->notifyWindowSized(9, 500);
        instance->notifyWindowSized(500, 16001);
        instance->notifyWindowSized(10, 16000);
        instance->notifyWindowMoved(30, 40);
    }
    EXPECT_EQ(f.handler->lines, std::vector<std::string>{"batch:PluginWindowSizedNotification(10, 16000, true)\n"
                                                         "PluginWindowMovedNotification(30, 40)\n"});
    // Hidden: moves are not reported; showing a window that is not hidden does nothing.
    base::core::SmartPtr<HideGUIRequest> hide(new HideGUIRequest(f.handler.get(), 1));
    f.run(*hide);
    // The second request finds the window already hidden and must not reach it again, so the log
    // holds one "hide".
    f.run(*hide);
    EXPECT_EQ(std::count(log.begin(), log.end(), "hide"), 1);
    f.handler->lines.clear();
    {
        PluginHost::EventScope event(*f.host);
        instance->notifyWindowMoved(1, 2);
    }
    EXPECT_TRUE(f.handler->lines.empty());
}

TEST_F(EditorTest, TheKeyboardFilterForwardsNotesOnlyFromEditorWindows)
{
    open(OpenGUIPlacement());
    // The filter returns true when it has consumed a key. It also remembers earlier messages, so
    // the order of the calls below is part of the test.
    PluginKeyboardState keys;
    const std::int32_t letterA = 0x1E;
    const std::int32_t digit1 = 0x02;
    const std::int32_t space = 0x39;
    auto key = [](bool down, std::int32_t scan, std::int64_t window, bool repeat = false) {
        PluginKeyMessage m;
        m.down = down;
        m.scanCode = scan;
        m.window = window;
        m.autoRepeat = repeat;
        return m;
    };
    // Note input off: letters pass on, the space bar goes to the editor's window.
    EXPECT_FALSE(f.host->filterKeyboardMessage(key(true, letterA, 77), keys));
    EXPECT_TRUE(f.host->filterKeyboardMessage(key(true, space, 77), keys));
    EXPECT_TRUE(f.host->filterKeyboardMessage(key(true, space, 77), keys)); // the repeat is consumed
    EXPECT_TRUE(f.host->filterKeyboardMessage(key(false, space, 77), keys));
    // The up before this one ended the forwarded press, so a further up has no matching down and
    // passes on.
    EXPECT_FALSE(f.host->filterKeyboardMessage(key(false, space, 77), keys)); // its down was not forwarded
    f.host->setComputerKeyboardNoteInputEnabled(true);
    // Window 5 has no parent given here, so the key passes on although note input is enabled. The
    // same window counts as the editor's once 77 is named as its parent.
    EXPECT_TRUE(f.host->filterKeyboardMessage(key(true, letterA, 5, false), keys) == false); // not an editor
    PluginKeyMessage child = key(true, letterA, 5);
    child.parentWindow = 77;
    EXPECT_TRUE(f.host->filterKeyboardMessage(child, keys)); // a child of the editor's window
    // A digit is no note key, and with Shift held even a letter key is left alone.
    EXPECT_FALSE(f.host->filterKeyboardMessage(key(true, digit1, 77), keys));
    keys.leftShift = true;
    EXPECT_FALSE(f.host->filterKeyboardMessage(key(true, 0x1F, 77), keys));
    // 30 is 0x1E, the letter sent through the child window. As it is still the last entry, neither
    // the digit nor the shifted key was posted.
    EXPECT_EQ(log.back(), "down:30");
    // Caps Lock is reported once per change, through the editor's instance.
    keys.leftShift = false;
    keys.capsLock = true;
    // Both messages carry Caps Lock on, but only the first is a change, so the report is expected
    // once.
    f.host->filterKeyboardMessage(key(false, letterA, 77), keys);
    f.host->filterKeyboardMessage(key(true, 0x1F, 77), keys);
    EXPECT_EQ(f.handler->count("CapsLockStateChanged(true)"), 1u);
}

} // namespace
