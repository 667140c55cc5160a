#include "WindowSystemJvm.h"

#include <X11/Xatom.h>

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

namespace host::windowsystem::test {
namespace {

constexpr const char* TITLED = "com/quonta/window_system/Win32TitledWindowHandle";

// xclip as the other X program: started with its arguments (no shell), fed
// `input` on standard input, its output collected; stopped and reaped by the
// end of the test.
class Xclip {
public:
    Xclip(std::vector<std::string> arguments, const std::string& input)
    {
        int in[2], out[2];
        if (::pipe(in) != 0 || ::pipe(out) != 0) {
            return;
        }
        pid = ::fork();
        if (pid == 0) {
            ::dup2(in[0], 0);
            ::dup2(out[1], 1);
            const int quiet = ::open("/dev/null", O_WRONLY);
            ::dup2(quiet, 2);
            ::close(in[1]);
            ::close(out[0]);
            std::vector<char*> argv;
            argv.push_back(const_cast<char*>("xclip"));
            for (std::string& a : arguments) {
                argv.push_back(a.data());
            }
            argv.push_back(nullptr);
            ::execvp("xclip", argv.data());
            ::_exit(127);
        }
        ::close(in[0]);
        ::close(out[1]);
        output = out[0];
        if (!input.empty()) {
            (void)!::write(in[1], input.data(), input.size());
        }
        ::close(in[1]);
    }
    ~Xclip()
    {
        if (pid > 0) {
            ::kill(pid, SIGTERM);
            wait();
        }
        if (output >= 0) {
            ::close(output);
        }
    }
    // Everything it printed, once it has ended.
    std::string finish()
    {
        std::string text;
        char buffer[256];
        ssize_t n;
        while ((n = ::read(output, buffer, sizeof buffer)) > 0 || (n < 0 && errno == EINTR)) {
            if (n > 0) {
                text.append(buffer, static_cast<std::size_t>(n));
            }
        }
        wait();
        return text;
    }

private:
    void wait()
    {
        while (pid > 0 && ::waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
        }
        pid = 0;
    }
    pid_t pid = 0;
    int output = -1;
};

class ClipboardJvmTest : public WindowSystemJvmTest {
protected:
    void SetUp() override
    {
        WindowSystemJvmTest::SetUp();
        if (!startDisplay()) {
            GTEST_SKIP() << "Xvfb did not start";
        }
        logOf(display, "takeLog"); // the screens
    }
    // Waits until the clipboard has an owner, or none.
    bool waitForOwner(bool some)
    {
        const Atom clipboard = XInternAtom(user, "CLIPBOARD", False);
        for (int i = 0; i < 3000; ++i) {
            if ((XGetSelectionOwner(user, clipboard) != None) == some) {
                return true;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return false;
    }
    // Takes the focus away from the window and gives it back: it becomes active.
    void reactivate(jobject window, jlong id)
    {
        XSetInputFocus(user, PointerRoot, RevertToPointerRoot, CurrentTime);
        XFlush(user);
        waitForLine(window, "deactivated");
        logOf(window, "takeLog");
        XSetInputFocus(user, static_cast<Window>(id), RevertToPointerRoot, CurrentTime);
        XFlush(user);
        waitForLine(window, "activated");
        // The clipboard is read after the callback, within the same event:
        // work posted now runs once that event is done.
        onEventThread.call("sync", "()V");
    }
};

TEST_F(ClipboardJvmTest, TextWrittenByUsIsReadByAnotherProgram)
{
    jobject window = newObject(TITLED);
    const jlong id = shownTitledWindow(window, 0, 0, 100, 100);
    EXPECT_TRUE(onEventThread.call<jboolean>("copyText", "(JLjava/lang/String;)Z", id,
                                             base::core::test::javaString(u"gr\u00FC\u00DFe \u266B")));
    EXPECT_EQ(Xclip({"-selection", "clipboard", "-o", "-t", "UTF8_STRING"}, "").finish(), "gr\u00FC\u00DFe \u266B");
    const std::string targets = Xclip({"-selection", "clipboard", "-o", "-t", "TARGETS"}, "").finish();
    EXPECT_NE(targets.find("internalClipboardFormat"), std::string::npos) << targets;
    // Our own clipboard, marked internal, is not reported back on activation.
    reactivate(window, id);
    EXPECT_EQ(logOf(display, "takeLog"), "");
}

TEST_F(ClipboardJvmTest, AnotherProgramsTextAndFilesAreReportedOnActivation)
{
    jobject window = newObject(TITLED);
    const jlong id = shownTitledWindow(window, 0, 0, 100, 100);
    {
        Xclip text({"-selection", "clipboard", "-i", "-quiet"}, "from xclip \u00E9");
        ASSERT_TRUE(waitForOwner(true));
        reactivate(window, id);
        EXPECT_EQ(logOf(display, "takeLog"), "clipboardText from xclip \u00E9\n");
        // Read once per change.
        reactivate(window, id);
        EXPECT_EQ(logOf(display, "takeLog"), "");
    }
    ASSERT_TRUE(waitForOwner(false));
    // Lines that are not local files are skipped.
    Xclip files({"-selection", "clipboard", "-i", "-quiet", "-t", "text/uri-list"},
                "file:///tmp/a%20b.wav\r\n# a comment\r\nhttp://example.org/x\r\nfile:///tmp/bad%2\r\n"
                "file://localhost/tmp/c\r\n");
    ASSERT_TRUE(waitForOwner(true));
    reactivate(window, id);
    EXPECT_EQ(logOf(display, "takeLog"), "clipboardFiles /tmp/a b.wav|/tmp/c\n");
}

} // namespace
} // namespace host::windowsystem::test
