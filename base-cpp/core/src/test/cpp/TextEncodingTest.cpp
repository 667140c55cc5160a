/*
 * Checks the encodings through their byte source and sink interfaces, with vectors in place of
 * streams. Tables drive single decode and encode steps, including malformed input. Further tests
 * cover whole texts with a count or a terminator, where the source's position shows how much was
 * consumed. The shared instances' widths and byte orders are checked at the end.
 */
#include "base/core/Exception.h"
#include "base/core/String.h"
#include "base/core/TextEncoding.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace base::core {
namespace {

using Bytes = std::vector<uint8_t>;

// The encodings' byte seam over a vector, as a stream would feed it.
class VectorSource final : public TextEncoding::ByteSource {
public:
    explicit VectorSource(Bytes bytes) : mBytes(std::move(bytes)) {}
    size_t position() const { return mPosition; }

    uint8_t readByte() override
    {
        // An exhausted source throws rather than answering a marker value. The encodings build on
        // this: depending on where in a step it happens, the end passes through, becomes a
        // decoding error or ends the text.
        if (mPosition >= mBytes.size()) {
            throw EOSException();
        }
        return mBytes[mPosition++];
    }
    uint16_t readUnit16(EndianMode mode) override
    {
        // Separate statements fix the order of the two reads, which a single expression would
        // leave open. If the second byte is lacking, the first has been consumed when the
        // exception leaves.
        uint16_t a = readByte();
        uint16_t b = readByte();
        return mode == BigEndian ? static_cast<uint16_t>(a << 8 | b) : static_cast<uint16_t>(b << 8 | a);
    }
    uint32_t readUnit32(EndianMode mode) override
    {
        uint32_t v = 0;
        for (int i = 0; i < 4; ++i) {
            uint32_t b = readByte();
            // The byte is widened to 32 bits before the shift, so a shift by 24 keeps its top bit.
            // Big-endian 00 01 F6 00 gives 0x10000 | 0xF600 = 0x1F600.
            v |= mode == BigEndian ? b << (24 - 8 * i) : b << (8 * i);
        }
        return v;
    }

private:
    Bytes mBytes;
    size_t mPosition = 0;
};

// Collects what an encoding writes, in order. The bytes are public so that a test can compare them
// directly, and an empty vector proves that nothing was written.
class VectorSink final : public TextEncoding::ByteSink {
public:
    Bytes bytes;
    void writeByte(uint8_t value) override { bytes.push_back(value); }
    void writeUnit16(uint16_t value, EndianMode mode) override
    {
        // 0xD83D becomes D8 3D in big-endian order and 3D D8 in little-endian order.
        if (mode == BigEndian) {
            bytes.insert(bytes.end(), {uint8_t(value >> 8), uint8_t(value)});
        } else {
            bytes.insert(bytes.end(), {uint8_t(value), uint8_t(value >> 8)});
        }
    }
    void writeUnit32(uint32_t value, EndianMode mode) override
    {
        for (int i = 0; i < 4; ++i) {
            // The shift brings the wanted byte to the bottom and the cast drops the rest. For
            // 0x1F600 the big-endian shifts 24, 16, 8 and 0 give 00 01 F6 00.
            bytes.push_back(uint8_t(mode == BigEndian ? value >> (24 - 8 * i) : value >> (8 * i)));
        }
    }
};

std::u32string codePoints(const String& s)
{
    return s.isEmpty() ? std::u32string() : std::u32string(s.getCodePoints(), static_cast<size_t>(s.length()));
}

// A row expects either code points or an error message. The encoding is pointed to, not owned; the
// rows use the shared instances.
struct DecodeRow {
    const TextEncoding* encoding;
    Bytes bytes;
    std::u32string expected; // every code point of the steps, in order
    const char* error;       // the TextDecodingException message, or null
};

TEST(TextEncodingTest, DecodesEachStepOrRefusesMalformedInput)
{
    const TextEncoding& utf8 = TextEncoding::UTF8;
    const TextEncoding& be16 = TextEncoding::UTF16_BE;
    const TextEncoding& le16 = TextEncoding::UTF16_LE;
    // The accepted oddities follow from plain bit assembly. C0 81 is 0 << 6 | 1 = 1, ED A0 80 is
    // 0xD000 + 0x800 = 0xD800, and F7 BF BF BF fills all 21 bits, 0x1FFFFF, beyond the Unicode
    // range. In UTF-16 a lone surrogate is answered as it is, and half a unit after a lead
    // surrogate is dropped without an error.
    const DecodeRow rows[] = {
        {&utf8, {0x41}, U"A", nullptr},
        {&utf8, {0xC3, 0xA9}, U"\u00E9", nullptr},
        {&utf8, {0xE2, 0x82, 0xAC}, U"\u20AC", nullptr},
        {&utf8, {0xF0, 0x9F, 0x98, 0x80}, U"\U0001F600", nullptr},
        {&utf8, {0xC0, 0x81}, U"\u0001", nullptr},                // overlong, accepted
        {&utf8, {0xED, 0xA0, 0x80}, std::u32string{0xD800}, nullptr}, // surrogate, accepted
        {&utf8, {0xF7, 0xBF, 0xBF, 0xBF}, std::u32string{0x1FFFFF}, nullptr},
        {&utf8, {0xC3, 0x28}, U"", "Invalid UTF8 encoding"},
        {&utf8, {0xC3}, U"", "Unexpected end of string"},
        {&utf8, {0x80}, U"", "Invalid UTF8 encoding"},
        {&utf8, {0xBF}, U"", "Invalid UTF8 encoding"},
        {&utf8, {0xF8, 0x80, 0x80, 0x80, 0x80}, U"", "Invalid UTF8 encoding"},
        {&utf8, {0xFF}, U"", "Invalid UTF8 encoding"},
        {&utf8, {0xE2, 0x28}, U"", "Unexpected end of string"}, // both bytes read before either is checked
        {&utf8, {0xE2, 0x28, 0xA1}, U"", "Invalid UTF8 encoding"},
        {&utf8, {0xF0, 0x9F, 0x98}, U"", "Unexpected end of string"},
        {&be16, {0xD8, 0x3D, 0xDE, 0x00}, U"\U0001F600", nullptr},
        {&be16, {0xD8, 0x3D, 0x00, 0x41}, std::u32string{0xD83D, 0x41}, nullptr},
        {&be16, {0xD8, 0x3D}, std::u32string{0xD83D}, nullptr},
        {&be16, {0xD8, 0x3D, 0xDE}, std::u32string{0xD83D}, nullptr},
        {&be16, {0xDE, 0x00}, std::u32string{0xDE00}, nullptr},
        {&be16, {0xFE, 0xFF}, std::u32string{0xFEFF}, nullptr},
        {&le16, {0x3D, 0xD8, 0x00, 0xDE}, U"\U0001F600", nullptr},
        {&le16, {0xE9, 0x00}, U"\u00E9", nullptr},
        {&TextEncoding::UTF32_BE, {0x00, 0x01, 0xF6, 0x00}, U"\U0001F600", nullptr},
        {&TextEncoding::UTF32_LE, {0x00, 0xF6, 0x01, 0x00}, U"\U0001F600", nullptr},
        {&TextEncoding::ASCII, {0x7F}, U"\u007F", nullptr},
        {&TextEncoding::ASCII, {0xE9}, U"", "Invalid ASCII byte: e9"},
        {&TextEncoding::ASCII, {0x80}, U"", "Invalid ASCII byte: 80"},
        {&TextEncoding::SAFE_ASCII, {0xE9}, U"?", nullptr},
        {&TextEncoding::LATIN1, {0xE9}, U"\u00E9", nullptr},
        {&TextEncoding::LATIN1, {0xFF}, U"\u00FF", nullptr},
    };
    for (size_t i = 0; i < std::size(rows); ++i) {
        const DecodeRow& row = rows[i];
        VectorSource source(row.bytes);
        try {
            // One step only: a row's bytes must not hold more than a single step can read.
            DecodedChar c = row.encoding->decodeFrom(source);
            std::u32string got{static_cast<char32_t>(c.first)};
            // A second code point appears when a UTF-16 lead surrogate is followed by a unit that
            // does not complete the pair, as in D8 3D 00 41.
            if (c.hasSecond) {
                got.push_back(static_cast<char32_t>(c.second));
            }
            EXPECT_EQ(row.error, nullptr) << "row " << i << " decoded without an error";
            EXPECT_EQ(got, row.expected) << "row " << i;
        } catch (const TextDecodingException& e) {
            // This must be an ASSERT: the next line compares a std::string with row.error, which
            // may not be null there.
            ASSERT_NE(row.error, nullptr) << "row " << i << ": " << e.getMessage().toStdString();
            EXPECT_EQ(e.getMessage().toStdString(), row.error) << "row " << i;
            // No cause is attached, even where the source's EOSException led to "Unexpected end of
            // string".
            EXPECT_EQ(e.getCause(), nullptr);
        }
    }
}

// With no bytes at all there is no malformed text to report, so callers can treat EOSException as
// a regular end.
TEST(TextEncodingTest, EndOfInputAtTheStartOfAStepIsTheStreamsException)
{
    for (const TextEncoding* encoding : {&TextEncoding::UTF8, &TextEncoding::UTF16_BE, &TextEncoding::UTF32_LE,
                                         &TextEncoding::ASCII, &TextEncoding::LATIN1}) {
        VectorSource empty({});
        EXPECT_THROW(encoding->decodeFrom(empty), EOSException);
    }
    // Half of the first unit counts as the end as well. This differs from half of a second unit,
    // which is dropped because the first can still be answered.
    VectorSource oddByte({0x41});
    EXPECT_THROW(TextEncoding::UTF16_LE.decodeFrom(oddByte), EOSException);
}

// An empty expected vector means that the code point is skipped without output or exception, as
// UTF8 does with 0x110000.
struct EncodeRow {
    const TextEncoding* encoding;
    char32_t codePoint;
    Bytes expected;
};

TEST(TextEncodingTest, EncodesEachCodePoint)
{
    // The UTF-8 rows sit on or next to the points where the length changes: 0x7F takes one byte,
    // 0x80 two, 0x800 three. For 0x20AC the bit groups 2, 0x02 and 0x2C give E2 82 AC. SAFE_ASCII
    // and LATIN1 write '?' for what they lack.
    const EncodeRow rows[] = {
        {&TextEncoding::UTF8, U'A', {0x41}},
        {&TextEncoding::UTF8, 0x7F, {0x7F}},
        {&TextEncoding::UTF8, 0x80, {0xC2, 0x80}},
        {&TextEncoding::UTF8, 0xE9, {0xC3, 0xA9}},
        {&TextEncoding::UTF8, 0x800, {0xE0, 0xA0, 0x80}},
        {&TextEncoding::UTF8, 0x20AC, {0xE2, 0x82, 0xAC}},
        {&TextEncoding::UTF8, 0xFEFF, {0xEF, 0xBB, 0xBF}},
        {&TextEncoding::UTF8, 0x1F600, {0xF0, 0x9F, 0x98, 0x80}},
        {&TextEncoding::UTF8, 0x10FFFF, {0xF4, 0x8F, 0xBF, 0xBF}},
        {&TextEncoding::UTF8, 0x110000, {}},
        {&TextEncoding::UTF16_LE, 0x1F600, {0x3D, 0xD8, 0x00, 0xDE}},
        {&TextEncoding::UTF16_BE, 0x1F600, {0xD8, 0x3D, 0xDE, 0x00}},
        {&TextEncoding::UTF16_BE, 0xE9, {0x00, 0xE9}},
        {&TextEncoding::UTF16_LE, 0xFFFF, {0xFF, 0xFF}},
        {&TextEncoding::UTF32_LE, 0x1F600, {0x00, 0xF6, 0x01, 0x00}},
        {&TextEncoding::UTF32_BE, 0x1F600, {0x00, 0x01, 0xF6, 0x00}},
        {&TextEncoding::ASCII, U'z', {0x7A}},
        {&TextEncoding::SAFE_ASCII, 0xE9, {0x3F}},
        {&TextEncoding::SAFE_ASCII, 0x7F, {0x7F}},
        {&TextEncoding::LATIN1, 0xE9, {0xE9}},
        {&TextEncoding::LATIN1, 0xFF, {0xFF}},
        {&TextEncoding::LATIN1, 0x100, {0x3F}},
    };
    for (size_t i = 0; i < std::size(rows); ++i) {
        VectorSink sink;
        rows[i].encoding->encodeTo(rows[i].codePoint, sink);
        EXPECT_EQ(sink.bytes, rows[i].expected) << "row " << i;
    }
}

TEST(TextEncodingTest, AsciiRefusesWhatItCannotEncode)
{
    VectorSink sink;
    try {
        TextEncoding::ASCII.encodeTo(0xE9, sink);
        ADD_FAILURE();
    } catch (const TextEncodingException& e) {
        // The message carries the character itself as UTF-8, not its number.
        EXPECT_EQ(e.getMessage().toStdString(), "Character '\xC3\xA9' cannot be encoded in ASCII format");
    }
    // The refusal comes before the first write, so the output holds no partial character.
    EXPECT_TRUE(sink.bytes.empty());
}

TEST(TextEncodingTest, CountedDecodeDropsNulsAndStopsAtTheCountOrTheEnd)
{
    VectorSource abc({'a', 0, 'b', 'c', 'd'});
    EXPECT_EQ(codePoints(TextEncoding::UTF8.decodeTextFrom(abc, 3)), U"abc");
    // Four bytes for three characters: the dropped zero does not use up the count, and 'd' is left
    // unread.
    EXPECT_EQ(abc.position(), 4u);

    VectorSource all({'x', 0, 'y'});
    // A count of -1 sets no limit, so the text runs to the end of the source.
    EXPECT_EQ(codePoints(TextEncoding::UTF8.decodeTextFrom(all, -1)), U"xy");

    VectorSource none({});
    EXPECT_EQ(TextEncoding::UTF8.decodeTextFrom(none, -1).getBuffer(), nullptr);

    // A two-code-point step keeps the second only while the count allows.
    VectorSource pair({0xD8, 0x3D, 0x00, 0x41, 0x00, 0x42});
    EXPECT_EQ(codePoints(TextEncoding::UTF16_BE.decodeTextFrom(pair, 1)), std::u32string{0xD83D});
    // The 0x0041 was read in the same step as the surrogate and is gone although the text does not
    // hold it. The next read starts at 0x0042.
    EXPECT_EQ(pair.position(), 4u);

    // Malformed bytes are not an end: the exception passes on.
    VectorSource bad({'a', 0xFF});
    EXPECT_THROW(TextEncoding::UTF8.decodeTextFrom(bad, -1), TextDecodingException);
}

TEST(TextEncodingTest, DecodeUntilConsumesTheTerminator)
{
    VectorSource lines({'a', 'b', '\n', 'c', 'd'});
    EXPECT_EQ(codePoints(TextEncoding::UTF8.decodeUntilFrom(lines, U'\n', -1)), U"ab");
    EXPECT_EQ(lines.position(), 3u);
    // Without a terminator the end of the source ends the text and no exception reaches the
    // caller.
    EXPECT_EQ(codePoints(TextEncoding::UTF8.decodeUntilFrom(lines, U'\n', -1)), U"cd");

    // A zero ends the text here and is consumed, whereas the counted decode drops it and reads on.
    VectorSource nul({'a', 0, 'b'});
    EXPECT_EQ(codePoints(TextEncoding::UTF8.decodeUntilFrom(nul, U'\n', -1)), U"a");
    EXPECT_EQ(nul.position(), 2u);

    VectorSource limited({'a', 'b', 'c', '\n'});
    EXPECT_EQ(codePoints(TextEncoding::UTF8.decodeUntilFrom(limited, U'\n', 2)), U"ab");
    // The limit is checked before another step is read, so 'c' is still in the source.
    EXPECT_EQ(limited.position(), 2u);

    // The terminator as the second code point of a step ends the text.
    VectorSource pair({0xD8, 0x3D, 0x00, 0x0A, 0x00, 0x42});
    EXPECT_EQ(codePoints(TextEncoding::UTF16_BE.decodeUntilFrom(pair, U'\n', -1)), std::u32string{0xD83D});
}

// The widths are in bytes. The UTF-16 figures describe one unit; a code point above 0xFFFF takes
// two units, 4 bytes.
TEST(TextEncodingTest, WidthsAndByteLengths)
{
    struct Row {
        const TextEncoding* encoding;
        int minBytes;
        int maxBytes;
    } rows[] = {
        {&TextEncoding::ASCII, 1, 1},    {&TextEncoding::SAFE_ASCII, 1, 1}, {&TextEncoding::LATIN1, 1, 4},
        {&TextEncoding::UTF8, 1, 4},     {&TextEncoding::UTF16_LE, 2, 2},   {&TextEncoding::UTF16_BE, 2, 2},
        {&TextEncoding::UTF32_LE, 4, 4}, {&TextEncoding::UTF32_BE, 4, 4},
    };
    for (const Row& row : rows) {
        EXPECT_EQ(row.encoding->getMinBytesPerChar(), row.minBytes);
        EXPECT_EQ(row.encoding->getMaxBytesPerChar(), row.maxBytes);
    }
    EXPECT_EQ(UTF16Encoding::MIN_BYTES_PER_CHAR, 2);
    EXPECT_EQ(UTF32Encoding::MIN_BYTES_PER_CHAR, 4);
    // getByteLength() answers bytes without the terminator. In UTF-8 'h' is 1, U+00E9 is 2 and
    // "llo" is 3, together 6; the wider forms multiply their units by 2 or 4.
    EXPECT_EQ(TextEncoding::UTF8.getByteLength("h\xC3\xA9llo"), 6);
    EXPECT_EQ(TextEncoding::UTF16_LE.getByteLength(u"ab"), 4);
    EXPECT_EQ(TextEncoding::UTF32_BE.getByteLength(U"abc"), 12);
    EXPECT_EQ(TextEncoding::LATIN1.getByteLength(""), 0);
}

TEST(TextEncodingTest, SharedInstancesHaveTheirByteOrder)
{
    // The cast to a reference throws if the shared instance is of another class, so this checks
    // the type along with the byte order.
    EXPECT_EQ(dynamic_cast<const UTF16Encoding&>(TextEncoding::UTF16_LE).getEndianMode(), LittleEndian);
    EXPECT_EQ(dynamic_cast<const UTF16Encoding&>(TextEncoding::UTF16_BE).getEndianMode(), BigEndian);
    EXPECT_EQ(dynamic_cast<const UTF32Encoding&>(TextEncoding::UTF32_LE).getEndianMode(), LittleEndian);
    EXPECT_EQ(dynamic_cast<const UTF32Encoding&>(TextEncoding::UTF32_BE).getEndianMode(), BigEndian);
    // Stack instances behave like the shared ones.
    UTF16Encoding local(BigEndian);
    VectorSink sink;
    local.encodeTo(0x1F600, sink);
    EXPECT_EQ(sink.bytes, (Bytes{0xD8, 0x3D, 0xDE, 0x00}));
}

} // namespace
} // namespace base::core
