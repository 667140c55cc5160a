/*
 * Checks the memory, vector, buffered, delegating, thread-safe and string streams, and
 * AlignedBuffer, each through its public calls. Where the traffic between a wrapper and the stream
 * below it matters, a test puts a ChunkedInputStream or a RecordingOutputStream underneath and
 * examines which calls reached it; elsewhere it compares the bytes or text that came out. Such a
 * test keeps a raw pointer to the lower stream for reading its counters, and often a SmartPtr
 * named `keep` so that the stream does not depend on the wrapper's lifetime.
 */
#include <thread>

#include <gtest/gtest.h>

#include "StreamTestSupport.h"
#include "base/core/AlignedBuffer.h"
#include "base/core/BufferedInputStream.h"
#include "base/core/BufferedOutputStream.h"
#include "base/core/DelegatingInputStream.h"
#include "base/core/DelegatingOutputStream.h"
#include "base/core/Exception.h"
#include "base/core/MemoryInputStream.h"
#include "base/core/MemoryOutputStream.h"
#include "base/core/SmartPtr.h"
#include "base/core/String.h"
#include "base/core/StringOutputStream.h"
#include "base/core/ThreadSafeOutputStream.h"
#include "base/core/VectorInputStream.h"
#include "base/core/VectorOutputStream.h"

namespace base::core {
namespace {

using test::Bytes;
using test::ChunkedInputStream;
using test::RecordingOutputStream;
using test::utf8;

// Turns an expected failure into a string to compare. The fixed text for a call that throws
// nothing makes a missing exception show up as a mismatch, while an exception of another type
// passes through and fails the test.
template <typename Call>
std::string ioMessage(Call call)
{
    try {
        call();
    } catch (const IOException& e) {
        return utf8(e.getMessage());
    }
    return "(no exception)";
}

TEST(MemoryStreamTest, InputStaysInsideItsRegion)
{
    const Bytes bytes(10, 7);
    MemoryInputStream in(bytes.data(), bytes.size());
    EXPECT_EQ(in.getLength(), 10u);
    // Skipping exactly to the end is allowed, and a read there returns 0 instead of throwing.
    in.skip(10);
    std::uint8_t b;
    EXPECT_EQ(in.read(&b, 1), 0u);
    in.seek(0);
    // One byte too far fails as a whole: the position stays 0 and does not move to the end.
    EXPECT_EQ(ioMessage([&] { in.skip(11); }), "Cannot skip beyond end of memory region");
    EXPECT_EQ(in.getPosition(), 0u);
    // The end itself, 10, is a valid position to seek to; 11 is the first that is refused.
    in.seek(10);
    EXPECT_EQ(ioMessage([&] { in.seek(11); }), "Cannot seek beyond end of memory region");
    EXPECT_EQ(in.getPosition(), 10u);
}

TEST(MemoryStreamTest, OutputIsAllOrNothing)
{
    std::uint8_t region[4] = {};
    MemoryOutputStream out(region, sizeof(region));
    const std::uint8_t three[3] = {1, 2, 3};
    out.write(three, 3);
    // Three of the four bytes are taken, so two more do not fit. Nothing of the refused write
    // counts: the position stays 3, and the last byte is still free for the 4 that follows.
    EXPECT_EQ(ioMessage([&] { out.write(three, 2); }), "End of valid memory area reached");
    EXPECT_EQ(out.getPosition(), 3u);
    out.writeByte(4);
    EXPECT_EQ(ioMessage([&] { out.writeByte(5); }), "End of valid memory area reached");
    EXPECT_EQ(Bytes(region, region + 4), (Bytes{1, 2, 3, 4}));
}

TEST(VectorStreamTest, AppendsAndReadsBack)
{
    // The vector starts with a byte in it to show that the stream appends: 9 stays in front, and
    // 0x0102 follows in little-endian order as 2, 1.
    Bytes bytes = {9};
    {
        SmartPtr<OutputStream> out(new VectorOutputStream(&bytes, nullptr, LittleEndian));
        out->writeInt16(0x0102);
        // A null pointer is accepted with a count of 0 and adds nothing.
        out->write(nullptr, 0);
    }
    EXPECT_EQ(bytes, (Bytes{9, 2, 1}));
    VectorInputStream in(&bytes);
    std::uint8_t buffer[8];
    // Asking for more than there is gives a short read of 3, and the next read reports the end
    // with 0.
    EXPECT_EQ(in.read(buffer, 8), 3u);
    EXPECT_EQ(in.read(buffer, 8), 0u);
}

TEST(BufferedInputStreamTest, LargeReadsBypassTheBufferAndSeeksStayInsideTheWindow)
{
    Bytes bytes(3000);
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        bytes[i] = static_cast<std::uint8_t>(i);
    }
    // The chunk limit is far above the 3000 bytes, so the source never shortens a read and its
    // counters show just what the buffered stream asked for.
    auto* source = new ChunkedInputStream(bytes, 100000);
    SmartPtr<InputStream> in(new BufferedInputStream(source, 1024));
    std::uint8_t big[2000];
    EXPECT_EQ(in->read(big, 2000), 2000u);
    // 2000 bytes exceed the 1024-byte buffer, so the request reaches the source in one piece.
    // Filled through the buffer, no request would need to be larger than 1024.
    EXPECT_EQ(source->largestRequest, 2000u);

    std::uint8_t small[10];
    EXPECT_EQ(in->read(small, 10), 10u);
    EXPECT_EQ(small[0], static_cast<std::uint8_t>(2000));
    // The ten-byte read made the buffer take in all the remaining 1000 bytes: the source stands at
    // 3000 while the reader is at 2010.
    EXPECT_EQ(source->position(), 3000u);
    const int callsBefore = source->readCalls;

    // The buffer now holds bytes 2000 to 2999. Seeking back to 2005, reading one byte and skipping
    // ten leads to 2016, all inside that window, so the source's call count must not change.
    in->seek(2005);
    EXPECT_EQ(in->getPosition(), 2005u);
    EXPECT_EQ(in->readByte(), static_cast<std::uint8_t>(2005));
    in->skip(10);
    EXPECT_EQ(in->readByte(), static_cast<std::uint8_t>(2016));
    EXPECT_EQ(source->readCalls, callsBefore);
}

TEST(BufferedInputStreamTest, SkipPastTheBufferContinuesInTheSource)
{
    const Bytes bytes = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9};
    SmartPtr<InputStream> in(new BufferedInputStream(new MemoryInputStream(bytes.data(), bytes.size()), 4));
    EXPECT_EQ(in->readByte(), 0);
    // The skip is longer than the four-byte buffer: from position 1 it has to use up what is
    // buffered and go on in the source, to 1 + 5 = 6.
    in->skip(5);
    EXPECT_EQ(in->getPosition(), 6u);
    EXPECT_EQ(in->readByte(), 6);
    // Bytes 7, 8 and 9 are left, and they count whether they are buffered or still in the source.
    EXPECT_EQ(in->available(), 3u);
}

TEST(BufferedOutputStreamTest, WritesOnlyOnFlushAndBypassesForBigWrites)
{
    auto* sink = new RecordingOutputStream();
    // Holds the sink beyond the inner block, since its records are checked after the buffered
    // stream is gone.
    SmartPtr<OutputStream> keep(sink);
    {
        SmartPtr<OutputStream> out(new BufferedOutputStream(sink, 8));
        const Bytes data(20, 1);
        out->write(data.data(), 3);
        // 3 + 5 fills the 8-byte buffer exactly, and even a full buffer waits until a flush or
        // further data.
        out->write(data.data(), 5);
        EXPECT_TRUE(sink->writes.empty());
        out->flush();
        ASSERT_EQ(sink->writes.size(), 1u);
        EXPECT_EQ(sink->writes[0].size(), 8u);

        // The buffer is empty and 20 is more than it can hold, so the data goes straight to the
        // sink as one write.
        out->write(data.data(), 20);
        ASSERT_EQ(sink->writes.size(), 2u);
        EXPECT_EQ(sink->writes[1].size(), 20u);

        // Split: the full buffer goes out, the rest waits.
        out->write(data.data(), 5);
        // 5 + 6 = 11 bytes: 8 go out as one write and 3 wait, which close() then writes before the
        // checks below.
        out->write(data.data(), 6);
        ASSERT_EQ(sink->writes.size(), 3u);
        EXPECT_EQ(sink->writes[2].size(), 8u);
        out->close();
        EXPECT_EQ(sink->writes.back().size(), 3u);
        EXPECT_EQ(sink->closes, 1);

        out->write(data.data(), 3);
    }
    // Released with 3 bytes waiting: nothing more reaches the delegate.
    EXPECT_EQ(sink->writes.size(), 4u);
}

TEST(BufferedInputStreamTest, StartsCountingAtTheSourcePosition)
{
    const Bytes bytes = {0, 1, 2, 3, 4, 5};
    auto* source = new MemoryInputStream(bytes.data(), bytes.size());
    SmartPtr<InputStream> keep(source);
    // The source is moved before it is wrapped, so the wrapper has to start from 2 and not from 0.
    source->skip(2);
    SmartPtr<InputStream> in(new BufferedInputStream(source, 4));
    EXPECT_EQ(in->getPosition(), 2u);
    EXPECT_EQ(in->readByte(), 2);
    EXPECT_EQ(in->getPosition(), 3u);
}

// Fails the next write when asked to.
class FailingOutputStream : public RecordingOutputStream {
public:
    // Throws before anything is recorded, so a refused write leaves no trace in `writes` or `all`.
    // The flag clears itself, which lets the next attempt succeed.
    void write(const void* data, std::size_t count) override
    {
        if (failNext) {
            failNext = false;
            throw IOException(String("disk full"));
        }
        RecordingOutputStream::write(data, count);
    }
    bool failNext = false;
};

TEST(BufferedOutputStreamTest, FailingDelegateKeepsTheWaitingBytes)
{
    auto* sink = new FailingOutputStream();
    SmartPtr<OutputStream> keep(sink);
    SmartPtr<OutputStream> out(new BufferedOutputStream(sink, 4));
    const std::uint8_t head[3] = {1, 2, 3};
    const std::uint8_t tail[3] = {4, 5, 6};
    out->write(head, 3);
    sink->failNext = true;
    // 3 + 3 bytes overflow the buffer of 4, which forces a write to the delegate, and that one
    // fails.
    EXPECT_THROW(out->write(tail, 3), IOException);
    out->flush();
    // The head survived the failure and went out on the flush; no byte of the refused tail was
    // kept with it.
    EXPECT_EQ(sink->all, (Bytes{1, 2, 3}));
    // Closing with bytes the delegate refuses still closes the delegate.
    out->write(tail, 3);
    sink->failNext = true;
    EXPECT_THROW(out->close(), IOException);
    EXPECT_EQ(sink->closes, 1);
}

TEST(DelegatingStreamTest, SameBytesOtherByteOrder)
{
    const Bytes bytes = {0x01, 0x02};
    SmartPtr<InputStream> in(
        new DelegatingInputStream(new MemoryInputStream(bytes.data(), bytes.size()), nullptr, LittleEndian));
    // Bytes 01 02 read in the wrapper's little-endian order give 0x0201.
    EXPECT_EQ(in->readInt16(), 0x0201);
    EXPECT_EQ(in->getPosition(), 2u);

    auto* sink = new RecordingOutputStream();
    SmartPtr<OutputStream> keep(sink);
    // The sink is big-endian by default, so the 02 01 it receives shows that the wrapper's own
    // order decides.
    SmartPtr<OutputStream> out(new DelegatingOutputStream(sink, nullptr, LittleEndian));
    out->writeInt16(0x0102);
    out->close();
    EXPECT_EQ(sink->all, (Bytes{0x02, 0x01}));
    EXPECT_EQ(sink->closes, 1);
}

TEST(ThreadSafeOutputStreamTest, AutoFlushFollowsLineEndsOnly)
{
    auto* sink = new RecordingOutputStream();
    SmartPtr<OutputStream> keep(sink);
    SmartPtr<OutputStream> out(new ThreadSafeOutputStream(sink, true));
    // A line end inside a longer text does not flush; printing the newline character by itself or
    // calling println does.
    out->print(String("a\nb"));
    EXPECT_EQ(sink->flushes, 0);
    out->print(U'\n');
    EXPECT_EQ(sink->flushes, 1);
    out->println("c");
    EXPECT_EQ(sink->flushes, 2);
    out->writeDouble(1.0);
    // The double arrives as a single 8-byte write, and binary data causes no flush.
    EXPECT_EQ(sink->writes.back().size(), 8u);
    EXPECT_EQ(sink->flushes, 2);
}

TEST(ThreadSafeOutputStreamTest, LinesFromTwoThreadsNeverInterleave)
{
    Bytes bytes;
    auto* vector = new VectorOutputStream(&bytes);
    // The buffer is shorter than either line, so a line reaches the vector in pieces. Unless the
    // lock covers the whole println, text from the other thread could land between them.
    SmartPtr<OutputStream> out(new ThreadSafeOutputStream(new BufferedOutputStream(vector, 16), true));
    const String lines[2] = {String("aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa"), String("bbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbb")};
    constexpr int kLines = 500;
    std::thread writers[2];
    for (int t = 0; t < 2; ++t) {
        // `t` is captured by value because the loop changes it; the rest can be captured by
        // reference since both threads are joined before those variables go away.
        writers[t] = std::thread([&, t] {
            for (int i = 0; i < kLines; ++i) {
                out->println(lines[t]);
            }
        });
    }
    for (auto& w : writers) {
        w.join();
    }
    // `out` is still open here: the bytes are complete because each println flushed its line.
    const std::string text(bytes.begin(), bytes.end());
    int count = 0;
    for (std::size_t start = 0; start < text.size(); ++count) {
        const std::size_t end = text.find('\n', start);
        ASSERT_NE(end, std::string::npos);
        const std::string line = text.substr(start, end - start);
        EXPECT_TRUE(line == utf8(lines[0]) || line == utf8(lines[1])) << line;
        start = end + 1;
    }
    // Intact lines alone would not reveal a lost one, so the total must be 2 * 500 = 1000.
    EXPECT_EQ(count, 2 * kLines);
}

TEST(StringOutputStreamTest, CollectsTextAndWholeCodePointsOnly)
{
    StringOutputStream out;
    out.print(String("abc"));
    // The letter A as one four-byte big-endian code point.
    const std::uint8_t a[] = {0x00, 0x00, 0x00, 0x41};
    out.write(a, 4);
    EXPECT_EQ(utf8(out.getText()), "abcA");
    // Three bytes are not a whole code point, so the text stays as it was, and the println that
    // follows is not garbled by them.
    out.write(a, 3);
    EXPECT_EQ(utf8(out.getText()), "abcA");
    out.println(String("\xC3\xA9"));
    EXPECT_EQ(utf8(out.getText()), "abcA\xC3\xA9\n");
    EXPECT_EQ(utf8(StringOutputStream().getText()), "");
}

TEST(AlignedBufferTest, ResizeKeepsThePrefixAligned)
{
    AlignedBuffer buffer;
    buffer.resize(64);
    for (int i = 0; i < 64; ++i) {
        static_cast<std::uint8_t*>(buffer.data)[i] = static_cast<std::uint8_t>(i);
    }
    // Shrinking to 32 and growing again promises only the first 32 bytes, so the last loop checks
    // no further. The alignment is checked after each step, as a resize may move the data.
    buffer.resize(32);
    EXPECT_EQ(reinterpret_cast<std::uintptr_t>(buffer.data) % 32, 0u);
    buffer.resize(64);
    EXPECT_EQ(reinterpret_cast<std::uintptr_t>(buffer.data) % 32, 0u);
    EXPECT_EQ(buffer.size, 64u);
    for (int i = 0; i < 32; ++i) {
        EXPECT_EQ(static_cast<std::uint8_t*>(buffer.data)[i], i);
    }
}

} // namespace
} // namespace base::core
