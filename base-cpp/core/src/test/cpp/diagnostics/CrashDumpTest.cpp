#include <csignal>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <unistd.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "base/core/Assertions.h"
#include "base/core/CrashDump.h"
#include "base/core/String.h"
#include "support/TempDir.h"

namespace base::core {
namespace {

using test::TempDir;

std::string readFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// The faults below are the point of these tests: the sanitizer's checks of
// them would end the program before the signal is raised.
[[gnu::noinline]] __attribute__((no_sanitize("null"))) void touchNull()
{
    volatile int* volatile nowhere = nullptr;
    *nowhere = 1;
}

volatile int gQuotient = 0;

[[gnu::noinline]] __attribute__((no_sanitize("integer-divide-by-zero"))) void divideByZero()
{
    volatile int zero = 0;
    volatile int one = 1;
    gQuotient = one / zero;
}

[[gnu::noinline]] void throwUncaught()
{
    throw std::runtime_error("nobody catches this");
}

// An exception escaping a noexcept function ends in std::terminate.
[[gnu::noinline]] void throwPastNoexcept() noexcept
{
    throwUncaught();
}

TEST(CrashDumpDeathTest, SegmentationFaultWritesBothFilesAndEndsWithItsSignal)
{
    TempDir dir;
    EXPECT_EXIT(
        {
            dir.enter();
            setProcessLabel(String("QUONTA_TEST"));
            installCrashDumpFilter();
            touchNull();
        },
        testing::KilledBySignal(SIGSEGV), "");
    EXPECT_THAT(readFile(dir.file("QUONTA_TEST.info")),
                testing::MatchesRegex("Unhandled Exception\nExceptionCode:0xc0000005\nExceptionAddress:0x[0-9a-f]{16}"));
    const std::string dump = readFile(dir.file("QUONTA_TEST.mdmp"));
    EXPECT_THAT(dump, testing::HasSubstr("Signal: 11 (SIGSEGV)"));
    EXPECT_THAT(dump, testing::HasSubstr("Fault address: 0x0000000000000000"));
    EXPECT_THAT(dump, testing::HasSubstr("  rip 0x"));
    EXPECT_THAT(dump, testing::HasSubstr("Backtrace:\n"));
    EXPECT_THAT(dump, testing::HasSubstr("[stack]"));
}

TEST(CrashDumpDeathTest, UnlabelledDivisionByZeroWritesDotFiles)
{
    TempDir dir;
    EXPECT_EXIT(
        {
            dir.enter();
            installCrashDumpFilter();
            divideByZero();
        },
        testing::KilledBySignal(SIGFPE), "");
    EXPECT_THAT(readFile(dir.file(".info")), testing::HasSubstr("ExceptionCode:0xc0000094\n"));
    EXPECT_THAT(readFile(dir.file(".mdmp")), testing::HasSubstr("Signal: 8 (SIGFPE)"));
}

TEST(CrashDumpDeathTest, UnhandledExceptionIsDumpedBeforeTheAbort)
{
    TempDir dir;
    EXPECT_EXIT(
        {
            dir.enter();
            installCrashDumpFilter();
            throwPastNoexcept();
        },
        testing::KilledBySignal(SIGABRT), "nobody catches this");
    EXPECT_THAT(readFile(dir.file(".info")), testing::HasSubstr("ExceptionCode:0xe06d7363\n"));
}

TEST(CrashDumpTest, SignalsMapOntoTheSystemExceptionCodes)
{
    const struct {
        int signal;
        int code;
        std::uint32_t expected;
    } cases[] = {
        {SIGSEGV, SEGV_MAPERR, 0xC0000005}, {SIGBUS, BUS_ADRERR, 0xC0000006}, {SIGILL, ILL_ILLOPC, 0xC000001D},
        {SIGFPE, FPE_INTDIV, 0xC0000094},   {SIGFPE, FPE_INTOVF, 0xC0000095}, {SIGFPE, FPE_FLTDIV, 0xC000008E},
        {SIGFPE, FPE_FLTOVF, 0xC0000091},   {SIGFPE, FPE_FLTUND, 0xC0000093}, {SIGFPE, FPE_FLTRES, 0xC000008F},
        {SIGFPE, FPE_FLTINV, 0xC0000090},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(exceptionCodeForSignal(c.signal, c.code), c.expected) << c.signal << "/" << c.code;
    }
}

TEST(CrashDumpTest, FilterWithoutExceptionWritesAnEmptyInfoFile)
{
    TempDir dir;
    char previous[4096];
    ASSERT_NE(::getcwd(previous, sizeof(previous)), nullptr);
    dir.enter();
    testing::internal::CaptureStdout();
    EXPECT_EQ(crashDumpFilter(nullptr), 1);
    const std::string out = testing::internal::GetCapturedStdout();
    ASSERT_EQ(::chdir(previous), 0);
    EXPECT_EQ(out, "Crash dump created.\n\n");
    EXPECT_EQ(readFile(dir.file(".info")), "");
    EXPECT_THAT(readFile(dir.file(".mdmp")), testing::HasSubstr("Memory map:\n"));
}

TEST(CrashDumpTest, NoDumpFileMeansNothingWrittenOrPrinted)
{
    TempDir dir;
    char previous[4096];
    ASSERT_NE(::getcwd(previous, sizeof(previous)), nullptr);
    dir.enter();
    // A label naming a directory that does not exist: the dump cannot be created.
    setProcessLabel(String("missing/QUONTA_TEST"));
    CrashExceptionInfo info;
    info.exceptionCode = EXCEPTION_CODE_ACCESS_VIOLATION;
    testing::internal::CaptureStdout();
    crashDumpFilter(&info);
    const std::string out = testing::internal::GetCapturedStdout();
    setProcessLabel(String());
    ASSERT_EQ(::chdir(previous), 0);
    EXPECT_EQ(out, "");
}

} // namespace
} // namespace base::core
