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

// The test's own connection plays another program's drag: it owns the drag
// selection, answers the target's request for the text and reads the target's
// answers.
class ExternalSource {
public:
    explicit ExternalSource(::Display* d) : display(d)
    {
        window = XCreateSimpleWindow(d, DefaultRootWindow(d), 0, 0, 1, 1, 0, 0, 0);
        XSetSelectionOwner(d, atom("XdndSelection"), window, CurrentTime);
        XSync(d, False);
    }
    ~ExternalSource() { XDestroyWindow(display, window); }
    Atom atom(const char* name) { return XInternAtom(display, name, False); }
    void send(Window target, const char* type, long l1, long l2, long l3, long l4)
    {
        XEvent e{};
        e.xclient.type = ClientMessage;
        e.xclient.window = target;
        e.xclient.message_type = atom(type);
        e.xclient.format = 32;
        e.xclient.data.l[0] = static_cast<long>(window);
        e.xclient.data.l[1] = l1;
        e.xclient.data.l[2] = l2;
        e.xclient.data.l[3] = l3;
        e.xclient.data.l[4] = l4;
        XSendEvent(display, target, False, NoEventMask, &e);
        XFlush(display);
    }
    // Serves requests for the text until a client message of `type` comes;
    // returns it.
    XClientMessageEvent serveUntil(const char* type)
    {
        for (;;) {
            XEvent e;
            XNextEvent(display, &e);
            if (e.type == SelectionRequest) {
                const XSelectionRequestEvent& r = e.xselectionrequest;
                const std::string text = "external text";
                XChangeProperty(display, r.requestor, r.property, r.target, 8, PropModeReplace,
                                reinterpret_cast<const unsigned char*>(text.data()), static_cast<int>(text.size()));
                XEvent reply{};
                reply.xselection.type = SelectionNotify;
                reply.xselection.requestor = r.requestor;
                reply.xselection.selection = r.selection;
                reply.xselection.target = r.target;
                reply.xselection.property = r.property;
                reply.xselection.time = r.time;
                XSendEvent(display, r.requestor, False, NoEventMask, &reply);
                XFlush(display);
            } else if (e.type == ClientMessage && e.xclient.message_type == atom(type)) {
                return e.xclient;
            }
        }
    }

    ::Display* display;
    Window window = 0;
};

TEST_F(DragAndDropJvmTest, AnotherProgramsDragOffersItsTextAndGetsTheTargetsAnswers)
{
    jobject target = newObject(TITLED);
    const jlong id = shownTitledWindow(target, 100, 100, 200, 200);
    JNIEnv* env = jniEnv();
    env->SetIntField(target, env->GetFieldID(env->GetObjectClass(target), "dropAnswer", "I"), 3);
    ExternalSource source(user);
    const auto window = static_cast<Window>(id);
    source.send(window, "XdndEnter", 5L << 24, static_cast<long>(source.atom("UTF8_STRING")), 0, 0);
    // The source allows only move: Java is offered a move and answers it.
    source.send(window, "XdndPosition", 0, (150L << 16) | 160, CurrentTime,
                static_cast<long>(source.atom("XdndActionMove")));
    const XClientMessageEvent status = source.serveUntil("XdndStatus");
    EXPECT_EQ(status.data.l[0], static_cast<long>(window));
    EXPECT_EQ(status.data.l[1] & 1, 1);
    EXPECT_EQ(status.data.l[4], static_cast<long>(source.atom("XdndActionMove")));
    source.send(window, "XdndDrop", 0, CurrentTime, 0, 0);
    const XClientMessageEvent finished = source.serveUntil("XdndFinished");
    EXPECT_EQ(finished.data.l[1] & 1, 1);
    EXPECT_EQ(finished.data.l[2], static_cast<long>(source.atom("XdndActionMove")));
    EXPECT_EQ(linesStartingWith(logOf(target), {"dragEnter", "external", "dragOver", "drop", "dragExit"}),
              "externalText external text\ndragEnter\ndragOver 3\ndrop 3\n");
}

} // namespace
} // namespace host::windowsystem::test
