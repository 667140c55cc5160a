#include <atomic>
#include <cmath>
#include <cstdlib>
#include <functional>
#include <limits>
#include <new>

#include <gtest/gtest.h>

#include "StreamTestSupport.h"
#include "support/TempDir.h"
#include "base/core/Exception.h"
#include "base/core/MemoryInputStream.h"
#include "base/core/SmartPtr.h"
#include "base/core/String.h"
#include "base/core/StringBuilder.h"
#include "base/core/TextEncoding.h"
#include "base/core/VectorOutputStream.h"

// The replacement pair below is malloc/free on both sides; GCC cannot see that through inlining.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"

// Records the largest single heap request while armed, so a test can show
// that a length read from a stream does not drive the allocation.
namespace {
std::atomic<bool> gTrackAllocations{false};
std::atomic<std::size_t> gLargestAllocation{0};
} // namespace

namespace {
void* trackedAllocation(std::size_t size) noexcept
{
    if (gTrackAllocations.load(std::memory_order_relaxed)) {
        std::size_t seen = gLargestAllocation.load(std::memory_order_relaxed);
        while (size > seen && !gLargestAllocation.compare_exchange_weak(seen, size)) {
        }
    }
    return std::malloc(size == 0 ? 1 : size);
}
} // namespace

// Every unaligned form is replaced, so each allocation and its release meet
// the same allocator.
void* operator new(std::size_t size)
{
    if (void* p = trackedAllocation(size)) {
        return p;
    }
    throw std::bad_alloc();
}
void* operator new[](std::size_t size)
{
    return operator new(size);
}
void* operator new(std::size_t size, const std::nothrow_t&) noexcept
{
    return trackedAllocation(size);
}
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept
{
    return trackedAllocation(size);
}
void operator delete(void* p) noexcept
{
    std::free(p);
}
void operator delete[](void* p) noexcept
{
    std::free(p);
}
void operator delete(void* p, std::size_t) noexcept
{
    std::free(p);
}
void operator delete[](void* p, std::size_t) noexcept
{
    std::free(p);
}
void operator delete(void* p, const std::nothrow_t&) noexcept
{
    std::free(p);
}
void operator delete[](void* p, const std::nothrow_t&) noexcept
{
    std::free(p);
}

namespace base::core {
namespace {

using test::Bytes;
using test::ChunkedInputStream;
using test::utf8;

Bytes written(EndianMode mode, const std::function<void(OutputStream&)>& write)
{
    Bytes bytes;
    SmartPtr<OutputStream> out(new VectorOutputStream(&bytes, nullptr, mode));
    write(*out);
    return bytes;
}

struct StringForm {
    const char* name;
    std::u32string text;
    EndianMode mode;
    Bytes bytes;
};

String fromCodePoints(const std::u32string& text)
{
    StringBuilder builder;
    for (char32_t c : text) {
        builder.append(c);
    }
    return builder.toString();
}

const StringForm kStringForms[] = {
    {"empty", U"", BigEndian, {0x00, 0x00, 0x00, 0x00}},
    {"ascii BE", U"abc", BigEndian, {0x00, 0x00, 0x00, 0x03, 0x61, 0x62, 0x63}},
    {"ascii LE", U"abc", LittleEndian, {0x03, 0x00, 0x00, 0x00, 0x61, 0x62, 0x63}},
    {"e-acute BE", U"\u00E9", BigEndian, {0x80, 0x00, 0x00, 0x01, 0x00, 0xE9}},
    // The units stay most significant byte first on a little-endian stream.
    {"e-acute LE", U"\u00E9", LittleEndian, {0x01, 0x00, 0x00, 0x80, 0x00, 0xE9}},
    {"surrogate pair BE", U"\U0001F600", BigEndian, {0x80, 0x00, 0x00, 0x02, 0xD8, 0x3D, 0xDE, 0x00}},
    {"surrogate pair LE", U"\U0001F600", LittleEndian, {0x02, 0x00, 0x00, 0x80, 0xD8, 0x3D, 0xDE, 0x00}},
    // One code point of 0x80 or above puts the whole text in the UTF-16 form.
    {"mixed BE", U"a\u00E9", BigEndian, {0x80, 0x00, 0x00, 0x02, 0x00, 0x61, 0x00, 0xE9}},
};

TEST(ByteStreamTest, WritesAndReadsStringOnAStreamInBothByteOrders)
{
    for (const auto& form : kStringForms) {
        SCOPED_TRACE(form.name);
        const String text = fromCodePoints(form.text);
        EXPECT_EQ(written(form.mode, [&](OutputStream& out) { out.writeString(text); }), form.bytes);

        MemoryInputStream in(form.bytes.data(), form.bytes.size(), nullptr, form.mode);
        const String back = in.readString();
        EXPECT_TRUE(back == text);
        EXPECT_EQ(in.getPosition(), form.bytes.size());
    }
}

TEST(ByteStreamTest, ReadsEmptyUtf16HeaderAsEmptyString)
{
    const Bytes bytes = {0x80, 0x00, 0x00, 0x00, 0x41};
    MemoryInputStream in(bytes.data(), bytes.size());
    EXPECT_EQ(in.readString().length(), 0);
    EXPECT_EQ(in.getPosition(), 4u);
}

TEST(ByteStreamTest, ReadsStringBodiesOnBothSidesOfTheStackBuffer)
{
    for (std::uint32_t size : {1023u, 1024u, 70000u}) {
        SCOPED_TRACE(size);
        Bytes bytes = {static_cast<std::uint8_t>(size >> 24), static_cast<std::uint8_t>(size >> 16),
                       static_cast<std::uint8_t>(size >> 8), static_cast<std::uint8_t>(size)};
        for (std::uint32_t i = 0; i < size; ++i) {
            bytes.push_back(static_cast<std::uint8_t>('a' + i % 26));
        }
        // Small reads make the growing body gather its bytes over many calls.
        ChunkedInputStream in(bytes, 333);
        const String text = in.readString();
        ASSERT_EQ(text.length(), static_cast<int>(size));
        EXPECT_EQ(text.charAt(0), U'a');
        EXPECT_EQ(text.charAt(static_cast<int>(size) - 1), static_cast<char32_t>('a' + (size - 1) % 26));
    }
}

TEST(ByteStreamTest, StringErrors)
{
    const Bytes shortBody = {0x00, 0x00, 0x00, 0x05, 0x61, 0x62};
    MemoryInputStream shortIn(shortBody.data(), shortBody.size());
    EXPECT_THROW(shortIn.readString(), EOSException);

    const Bytes nonAscii = {0x00, 0x00, 0x00, 0x01, 0xE9};
    MemoryInputStream nonAsciiIn(nonAscii.data(), nonAscii.size());
    EXPECT_THROW(nonAsciiIn.readString(), TextDecodingException);
}

TEST(ByteStreamTest, HostileStringLengthEndsInEndOfStreamWithoutAHugeAllocation)
{
    const Bytes headers[] = {
        {0x7F, 0xFF, 0xFF, 0xFF},             // 2 GiB of ASCII announced
        {0xFF, 0xFF, 0xFF, 0xFF},             // 4 GiB of UTF-16 announced
        {0xFF, 0xFF, 0xFF, 0xFF, 0x00, 0x41}, // and a little body
    };
    for (const auto& bytes : headers) {
        MemoryInputStream in(bytes.data(), bytes.size());
        gLargestAllocation = 0;
        gTrackAllocations = true;
        EXPECT_THROW(in.readString(), EOSException);
        gTrackAllocations = false;
        EXPECT_LT(gLargestAllocation.load(), std::size_t{1} << 20);
    }
}

struct NumberForm {
    const char* name;
    std::function<void(OutputStream&)> write;
    std::function<bool(InputStream&)> readsBack;
    EndianMode mode;
    Bytes bytes;
};

TEST(ByteStreamTest, NumbersInBothByteOrders)
{
    const NumberForm forms[] = {
        {"int16 BE", [](OutputStream& o) { o.writeInt16(0x0102); }, [](InputStream& i) { return i.readInt16() == 0x0102; }, BigEndian, {0x01, 0x02}},
        {"int16 LE", [](OutputStream& o) { o.writeInt16(0x0102); }, [](InputStream& i) { return i.readInt16() == 0x0102; }, LittleEndian, {0x02, 0x01}},
        {"int32 BE", [](OutputStream& o) { o.writeInt32(-2); }, [](InputStream& i) { return i.readInt32() == -2; }, BigEndian, {0xFF, 0xFF, 0xFF, 0xFE}},
        {"int32 LE", [](OutputStream& o) { o.writeInt32(0x01020304); }, [](InputStream& i) { return i.readInt32() == 0x01020304; }, LittleEndian, {0x04, 0x03, 0x02, 0x01}},
        {"int64 BE", [](OutputStream& o) { o.writeInt64(0x0102030405060708); }, [](InputStream& i) { return i.readInt64() == 0x0102030405060708; }, BigEndian, {1, 2, 3, 4, 5, 6, 7, 8}},
        {"int64 LE", [](OutputStream& o) { o.writeInt64(0x0102030405060708); }, [](InputStream& i) { return i.readInt64() == 0x0102030405060708; }, LittleEndian, {8, 7, 6, 5, 4, 3, 2, 1}},
        {"float BE", [](OutputStream& o) { o.writeFloat(1.0f); }, [](InputStream& i) { return i.readFloat() == 1.0f; }, BigEndian, {0x3F, 0x80, 0x00, 0x00}},
        {"float LE -0", [](OutputStream& o) { o.writeFloat(-0.0f); }, [](InputStream& i) { return std::signbit(i.readFloat()); }, LittleEndian, {0x00, 0x00, 0x00, 0x80}},
        {"double BE", [](OutputStream& o) { o.writeDouble(1.0); }, [](InputStream& i) { return i.readDouble() == 1.0; }, BigEndian, {0x3F, 0xF0, 0, 0, 0, 0, 0, 0}},
        {"double LE", [](OutputStream& o) { o.writeDouble(1.0); }, [](InputStream& i) { return i.readDouble() == 1.0; }, LittleEndian, {0, 0, 0, 0, 0, 0, 0xF0, 0x3F}},
        {"explicit BE on LE stream", [](OutputStream& o) { o.writeInt32BE(1); }, [](InputStream& i) { return i.readInt32BE() == 1; }, LittleEndian, {0, 0, 0, 1}},
        {"native", [](OutputStream& o) { o.writeNativeInt16(1); }, [](InputStream& i) { return i.readNativeInt16() == 1; }, BigEndian, {1, 0}},
        {"int8 and bool", [](OutputStream& o) { o.writeInt8(-1); o.writeByte(1); }, [](InputStream& i) { return i.readByte() == 0xFF && i.readBool(); }, BigEndian, {0xFF, 0x01}},
    };
    for (const auto& form : forms) {
        SCOPED_TRACE(form.name);
        EXPECT_EQ(written(form.mode, form.write), form.bytes);
        MemoryInputStream in(form.bytes.data(), form.bytes.size(), nullptr, form.mode);
        EXPECT_TRUE(form.readsBack(in));
        EXPECT_EQ(in.getPosition(), form.bytes.size());
    }
}

TEST(ByteStreamTest, NaNPayloadTravelsUnchanged)
{
    const double nan = std::bit_cast<double>(std::uint64_t{0x7FF0000000000ABC});
    const Bytes bytes = written(BigEndian, [&](OutputStream& out) { out.writeDouble(nan); });
    MemoryInputStream in(bytes.data(), bytes.size());
    EXPECT_EQ(std::bit_cast<std::uint64_t>(in.readDouble()), 0x7FF0000000000ABCu);
}

TEST(ByteStreamTest, ReadersTreatAnyNonZeroModeAsLittleEndian)
{
    const Bytes bytes = {0x01, 0x02};
    for (auto [mode, expected] : {std::pair{BigEndian, 258}, {LittleEndian, 513}, {static_cast<EndianMode>(7), 513}}) {
        MemoryInputStream in(bytes.data(), bytes.size());
        EXPECT_EQ(in.readInt16(mode), expected);
    }
}

TEST(ByteStreamTest, EveryTypedWriteReachesWriteOnce)
{
    test::RecordingOutputStream out;
    out.writeInt16(1);
    out.writeInt32(1, LittleEndian);
    out.writeInt64(1);
    out.writeFloat(1.0f, LittleEndian);
    out.writeDoubleBE(1.0);
    ASSERT_EQ(out.writes.size(), 5u);
    const std::size_t sizes[] = {2, 4, 8, 4, 8};
    for (std::size_t i = 0; i < 5; ++i) {
        EXPECT_EQ(out.writes[i].size(), sizes[i]);
    }
}

TEST(ByteStreamTest, ShortStreamsAndBadValues)
{
    const Bytes three = {1, 2, 3};
    MemoryInputStream in(three.data(), three.size());
    EXPECT_THROW(in.readInt32(), EOSException);

    const Bytes two = {2};
    MemoryInputStream boolIn(two.data(), two.size());
    try {
        boolIn.readBool();
        FAIL();
    } catch (const IOException& e) {
        EXPECT_EQ(utf8(e.getMessage()), "Unexpected value for bool");
    }

    ChunkedInputStream plain({}, 1);
    EXPECT_THROW(plain.readByte(), EOSException);
    const std::pair<std::function<void()>, const char*> unsupported[] = {
        {[&] { plain.getPosition(); }, "Position is not supported"},
        {[&] { plain.getLength(); }, "Length is not supported"},
        {[&] { plain.seek(0); }, "Seeking is not supported"},
    };
    for (const auto& [call, message] : unsupported) {
        try {
            call();
            FAIL() << message;
        } catch (const IOException& e) {
            EXPECT_EQ(utf8(e.getMessage()), message);
        }
    }
}

TEST(ByteStreamTest, SkipWithoutOwnSkipReadsInBoundedSteps)
{
    ChunkedInputStream in(Bytes(6000, 0), 100000);
    in.skip(5000);
    EXPECT_EQ(in.position(), 5000u);
    EXPECT_GE(in.readCalls, 5);
    EXPECT_LE(in.largestRequest, 1024u);
    EXPECT_THROW(in.skip(1001), EOSException);
}

TEST(ByteStreamTest, ReadsLinesAndText)
{
    const Bytes bytes = {'a', 'b', '\r', '\n', 'c', 'd'};
    MemoryInputStream in(bytes.data(), bytes.size());
    EXPECT_TRUE(in.readLine() == String("ab\r"));
    EXPECT_TRUE(in.readLine() == String("cd"));
    EXPECT_EQ(in.readLine().length(), 0);

    const Bytes text = {'a', 0, 'b', 'c', 'd'};
    MemoryInputStream textIn(text.data(), text.size());
    EXPECT_TRUE(textIn.readText(3) == String("abc"));
}

TEST(ByteStreamTest, PrintsThroughTheGivenEncoding)
{
    EXPECT_EQ(written(BigEndian, [](OutputStream& out) { out.println("x", TextEncoding::UTF16_LE); }),
              (Bytes{0x78, 0x00, 0x0A, 0x00}));
    EXPECT_EQ(written(BigEndian, [](OutputStream& out) { out.println(String("\xC3\xA9")); }),
              (Bytes{0xC3, 0xA9, 0x0A}));
}

TEST(ByteStreamDeathTest, WriterWithUnknownModeIsAFatalStop)
{
    test::TempDir dir;
    EXPECT_EXIT(
        {
            dir.enter();
            Bytes bytes;
            VectorOutputStream out(&bytes);
            out.writeInt32(1, static_cast<EndianMode>(7));
        },
        testing::ExitedWithCode(134), "Illegal state: Unknown endian mode");
}

} // namespace
} // namespace base::core
