/*
 * Checks that a stream over a String serves the text as UTF-32 big-endian bytes, four to a code
 * point, and that byte, bulk and character reads move one shared position. At the end the bulk
 * read answers 0, while the single reads throw EOSException.
 */
#include "base/core/StringInputStream.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "base/core/Exception.h"
#include "base/core/SmartPtr.h"

namespace base::core {
namespace {

SmartPtr<StringInputStream> streamOver(const char* utf8)
{
    return SmartPtr<StringInputStream>(new StringInputStream(String(utf8)));
}

TEST(StringInputStreamTest, ReadsEachCodePointAsFourBigEndianBytes)
{
    SmartPtr<StringInputStream> stream = streamOver("A\xF0\x9F\x98\x80");
    std::vector<std::uint8_t> bytes;
    for (int i = 0; i < 8; ++i) {
        bytes.push_back(stream->readByte());
    }
    // 'A' gives 00 00 00 41. The UTF-8 bytes F0 9F 98 80 are one code point, 0x1F600, so they give
    // four bytes too.
    EXPECT_EQ(bytes, (std::vector<std::uint8_t>{0x00, 0x00, 0x00, 0x41, 0x00, 0x01, 0xF6, 0x00}));
    EXPECT_THROW(stream->readByte(), EOSException);
}

TEST(StringInputStreamTest, BulkReadStopsAtTheEndWithoutThrowing)
{
    SmartPtr<StringInputStream> stream = streamOver("A");
    std::uint8_t buffer[10] = {};
    EXPECT_EQ(stream->read(buffer, 10), 4u);
    // Index 3 holds the low byte of big-endian 0x00000041.
    EXPECT_EQ(buffer[3], 0x41);
    EXPECT_EQ(stream->read(buffer, 10), 0u);
}

TEST(StringInputStreamTest, EmptyAndNullTextsAreEmptyStreams)
{
    for (const String& text : {String(), String("")}) {
        SmartPtr<StringInputStream> stream(new StringInputStream(text));
        std::uint8_t buffer[4];
        EXPECT_EQ(stream->read(buffer, 4), 0u);
        EXPECT_THROW(stream->readByte(), EOSException);
        EXPECT_THROW(stream->readChar(), EOSException);
    }
}

TEST(StringInputStreamTest, CharacterReadsAnswerWholeCodePoints)
{
    SmartPtr<StringInputStream> stream = streamOver("\xF0\x9F\x98\x80");
    DecodedChar decoded = stream->readChar();
    EXPECT_EQ(decoded.first, 0x1F600u);
    EXPECT_EQ(decoded.second, 0u);
    EXPECT_FALSE(decoded.hasSecond);
    EXPECT_THROW(stream->readChar(), EOSException);
}

TEST(StringInputStreamTest, CharacterReadAfterAByteKeepsTheOffsetWithinTheCodePoint)
{
    SmartPtr<StringInputStream> stream = streamOver("AB");
    stream->readByte();
    EXPECT_EQ(stream->readChar().first, U'A');
    // The byte read left position 1, inside 'A'. The character read answers that whole code point
    // and adds 4, giving 5, which lies inside 'B'.
    EXPECT_EQ(stream->getPosition(), 5u);
    EXPECT_EQ(stream->readChar().first, U'B');
    EXPECT_THROW(stream->readChar(), EOSException);
}

} // namespace
} // namespace base::core
