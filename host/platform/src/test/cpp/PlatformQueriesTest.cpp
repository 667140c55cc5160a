/*
 * Exercises the platform queries against the running system: the kernel's view of memory, I/O
 * classes and processor flags, a scripted desktop handler, and X servers started for the tests.
 * Effects in other processes arrive late, so these tests poll with a time limit or block on an
 * event. Tests that change PATH or DISPLAY put back or remove the variable afterwards, because the
 * environment is shared by the whole process. The crash hooks run as death tests in child
 * processes.
 */
#include "host/platform/PlatformQueries.h"

#include <gtest/gtest.h>
#include <jni.h>

#include <X11/Xatom.h>
#include <X11/Xlib.h>

#include <chrono>
#include <cmath>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <limits>
#include <sys/syscall.h>
#include <thread>
#include <unistd.h>

#include "base/core/String.h"
#include "launcher/Splash.h"
#include "support/FatalStop.h"
#include "support/TempDir.h"
#include "support/XvfbDisplay.h"

extern "C" {
// Declared by hand so that the tests can call these JNI entry points as plain functions, without a
// Java VM.
JNIEXPORT jstring JNICALL Java_com_quonta_host_platform_Platform_getNativeComputerName(JNIEnv*, jclass);
JNIEXPORT void JNICALL Java_com_quonta_host_platform_Platform_simulateCrashInNativeCode(JNIEnv*, jclass);
}

#if defined(__has_feature)
#if __has_feature(address_sanitizer)
// The check for address_sanitizer is nested because a compiler without __has_feature could not
// parse it in the same condition. The crash test at the end uses the result.
#define QUONTA_HAS_ADDRESS_SANITIZER 1
#endif
#endif
#ifndef QUONTA_HAS_ADDRESS_SANITIZER
#define QUONTA_HAS_ADDRESS_SANITIZER 0
#endif

namespace {

using namespace host::platform;

TEST(ProcessMemoryUsage, AddsAnonymousResidentAndSwappedMemory)
{
    struct Row {
        const char* status;
        int64_t bytes;
    };
    // The rows cover both entries together, each one alone, and text without a final newline.
    // Names that merely contain the key must not match, and a value that is no number or too large
    // counts as 0.
    const Row rows[] = {
        {"Name:\tjava\nRssAnon:\t    1200 kB\nRssFile:\t  99 kB\nVmSwap:\t      30 kB\n", (1200 + 30) * 1024},
        {"RssAnon:\t5 kB", 5 * 1024},
        {"VmSwap:\t7 kB\n", 7 * 1024},
        {"", 0},
        {"XRssAnon:\t5 kB\nRssAnonX:\t6 kB\n", 0},
        {"RssAnon:\tlots kB\n", 0},
        {"RssAnon:\t99999999999999999999999999 kB\n", 0},
    };
    for (const Row& row : rows) {
        EXPECT_EQ(processMemoryUsageFromStatus(row.status), row.bytes) << row.status;
    }
    // This process has private memory of its own.
    EXPECT_GT(processMemoryUsage(), 0);
}

TEST(ProcessMemoryUsage, GrowsWithTouchedPrivateMemory)
{
    const int64_t before = processMemoryUsage();
    // 64 << 20 is 67108864 bytes, enough to stand out from the process's other memory.
    constexpr size_t size = 64 << 20;
    // Volatile keeps the compiler from dropping the writes, which nothing reads back.
    auto* block = static_cast<volatile char*>(std::malloc(size));
    ASSERT_NE(block, nullptr);
    // Untouched memory is not resident. One write in every 4096 bytes makes the pages count.
    for (size_t i = 0; i < size; i += 4096) {
        block[i] = 1;
    }
    // Only half the size is demanded, which leaves room for other memory being released or not
    // counted in the meantime.
    EXPECT_GE(processMemoryUsage() - before, int64_t(size / 2));
    std::free(const_cast<char*>(block));
}

TEST(BackgroundIo, PutsOnlyTheCallingThreadInTheIdleClass)
{
    // The system call returns class and priority data in one number; shifting by 13 leaves the
    // class. The 1 says that the id names a single thread.
    auto ioClassOf = [](pid_t thread) { return int(::syscall(SYS_ioprio_get, 1, thread) >> 13); };
    const pid_t mainThread = ::gettid();
    const int mainClass = ioClassOf(mainThread);
    // Starts at a value that is no class. A failed ASSERT_TRUE in the thread only leaves the
    // lambda, and the -1 then fails the check after join() as well.
    int workerClass = -1;
    std::thread([&] {
        ASSERT_TRUE(setCurrentThreadBackgroundIo());
        workerClass = ioClassOf(::gettid());
    }).join();
    EXPECT_EQ(workerClass, 3);
    // Compared with the class read beforehand, not with a fixed one, since the main thread may
    // have inherited any class.
    EXPECT_EQ(ioClassOf(mainThread), mainClass);
}

TEST(WaitMilliseconds, CutsTowardZeroAndSaturates)
{
    // 0.0019 s shows cutting instead of rounding: 1.9 ms gives 1, not 2. The huge, infinite and
    // NaN rows cover the values that must not reach the integer cast.
    const struct {
        double seconds;
        int32_t millis;
    } rows[] = {
        {0.0005, 0},
        {0.0019, 1},
        {1.5, 1500},
        {-1.0, 0},
        {std::nan(""), 0},
        {1e12, std::numeric_limits<int32_t>::max()},
        {std::numeric_limits<double>::infinity(), std::numeric_limits<int32_t>::max()},
        {-std::numeric_limits<double>::infinity(), 0},
    };
    for (const auto& row : rows) {
        EXPECT_EQ(waitMillisecondsFor(row.seconds), row.millis) << row.seconds;
    }
}

TEST(ProcessorFacts, Avx2AnswerMatchesTheProcessorFlags)
{
    std::ifstream cpuinfo("/proc/cpuinfo");
    std::string line;
    bool listed = false;
    while (std::getline(cpuinfo, line)) {
        if (line.rfind("flags", 0) == 0) {
            // The added space lets the flag match at the end of the line too, and the spaces on
            // both sides keep it from matching as part of a longer name. The first processor's
            // line is enough.
            listed = (line + " ").find(" avx2 ") != std::string::npos;
            break;
        }
    }
    EXPECT_EQ(processorHasAvx2(), listed);
}

// The desktop handler, a script on a PATH of the test's own that records its
// working directory and arguments.
class OpenWithDesktop : public testing::Test {
protected:
    void SetUp() override
    {
        record = dir.file("record");
        const std::string script = dir.file("xdg-open");
        // The script writes the working directory, the number of arguments and each argument to a
        // ".part" file, then renames it. The record thus appears complete, and awaitRecord()
        // cannot read half of it.
        std::ofstream(script) << "#!/bin/sh\n{ pwd; printf '%s\\n' \"$#\" \"$@\"; } > '" << record << ".part'\n"
                              << "mv '" << record << ".part' '" << record << "'\n";
        ::chmod(script.c_str(), 0700);
        const char* path = std::getenv("PATH");
        savedPath = path != nullptr ? path : "";
        ::setenv("PATH", (dir.path() + ":" + savedPath).c_str(), 1);
    }
    void TearDown() override { ::setenv("PATH", savedPath.c_str(), 1); }

    // What the handler recorded; empty when it never ran.
    std::string awaitRecord() const
    {
        for (int i = 0; i < 3000; ++i) {
            std::ifstream in(record);
            if (in) {
                std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
                std::remove(record.c_str());
                return text;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return {};
    }

    base::core::test::TempDir dir;
    std::string record;
    std::string savedPath;
};

TEST_F(OpenWithDesktop, HandsTheFileOverAsOneArgument)
{
    // The name holds spaces, a semicolon and shell substitutions. The handler must still count one
    // argument and see the text unchanged, which shows that no shell interpreted it.
    const std::string file = "/tmp/a file; $(touch pwned) `x`.pdf";
    EXPECT_FALSE(openWithDesktopFailed(std::nullopt, file, std::nullopt));
    // Without a directory the handler runs in the test's own working directory, the first line of
    // the record.
    EXPECT_EQ(awaitRecord(), std::filesystem::current_path().string() + std::string("\n1\n") + file + "\n");

    EXPECT_FALSE(openWithDesktopFailed(std::string("explore"), std::string("/srv"), dir.path()));
    EXPECT_EQ(awaitRecord(), dir.path() + "\n1\n/srv\n");
    EXPECT_FALSE(openWithDesktopFailed(std::string("open"), std::string("x"), std::nullopt));
    EXPECT_EQ(awaitRecord(), std::filesystem::current_path().string() + std::string("\n1\nx\n"));
}

TEST_F(OpenWithDesktop, OtherOperationsAndMissingFilesFail)
{
    EXPECT_TRUE(openWithDesktopFailed(std::string("print"), std::string("/tmp/x"), std::nullopt));
    EXPECT_TRUE(openWithDesktopFailed(std::string("runas"), std::string("/tmp/x"), std::nullopt));
    EXPECT_TRUE(openWithDesktopFailed(std::string("open"), std::nullopt, std::nullopt));
    EXPECT_TRUE(openWithDesktopFailed(std::string("open"), std::string(), std::nullopt));
    // The change of directory fails in the child before the handler starts, and posix_spawnp
    // reports that as an error of its own.
    EXPECT_TRUE(openWithDesktopFailed(std::nullopt, std::string("x"), dir.file("no-such-directory")));
    ::setenv("PATH", dir.file("nothing-here").c_str(), 1);
    // PATH now names only a directory that does not exist, so no xdg-open can be found. TearDown()
    // restores the variable.
    EXPECT_TRUE(openWithDesktopFailed(std::nullopt, std::string("x"), std::nullopt));
}

// Looks for a window named "Splash" among the direct children of the root window. The list and
// each name are allocated by Xlib and must be freed here.
bool splashShown(Display* display)
{
    Window root = DefaultRootWindow(display), parent;
    Window* children = nullptr;
    unsigned count = 0;
    bool found = false;
    if (XQueryTree(display, root, &root, &parent, &children, &count)) {
        for (unsigned i = 0; i < count && !found; ++i) {
            char* name = nullptr;
            if (XFetchName(display, children[i], &name) && name != nullptr) {
                found = std::string(name) == "Splash";
                XFree(name);
            }
        }
        XFree(children);
    }
    return found;
}

TEST(WindowClose, ClosesTheLaunchersSplash)
{
    base::core::test::XvfbDisplay server;
    if (server.name().empty()) {
        GTEST_SKIP() << "Xvfb could not start";
    }
    server.makeCurrent();
    Display* display = XOpenDisplay(server.name().c_str());
    ASSERT_NE(display, nullptr);
    const uint64_t owner = launcher::startSplash(base::core::String("/nonexistent/splash.png"), 96, 192);
    ASSERT_NE(owner, 0u);
    // Polls for the wanted state, up to 1000 times with 10 ms between tries, because the splash
    // appears and disappears independently of this thread.
    auto eventually = [&](bool shown) {
        for (int i = 0; i < 1000; ++i) {
            if (splashShown(display) == shown) {
                return true;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return false;
    };
    // The splash must be seen first; otherwise its absence after the request would prove nothing.
    ASSERT_TRUE(eventually(true));
    // No display is named, so the connection goes to the one in DISPLAY.
    requestWindowClose(owner);
    EXPECT_TRUE(eventually(false)) << "the splash closed on the user interface's request";
    launcher::closeSplash();
    XCloseDisplay(display);
    ::unsetenv("DISPLAY");
}

// The request itself, as a window that takes part in WM_DELETE_WINDOW receives
// it, and requests for windows that are gone or cannot exist.
TEST(WindowClose, SendsTheDeleteRequestAndAbsorbsErrors)
{
    base::core::test::XvfbDisplay server;
    if (server.name().empty()) {
        GTEST_SKIP() << "Xvfb could not start";
    }
    Display* display = XOpenDisplay(server.name().c_str());
    ASSERT_NE(display, nullptr);
    const Atom protocols = XInternAtom(display, "WM_PROTOCOLS", False);
    Atom deleteWindow = XInternAtom(display, "WM_DELETE_WINDOW", False);
    const Window owner = XCreateSimpleWindow(display, DefaultRootWindow(display), 0, 0, 1, 1, 0, 0, 0);
    XSetWMProtocols(display, owner, &deleteWindow, 1);
    // Waits until the server has created the window. The request below comes over another
    // connection, which could otherwise overtake it.
    XSync(display, False);

    requestWindowClose(owner, server.name().c_str());
    XEvent event;
    // Blocks until the message arrives. The window selected no events, and the message still comes
    // because an event sent with an empty mask goes to the client that created the window.
    XNextEvent(display, &event);
    ASSERT_EQ(event.type, ClientMessage);
    EXPECT_EQ(event.xclient.window, owner);
    EXPECT_EQ(event.xclient.message_type, protocols);
    EXPECT_EQ(event.xclient.format, 32);
    EXPECT_EQ(Atom(event.xclient.data.l[0]), deleteWindow);

    // Windows that are gone, never were, or cannot exist: nothing happens, and
    // the errors stay inside the call's own connection.
    XDestroyWindow(display, owner);
    // The server must have destroyed the window before the next request, so that this request
    // really meets a window that is gone.
    XSync(display, False);
    requestWindowClose(owner, server.name().c_str());
    requestWindowClose(0, server.name().c_str());
    // Has more than 32 bits and is turned away before a connection is opened, like the 0 above.
    requestWindowClose(0x7FFFFFFFFFFFull, server.name().c_str());
    // Names a display that no server is expected to answer, so the call takes the path where
    // connecting fails.
    requestWindowClose(owner, ":99999");
    XCloseDisplay(display);
}

TEST(CrashHooks, ComputerNameStopsTheProcess)
{
    // This style runs the test anew in a fresh child process instead of continuing from a fork,
    // which matters because earlier tests start threads.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    QUONTA_EXPECT_FATAL_STOP(Java_com_quonta_host_platform_Platform_getNativeComputerName(nullptr, nullptr),
                             "Illegal state: Should not be called");
}

TEST(CrashHooks, SimulatedCrashFaults)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
#if defined(__SANITIZE_ADDRESS__) || QUONTA_HAS_ADDRESS_SANITIZER || defined(__SANITIZE_THREAD__)
    // AddressSanitizer and ThreadSanitizer report the fault and exit in place of the signal.
    EXPECT_DEATH(Java_com_quonta_host_platform_Platform_simulateCrashInNativeCode(nullptr, nullptr), "SEGV");
#else
    // Without a sanitizer the process has to die from the signal itself; a normal exit, whatever
    // its code, would fail the test.
    EXPECT_EXIT(Java_com_quonta_host_platform_Platform_simulateCrashInNativeCode(nullptr, nullptr),
                testing::KilledBySignal(SIGSEGV), "");
#endif
}

} // namespace
