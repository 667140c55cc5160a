#include "WindowSystemJvm.h"

namespace host::windowsystem::test {
namespace {

constexpr const char* TITLED = "com/quonta/window_system/Win32TitledWindowHandle";

class DragAndDropJvmTest : public WindowSystemJvmTest {
protected:
    void SetUp() override
    {
        WindowSystemJvmTest::SetUp();
        if (!startDisplay()) {
            GTEST_SKIP() << "Xvfb did not start";
        }
        logOf(display, "takeLog"); // the screens
    }
    // Presses the left button on the source window and starts a drag of text
    // from there, as Java does from a press; returns once the drag runs.
    void startDragFrom(jobject source, int x, int y)
    {
        movePointer(x, y);
        button(1, true);
        waitForLine(source, "pressed 1024 false 1 " + std::to_string(x) + " " + std::to_string(y) + " "
                                + std::to_string(x) + " " + std::to_string(y) + " 0 false");
        onEventThread.call("startDrag", "(JLjava/lang/String;Ljava/lang/String;)V", handle,
                           base::core::test::javaString(u"dragged"), static_cast<jobject>(nullptr));
        const Atom selection = XInternAtom(user, "XdndSelection", False);
        // The drag owns the selection while it runs.
        for (int i = 0; i < 3000 && XGetSelectionOwner(user, selection) == None; ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
    }
};

TEST_F(DragAndDropJvmTest, ADragBetweenOurWindowsAsksTheTargetAndReportsHowItEnded)
{
    jobject source = newObject(TITLED);
    shownTitledWindow(source, 0, 0, 200, 200);
    jobject target = newObject(TITLED);
    shownTitledWindow(target, 300, 0, 200, 200);
    JNIEnv* env = jniEnv();
    // The target answers "move"; the source allows only copy and link.
    env->SetIntField(target, env->GetFieldID(env->GetObjectClass(target), "dropAnswer", "I"), 3);

    startDragFrom(source, 100, 100);
    movePointer(350, 100);
    waitForLine(target, "dragOver 2");
    button(1, false);
    waitForLine(display, "finishedDrop 2");
    const Atom selection = XInternAtom(user, "XdndSelection", False);
    EXPECT_EQ(XGetSelectionOwner(user, selection), static_cast<Window>(None));
    const std::string log = linesStartingWith(logOf(target), {"dragEnter", "external", "drop", "dragExit"});
    // Our own drag offers no external data; the drop is taken as a copy.
    EXPECT_EQ(log, "dragEnter\ndrop 2\n");
    EXPECT_EQ(logOf(display, "takeLog"), "finishedDrop 2\n");

    // Let go where nobody takes it: action 0.
    startDragFrom(source, 100, 100);
    movePointer(250, 100);
    button(1, false);
    waitForLine(display, "finishedDrop 0");
}

} // namespace
} // namespace host::windowsystem::test
