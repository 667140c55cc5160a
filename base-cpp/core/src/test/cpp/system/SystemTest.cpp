/*
 * Checks System's environment, clock and error texts, and the standard streams over real file
 * descriptors. Expected texts are compared as UTF-8 bytes through utf8(). The stream tests use a
 * Pipe, which keeps ownership of both descriptors while streams made with OwnsDescriptor::no
 * borrow them. Failures are provoked with descriptor -1 or a pipe without a reader, and
 * CheckErrors decides whether the writer throws or drops the output.
 */
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <ctime>
#include <fcntl.h>
#include <unistd.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "base/core/Exception.h"
#include "base/core/OutputStream.h"
#include "base/core/SmartPtr.h"
#include "base/core/StdInputStream.h"
#include "base/core/StdOutputStream.h"
#include "base/core/StdStringOutputStream.h"
#include "base/core/String.h"
#include "base/core/System.h"
#include "base/core/TextEncoding.h"

namespace base::core {
namespace {

std::string utf8(const String& text)
{
    return text.toStdString();
}

// Both ends of a pipe, closed on destruction.
struct Pipe {
    Pipe()
    {
        // Constructors cannot use the ASSERT macros, which return from the function, so a failed
        // pipe ends the process.
        if (::pipe(fds) != 0) {
            std::abort();
        }
    }
    ~Pipe()
    {
        closeWrite();
        ::close(fds[0]);
    }
    void closeWrite()
    {
        // Runs more than once for the same pipe: from a test, from drain() and from the
        // destructor. The -1 makes repeats harmless; closing the number twice could hit a
        // descriptor opened since.
        if (fds[1] >= 0) {
            ::close(fds[1]);
            fds[1] = -1;
        }
    }
    std::string drain()
    {
        // The read below reports the end only when no write end is open, so without this close the
        // loop would block forever once the pipe is empty.
        closeWrite();
        std::string text;
        char buffer[256];
        ssize_t n;
        while ((n = ::read(fds[0], buffer, sizeof(buffer))) > 0) {
            text.append(buffer, static_cast<std::size_t>(n));
        }
        return text;
    }
    int fds[2] = {-1, -1};
};

TEST(SystemTest, EnvironmentVariablesTellAbsentFromEmpty)
{
    ::unsetenv("QUONTA_TEST_UNSET");
    ::setenv("QUONTA_TEST_EMPTY", "", 1);
    ::setenv("QUONTA_TEST_VALUE", "caf\xC3\xA9", 1);
    ::setenv("QUONTA_TEST_BAD", "\xC3\x28", 1);

    // Starts as true so that the next call has to write false for the check to pass.
    bool found = true;
    EXPECT_EQ(System::getEnvironmentVariable(String("QUONTA_TEST_UNSET"), &found).getBuffer(), nullptr);
    EXPECT_FALSE(found);
    // An empty value gives a null buffer just as an unset one does; only the flag tells them
    // apart.
    EXPECT_EQ(System::getEnvironmentVariable(String("QUONTA_TEST_EMPTY"), &found).getBuffer(), nullptr);
    EXPECT_TRUE(found);
    EXPECT_EQ(utf8(System::getEnvironmentVariable(String("QUONTA_TEST_VALUE"), nullptr)), "caf\xC3\xA9");
    // 0xC3 opens a two-byte sequence, but 0x28 is no continuation byte, so decoding throws instead
    // of replacing the character.
    EXPECT_THROW(System::getEnvironmentVariable(String("QUONTA_TEST_BAD"), &found), TextDecodingException);

    // The environment belongs to the whole process, so the names are removed for the tests that
    // follow.
    for (const char* name : {"QUONTA_TEST_EMPTY", "QUONTA_TEST_VALUE", "QUONTA_TEST_BAD"}) {
        ::unsetenv(name);
    }
}

TEST(SystemTest, WallClockCountsFromItsOwnOrigin)
{
    constexpr std::uint64_t kOrigin = 1240428288ull * 1000000000ull;
    timespec before{}, after{};
    // The two readings bracket the call: its result, counted from kOrigin, must lie between them.
    // This presumes the wall clock is not set back meanwhile.
    clock_gettime(CLOCK_REALTIME, &before);
    const highres_time_ns_t now = System::currentTimeNanos(true);
    clock_gettime(CLOCK_REALTIME, &after);
    const auto ns = [](const timespec& t) { return std::uint64_t(t.tv_sec) * 1000000000ull + std::uint64_t(t.tv_nsec); };
    EXPECT_GE(now, ns(before) - kOrigin);
    EXPECT_LE(now, ns(after) - kOrigin);

    const highres_time_ns_t first = System::currentTimeNanos(false);
    EXPECT_GE(System::currentTimeNanos(false), first);
}

TEST(SystemTest, ElapsedTimeTextHasNoLeadingZeros)
{
    // The part after the dot is a plain count of milliseconds, not a decimal fraction: 42 ms gives
    // ".42" and 4 ms ".4". The last case shows that 999999 ns, just short of a millisecond, is cut
    // to 0 and that hours run past 24.
    const std::pair<highres_time_ns_t, const char*> cases[] = {
        {0, "[0:0:0.0]"},
        {(5 * 60 + 3) * 1000000000ull + 42000000ull, "[0:5:3.42]"},
        {((1 * 60 + 2) * 60 + 3) * 1000000000ull + 4000000ull, "[1:2:3.4]"},
        {100ull * 3600 * 1000000000ull + 999999ull, "[100:0:0.0]"},
    };
    for (const auto& [elapsed, text] : cases) {
        EXPECT_EQ(utf8(System::formatElapsedTime(elapsed)), text);
    }
}

TEST(SystemTest, LogTimestampedPrintsOneLineOnStandardOutput)
{
    testing::internal::CaptureStdout();
    System::logTimestamped(String("hello"));
    EXPECT_THAT(testing::internal::GetCapturedStdout(), testing::MatchesRegex("\\[[0-9]+:[0-9]+:[0-9]+\\.[0-9]+\\] hello\n"));
    EXPECT_EQ(System::out(), System::out());
    EXPECT_NE(System::out(), System::err());
}

TEST(SystemTest, StandardErrorCarriesUtf8Lines)
{
    testing::internal::CaptureStderr();
    System::err()->println(String("\xC3\xA9 \xF0\x9F\x98\x80"));
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "\xC3\xA9 \xF0\x9F\x98\x80\n");
}

TEST(SystemTest, ErrorTextsEndWithTheirCode)
{
    const std::string known = utf8(System::getErrorMessage(ENOENT));
    EXPECT_THAT(known, testing::EndsWith(" [2]"));
    // " [2]" alone has four characters, so a longer text proves that a description precedes the
    // code. The unknown code below has none.
    EXPECT_GT(known.size(), 4u);
    EXPECT_EQ(utf8(System::getErrorMessage(123456)), " [123456]");

    // errno is set right before each call, since library calls in between may change it.
    errno = 0;
    EXPECT_EQ(utf8(System::getLastErrorMessage()), "No error");
    errno = 123456;
    // The unknown code appears in hexadecimal here: 123456 is 0x1E240.
    EXPECT_EQ(utf8(System::getLastErrorMessage()), "Unknown error 0x1E240");
    errno = ENOENT;
    const std::string last = utf8(System::getLastErrorMessage());
    EXPECT_FALSE(last.empty());
    EXPECT_NE(last.back(), '\n');
}

TEST(StdStreamTest, OutputWritesEveryByteOrReportsWhenAsked)
{
    Pipe pipe;
    {
        // The inner scope releases the stream before drain() closes the descriptor it writes to.
        SmartPtr<OutputStream> out(new StdOutputStream(pipe.fds[1], StdOutputStream::OwnsDescriptor::no,
                                                       StdOutputStream::CheckErrors::yes));
        out->println(String("a\xC3\xA9"));
        // The high byte goes first: 0x41 is 'A' and 0x42 is 'B', hence the "AB" at the end.
        out->writeInt16(0x4142);
    }
    EXPECT_EQ(pipe.drain(), "a\xC3\xA9\nAB");

    SmartPtr<OutputStream> broken(new StdOutputStream(-1, StdOutputStream::OwnsDescriptor::no,
                                                      StdOutputStream::CheckErrors::yes));
    try {
        broken->print("x");
        FAIL();
    } catch (const IOException& e) {
        EXPECT_EQ(utf8(e.getMessage()), "Error writing data");
    }
    SmartPtr<OutputStream> quiet(new StdOutputStream(-1, StdOutputStream::OwnsDescriptor::no,
                                                     StdOutputStream::CheckErrors::no));
    quiet->println("lost");
}

TEST(StdStreamTest, ReaderThatHasGoneAwayLosesTheOutputButNotTheProcess)
{
    Pipe pipe;
    ::close(pipe.fds[0]);
    // Puts an open descriptor back into the slot, so that the destructor does not close a number
    // that is already closed. The pipe itself now has no reader.
    pipe.fds[0] = ::open("/dev/null", O_RDONLY);
    SmartPtr<OutputStream> quiet(new StdOutputStream(pipe.fds[1], StdOutputStream::OwnsDescriptor::no,
                                                     StdOutputStream::CheckErrors::no));
    // Writing to a pipe without a reader raises SIGPIPE, which by default ends the process;
    // reaching the next line shows that it did not.
    quiet->println("nobody reads this");
    SmartPtr<OutputStream> checked(new StdOutputStream(pipe.fds[1], StdOutputStream::OwnsDescriptor::no,
                                                       StdOutputStream::CheckErrors::yes));
    EXPECT_THROW(checked->println("nor this"), IOException);
    sigset_t pending;
    sigpending(&pending);
    // A SIGPIPE that was merely blocked would still be pending and strike once unblocked, so none
    // may remain.
    EXPECT_EQ(sigismember(&pending, SIGPIPE), 0);
}

TEST(StdStreamTest, InputReturnsWhatIsReadyAndZeroAtTheEnd)
{
    Pipe pipe;
    ASSERT_EQ(::write(pipe.fds[1], "abc", 3), 3);
    SmartPtr<InputStream> in(new StdInputStream(pipe.fds[0], StdInputStream::OwnsDescriptor::no));
    char buffer[16];
    // The write end is still open here: read must return the 3 bytes at hand rather than wait to
    // fill all 16.
    EXPECT_EQ(in->read(buffer, sizeof(buffer)), 3u);
    pipe.closeWrite();
    EXPECT_EQ(in->read(buffer, sizeof(buffer)), 0u);

    SmartPtr<InputStream> broken(new StdInputStream(-1, StdInputStream::OwnsDescriptor::no));
    try {
        broken->readByte();
        FAIL();
    } catch (const IOException& e) {
        EXPECT_EQ(utf8(e.getMessage()), "Error reading from stream");
    }
}

TEST(StdStreamTest, StringOutputGathersUtf8)
{
    std::string target;
    StdStringOutputStream out(&target);
    // One character outside the basic plane has to arrive as its four UTF-8 bytes, and be in the
    // target without a flush.
    out.print(String("\xF0\x9F\x98\x80"), TextEncoding::UTF8);
    EXPECT_EQ(target, "\xF0\x9F\x98\x80");
}

} // namespace
} // namespace base::core
