/*
 * Exercises the path of a failed assertion: the report is formatted and printed, the handler on
 * top of the stack decides, and the process goes on, throws or stops with a dump. Tests that let
 * the process live push their own handlers and capture stderr. Those that end it run the failure
 * in a child and match its exit status and output. The label, the handler stack and the enabled
 * switch are process-wide, so the fixture puts them back.
 */
#include <climits>
#include <csignal>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <sys/wait.h>
#include <unistd.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "base/core/Assertions.h"
#include "base/core/CrashDump.h"
#include "base/core/Exception.h"
#include "base/core/InteractiveAssertionHandler.h"
#include "base/core/String.h"
#include "base/core/System.h"
#include "support/FreshProgram.h"
#include "support/TempDir.h"

namespace base::core {
namespace {

using test::TempDir;

std::string utf8(const String& text)
{
    return text.toStdString();
}

// A file that cannot be opened reads as empty text, so the caller's matcher reports the failure.
std::string readFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

bool exists(const std::string& path)
{
    return ::access(path.c_str(), F_OK) == 0;
}

// Restores the process-wide label and handler stack a test changes.
class AssertionTest : public testing::Test {
protected:
    void TearDown() override
    {
        setProcessLabel(String());
        // Pops just as many handlers as push() counted, which leaves those installed elsewhere in
        // place. A handler pushed without push() would stay on the stack for later tests.
        while (mPushed-- > 0) {
            popAssertionHandler();
        }
        assertionsEnabled = true;
    }
    void push(AssertionHandler handler)
    {
        pushAssertionHandler(handler);
        ++mPushed;
    }

private:
    int mPushed = 0;
};

using AssertionDeathTest = AssertionTest;

// Asked at the time of the call, because a forked child has another id. Expectations on a child's
// output therefore match digits instead.
std::string pid()
{
    return std::to_string(::getpid());
}

TEST_F(AssertionTest, ReportNamesProcessConditionLocationAndFunction)
{
    // The label in brackets and the message line under the condition appear only when set; the
    // rest of the layout stays the same.
    EXPECT_EQ(utf8(formatAssertionMessage(String("x > 0"), String(), "f", "a", 12)),
              "Assertion failed in process " + pid() +
                  "\n\nCondition: x > 0\n\nLocation: a:12\nFunction: f\n\n(stack trace not available on this platform)");

    setProcessLabel(String("QUONTA_ENGINE"));
    EXPECT_EQ(utf8(formatAssertionMessage(String("x > 0"), String("too small"), "f", "a", 12)),
              "Assertion failed in process [QUONTA_ENGINE] " + pid() +
                  "\n\nCondition: x > 0\ntoo small\n\nLocation: a:12\nFunction: f\n\n"
                  "(stack trace not available on this platform)");
}

// Shared by both counting handlers and never reset by the fixture, so a test sets it to 0 before
// it counts.
int gHandlerCalls = 0;

// Setting the flag silences the failing site from then on. It is written without a null check, so
// this handler suits only failures that pass a flag.
int skipAlways(const String&, const String&, const char*, const char*, int, bool* ignoreFlag)
{
    ++gHandlerCalls;
    *ignoreFlag = true;
    return 0;
}

// Leaves the flag alone, so the site asks again at its next failure.
int skipOnce(const String&, const String&, const char*, const char*, int, bool*)
{
    ++gHandlerCalls;
    return 0;
}

// The macro sits in a function so that repeated calls fail at one and the same site and share its
// ignore flag.
void checkPositive(int value)
{
    BASE_ASSERT_MSG(value > 0, "value must be positive");
}

// A second site, apart from checkPositive(), which no handler here sets to ignored. Tests in the
// same process can rely on it still failing.
void checkNonZero(int value)
{
    BASE_ASSERT(value != 0);
}

TEST_F(AssertionTest, HandlerMaySetTheSiteIgnoreFlag)
{
    // A site once ignored stays so for the process (the death test of the
    // default handler fails at that site too): only in a program of its own.
    base::core::test::inAFreshProgram([&] {
        push(skipAlways);
        gHandlerCalls = 0;
        testing::internal::CaptureStderr();
        checkPositive(-1);
        checkPositive(-1);
        checkPositive(5);
        const std::string err = testing::internal::GetCapturedStderr();
        // The first failure asks the handler, the second finds the site ignored, and 5 passes the
        // condition: one call in all.
        EXPECT_EQ(gHandlerCalls, 1);
        EXPECT_THAT(err, testing::StartsWith("Assertion failed in process " + pid() + "\n\nCondition: value > 0\nvalue must be positive\n"));
        EXPECT_THAT(err, testing::HasSubstr("\nAssertion ignored: Assertion failed in process "));
        // The text is the compiler's own spelling of the signature, so renaming or moving
        // checkPositive() changes it.
        EXPECT_THAT(err, testing::HasSubstr("Function: void base::core::{anonymous}::checkPositive(int)"));
        // The second failure at the ignored site printed nothing.
        EXPECT_EQ(err.find("Assertion failed in process", err.find("Assertion ignored")  + 40), std::string::npos);
    });
}

TEST_F(AssertionTest, HandlerThatJustReturnsIsAskedEveryTime)
{
    push(skipOnce);
    gHandlerCalls = 0;
    testing::internal::CaptureStderr();
    checkNonZero(0);
    checkNonZero(0);
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(gHandlerCalls, 2);
    EXPECT_THAT(err, testing::Not(testing::HasSubstr("Assertion ignored")));

    // While the switch is off, a false condition does not reach the handler. TearDown() turns it
    // on again.
    assertionsEnabled = false;
    checkNonZero(0);
    EXPECT_EQ(gHandlerCalls, 2);
}

TEST_F(AssertionTest, AlreadyIgnoredFlagOnlyPrintsTheReport)
{
    bool ignored = true;
    testing::internal::CaptureStderr();
    // No handler is pushed here, and the default one would stop the process. Getting 0 back shows
    // that a set flag bypasses the handler while the report is still printed.
    EXPECT_EQ(assertionFailed(String("c"), String(), "f", "a", 1, &ignored), 0);
    EXPECT_THAT(testing::internal::GetCapturedStderr(), testing::StartsWith("Assertion failed in process "));
}

TEST_F(AssertionTest, InteractiveHandlerSkipsOrThrowsOnRequest)
{
    push(interactiveAssertionHandler);
    ::setenv(ASSERT_ACTION_VARIABLE, "skip", 1);
    testing::internal::CaptureStderr();
    // A null flag is accepted: skipping this way has no site to mark.
    EXPECT_EQ(assertionFailed(String("c"), String("m"), "f", "a", 1, nullptr), 0);
    EXPECT_THAT(testing::internal::GetCapturedStderr(), testing::HasSubstr("Assertion Failed\nAssertion failed in process "));

    ::setenv(ASSERT_ACTION_VARIABLE, "throw", 1);
    testing::internal::CaptureStderr();
    try {
        assertionFailed(String("c"), String("m"), "f", "a", 1, nullptr);
        FAIL();
    } catch (const AssertionFailedException& e) {
        // The report can be rebuilt for comparison because it depends on the arguments, the label
        // and the process id, which have not changed.
        EXPECT_TRUE(e.getReport() == formatAssertionMessage(String("c"), String("m"), "f", "a", 1));
    }
    // Ends the capture and discards its text; otherwise later output would be swallowed too.
    testing::internal::GetCapturedStderr();
    ::unsetenv(ASSERT_ACTION_VARIABLE);
}

TEST_F(AssertionDeathTest, InteractiveHandlerAbortsByDefaultAndOnUnknownAnswers)
{
    TempDir dir;
    push(interactiveAssertionHandler);
    ::unsetenv(ASSERT_ACTION_VARIABLE);
    // The block runs in a child process, so entering the directory there keeps the dump files out
    // of the test's own working directory without moving the parent.
    EXPECT_EXIT(
        {
            dir.enter();
            checkNonZero(0);
        },
        testing::ExitedWithCode(FATAL_STOP_EXIT_STATUS), "Assertion Failed\n(.|\n)*Abort in process ");
    // An answer that is not understood ends like no answer at all: the process stops rather than
    // carrying on past a failed assertion.
    EXPECT_EXIT(
        {
            dir.enter();
            ::setenv(ASSERT_ACTION_VARIABLE, "maybe", 1);
            checkNonZero(0);
        },
        testing::ExitedWithCode(FATAL_STOP_EXIT_STATUS), "Unknown option chosen\nAbort in process ");
}

TEST_F(AssertionDeathTest, DefaultHandlerStopsTheProcess)
{
    TempDir dir;
    // The message shows up twice, first in the assertion report and then under the abort line that
    // follows it.
    EXPECT_EXIT(
        {
            dir.enter();
            checkPositive(0);
        },
        testing::ExitedWithCode(FATAL_STOP_EXIT_STATUS),
        "Condition: value > 0\nvalue must be positive\n(.|\n)*Abort in process [0-9]+\nvalue must be positive\n");
}

TEST_F(AssertionDeathTest, FatalStopPrintsTheAbortReportAndLeavesADump)
{
    TempDir dir;
    // The label is set in the child only, so the parent keeps its own. The anchors ^ and $ make
    // this the child's entire output.
    EXPECT_EXIT(
        {
            dir.enter();
            setProcessLabel(String("QUONTA_TEST"));
            abortWithMessage(String("Illegal state: boom"), "here.cpp", 12);
        },
        testing::ExitedWithCode(FATAL_STOP_EXIT_STATUS),
        "^Abort in process \\[QUONTA_TEST\\] [0-9]+\nIllegal state: boom\n\nLocation: here.cpp:12\n\n"
        "\\(stack trace not available on this platform\\)\n$");
    // The label names the dump files. They can be read here because the directory belongs to the
    // parent and outlives the child.
    EXPECT_THAT(readFile(dir.file("QUONTA_TEST.info")),
                testing::MatchesRegex("Unhandled Exception\nExceptionCode:0xc0000420\nExceptionAddress:0x[0-9a-f]{16}"));
    EXPECT_THAT(readFile(dir.file("QUONTA_TEST.mdmp")), testing::HasSubstr("Exception code: 0xc0000420"));
}

TEST_F(AssertionDeathTest, FatalStopWithoutMessageOmitsTheMessageLine)
{
    TempDir dir;
    EXPECT_EXIT(
        {
            dir.enter();
            abortWithMessage(String(), "here.cpp", 3);
        },
        testing::ExitedWithCode(FATAL_STOP_EXIT_STATUS), "^Abort in process [0-9]+\n\nLocation: here.cpp:3\n");
    // Without a label the names shrink to the bare extensions.
    EXPECT_TRUE(exists(dir.file(".mdmp")));
    EXPECT_TRUE(exists(dir.file(".info")));
}

TEST_F(AssertionDeathTest, SimulatedCrashIsAnIllegalState)
{
    TempDir dir;
    // The location must be that of the call inside System.cpp, not of this test.
    EXPECT_EXIT(
        {
            dir.enter();
            System::simulateCrash();
        },
        testing::ExitedWithCode(FATAL_STOP_EXIT_STATUS), "Illegal state: simulate crash\n\nLocation: .*System.cpp:[0-9]+");
}

TEST_F(AssertionDeathTest, IllegalStateMacroCarriesThePrefix)
{
    TempDir dir;
    EXPECT_EXIT(
        {
            dir.enter();
            BASE_ILLEGAL_STATE("Unreachable");
        },
        testing::ExitedWithCode(FATAL_STOP_EXIT_STATUS), "Illegal state: Unreachable\n\nLocation: .*AssertionTest.cpp:[0-9]+");
}

#if QUONTA_UNDEFINED_SANITIZER
// The volatile parameter and the ban on inlining keep the addition for run time, where the
// sanitizer can see it.
[[gnu::noinline]] int overflowed(volatile int value)
{
    return value + 1;
}
#endif

// Undefined behaviour stops a program of the sanitizer build with a status
// of its own, neither a refusal's 1 nor a fatal stop's, so that a test
// expecting a child to refuse bad input cannot pass on it. The child inherits
// the test's environment, as every child a test starts does.
TEST(UndefinedBehaviourStop, EndsWithAStatusOfItsOwn)
{
#if !QUONTA_UNDEFINED_SANITIZER
    GTEST_SKIP() << "this build has no undefined-behaviour sanitizer";
#else
    // INT_MAX + 1 does not fit an int. A predicate is used because the exact status is left open:
    // it only has to differ from 0, 1 and the fatal stop's. WIFEXITED comes first, since the exit
    // status has no meaning for a child killed by a signal.
    EXPECT_EXIT(
        overflowed(INT_MAX),
        [](int status) {
            return WIFEXITED(status) && WEXITSTATUS(status) != 0 && WEXITSTATUS(status) != 1 &&
                   WEXITSTATUS(status) != FATAL_STOP_EXIT_STATUS;
        },
        "runtime error: signed integer overflow");
#endif
}

} // namespace
} // namespace base::core
