/*
 * Runs the encodings over real streams: encoding a code point, a String or a UTF-8 C string to a
 * VectorOutputStream, and decoding from a MemoryInputStream. The decoding tests also check the
 * stream position, because a caller may go on reading after the text.
 */
#include "base/core/Exception.h"
#include "base/core/MemoryInputStream.h"
#include "base/core/String.h"
#include "base/core/TextEncoding.h"
#include "base/core/VectorOutputStream.h"

#include <gtest/gtest.h>

#include <functional>
#include <vector>

namespace base::core {
namespace {

using Bytes = std::vector<uint8_t>;

std::u32string codePoints(const String& s)
{
    return s.isEmpty() ? std::u32string() : std::u32string(s.getCodePoints(), static_cast<size_t>(s.length()));
}

// The encoding's own byte order wins over the stream's.
TEST(TextEncodingStreamTest, EncodesOntoAStreamInTheEncodingsByteOrder)
{
    using Write = std::function<void(OutputStream&)>;
    // U+0100 has no LATIN1 form and becomes 0x3F, '?', without an exception. An empty String
    // writes no bytes.
    struct Row {
        Write write;
        Bytes expected;
    } rows[] = {
        {[](OutputStream& out) { TextEncoding::UTF16_LE.encode(U'\U0001F600', out); }, {0x3D, 0xD8, 0x00, 0xDE}},
        {[](OutputStream& out) { TextEncoding::UTF16_BE.encode(String("a\xC3\xA9"), out); },
         {0x00, 0x61, 0x00, 0xE9}},
        {[](OutputStream& out) { TextEncoding::UTF32_LE.encode("\xE2\x82\xAC", out); }, {0xAC, 0x20, 0x00, 0x00}},
        {[](OutputStream& out) { TextEncoding::LATIN1.encode("\xC3\xA9\xC4\x80", out); }, {0xE9, 0x3F}},
        {[](OutputStream& out) { TextEncoding::UTF8.encode(String(), out); }, {}},
    };
    for (size_t i = 0; i < std::size(rows); ++i) {
        Bytes bytes;
        // The stream is big-endian on purpose: the little-endian rows would fail if its order were
        // used.
        VectorOutputStream out(&bytes, nullptr, BigEndian);
        rows[i].write(out);
        EXPECT_EQ(bytes, rows[i].expected) << "row " << i;
    }
}

// A C string is first decoded as UTF-8, so a cut sequence is a decoding error even when the target
// is UTF-8. A well-formed character that ASCII lacks is an encoding error.
TEST(TextEncodingStreamTest, EncodingACStringRefusesBadInputAndUnencodableCharacters)
{
    Bytes bytes;
    VectorOutputStream out(&bytes);
    EXPECT_THROW(TextEncoding::UTF8.encode("ok\xC3", out), TextDecodingException);
    EXPECT_THROW(TextEncoding::ASCII.encode("\xC3\xA9", out), TextEncodingException);
}

TEST(TextEncodingStreamTest, DecodesFromAStream)
{
    const uint8_t pair[] = {0xD8, 0x3D, 0x00, 0x41};
    MemoryInputStream pairIn(pair, sizeof pair);
    DecodedChar c = TextEncoding::UTF16_BE.decode(pairIn);
    // 0x0041 does not complete the lead surrogate 0xD83D, but it has already been read, so one
    // call answers both. That is why the next call finds the end.
    EXPECT_EQ(c.first, 0xD83Du);
    EXPECT_TRUE(c.hasSecond);
    EXPECT_EQ(c.second, 0x41u);
    EXPECT_THROW(TextEncoding::UTF16_BE.decode(pairIn), EOSException);

    // An end inside a sequence is malformed text, unlike the plain end of the stream above.
    const uint8_t cut[] = {0xC3};
    MemoryInputStream cutIn(cut, sizeof cut);
    try {
        TextEncoding::UTF8.decode(cutIn);
        ADD_FAILURE();
    } catch (const TextDecodingException& e) {
        EXPECT_EQ(e.getMessage().toStdString(), "Unexpected end of string");
    }
}

TEST(TextEncodingStreamTest, CountedAndTerminatedTextLeaveTheRestInTheStream)
{
    const uint8_t counted[] = {'a', 0, 'b', 'c', 'd'};
    MemoryInputStream countedIn(counted, sizeof counted);
    EXPECT_EQ(codePoints(TextEncoding::UTF8.decode(countedIn, 3)), U"abc");
    // The count covers kept characters. The zero is dropped but still consumed, so three
    // characters take 4 bytes and 'd' remains.
    EXPECT_EQ(countedIn.getPosition(), 4u);

    const uint8_t lines[] = {'a', 'b', '\n', 'c', 'd'};
    MemoryInputStream linesIn(lines, sizeof lines);
    EXPECT_EQ(codePoints(TextEncoding::UTF8.decodeUntil(linesIn, U'\n', -1)), U"ab");
    // Two letters and the newline were consumed, so the next read starts at 'c'.
    EXPECT_EQ(linesIn.getPosition(), 3u);
    EXPECT_EQ(codePoints(TextEncoding::UTF8.decode(linesIn, -1)), U"cd");
    EXPECT_EQ(TextEncoding::UTF8.decode(linesIn, -1).getBuffer(), nullptr);
}

} // namespace
} // namespace base::core
