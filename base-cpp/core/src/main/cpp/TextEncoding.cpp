/*
 * Converts between code points and bytes in ASCII, Latin-1, UTF-8, UTF-16 and UTF-32, one
 * character at a time through a ByteSource or ByteSink. Each encoding supplies encodeTo and
 * decodeFrom, and the two text loops of the base class call decodeFrom repeatedly and gather the
 * result in a StringBuilder. The end of input travels as EOSException: before a character has
 * begun it ends a text loop quietly, while inside a UTF-8 sequence it becomes a
 * TextDecodingException that reaches the caller. The encodings are shared instances behind static
 * references.
 */
#include "base/core/TextEncoding.h"

#include "NoDestroy.h"
#include "base/core/Exception.h"
#include "base/core/String.h"
#include "base/core/StringBuilder.h"

#include <cstdio>
#include <cstring>

namespace base::core {

namespace {

// constinit forces initialization at compile time, so static constructors in other files can
// already use these objects, whatever order they run in.
constinit detail::NoDestroy<ASCIIEncoding> asciiInstance;
constinit detail::NoDestroy<SafeASCIIEncoding> safeAsciiInstance;
constinit detail::NoDestroy<UTF8Encoding> utf8Instance;
constinit detail::NoDestroy<Latin1Encoding> latin1Instance;
constinit detail::NoDestroy<UTF16Encoding> utf16LEInstance(LittleEndian);
constinit detail::NoDestroy<UTF16Encoding> utf16BEInstance(BigEndian);
constinit detail::NoDestroy<UTF32Encoding> utf32LEInstance(LittleEndian);
constinit detail::NoDestroy<UTF32Encoding> utf32BEInstance(BigEndian);

// Stands in for what does not fit: in both directions for safe ASCII, when encoding only for
// Latin-1.
constexpr uint32_t QUESTION_MARK = 63;

// With hasSecond false the text loops never look at second, so its 0 is not taken for a
// terminator.
DecodedChar single(uint32_t codePoint) noexcept
{
    return DecodedChar{codePoint, 0, false};
}

// A continuation byte: the end of the input here means a cut sequence.
uint8_t readContinuation(TextEncoding::ByteSource& source)
{
    // An EOSException let through here would look like a normal end to decodeNext, and the cut
    // character would vanish without an error.
    try {
        return source.readByte();
    } catch (const EOSException&) {
        throw TextDecodingException("Unexpected end of string");
    }
}

// The next character of source into c; false once the source has ended.
bool decodeNext(const TextEncoding& encoding, TextEncoding::ByteSource& source, DecodedChar& c)
{
    // Only the end of input is caught. A TextDecodingException passes through to the caller of the
    // text loop, and the text gathered so far is lost with it.
    try {
        c = encoding.decodeFrom(source);
        return true;
    } catch (const EOSException&) {
        return false;
    }
}

[[noreturn]] void throwInvalidUtf8()
{
    throw TextDecodingException("Invalid UTF8 encoding");
}

bool isContinuation(uint8_t b) noexcept
{
    // The top two bits must be 10: 0xA9 & 0xC0 is 0x80 and passes, 0x41 & 0xC0 is 0x40 and does
    // not.
    return (b & 0xC0) == 0x80;
}

// Fits the encodings in which a zero byte stands for code point 0 alone. The text must not be null
// and must end in a zero byte.
int cStringLength(const void* text)
{
    return static_cast<int>(std::strlen(static_cast<const char*>(text)));
}

// Counts bytes up to, not including, the first unit that is zero as a whole: 41 00 42 00 00 00 in
// 16-bit units gives 4. Zero looks the same in either byte order, so the endian mode is not
// needed.
template <class Unit>
int unitStringByteLength(const void* text)
{
    const unsigned char* p = static_cast<const unsigned char*>(text);
    int units = 0;
    for (;;) {
        Unit u;
        // Copied rather than read through a Unit pointer, since text may not be aligned for Unit.
        std::memcpy(&u, p + units * sizeof(Unit), sizeof(Unit));
        if (u == 0) {
            return units * static_cast<int>(sizeof(Unit));
        }
        ++units;
    }
}

} // namespace

const TextEncoding& TextEncoding::ASCII = asciiInstance.value;
const TextEncoding& TextEncoding::SAFE_ASCII = safeAsciiInstance.value;
const TextEncoding& TextEncoding::UTF8 = utf8Instance.value;
const TextEncoding& TextEncoding::LATIN1 = latin1Instance.value;
const TextEncoding& TextEncoding::UTF16_LE = utf16LEInstance.value;
const TextEncoding& TextEncoding::UTF16_BE = utf16BEInstance.value;
const TextEncoding& TextEncoding::UTF32_LE = utf32LEInstance.value;
const TextEncoding& TextEncoding::UTF32_BE = utf32BEInstance.value;

TextEncoding::~TextEncoding() = default;

// A count of -1 reads to the end of the source; otherwise count limits the characters kept, not
// the bytes read. ASCII bytes 41 00 42 43 with count 2 give "AB" and leave 43 unread. The limit is
// tested in take as well because one decode can deliver two code points.
String TextEncoding::decodeTextFrom(ByteSource& source, int count) const
{
    StringBuilder text;
    int taken = 0;
    auto take = [&](uint32_t codePoint) {
        // A code point 0 is dropped and does not count.
        if (codePoint != 0 && (count == -1 || taken < count)) {
            text.append(static_cast<char32_t>(codePoint));
            ++taken;
        }
    };
    while (count == -1 || taken < count) {
        DecodedChar c;
        if (!decodeNext(*this, source, c)) {
            break;
        }
        take(c.first);
        if (c.hasSecond) {
            take(c.second);
        }
    }
    return text.toString();
}

// Reading "ab;cd" up to ';' returns "ab" and leaves the source at 'c'. With count 2 the loop ends
// before the ';' is read, so the terminator is then still in the source.
String TextEncoding::decodeUntilFrom(ByteSource& source, char32_t terminator, int count) const
{
    StringBuilder text;
    int appended = 0;
    // True when the code point ends the text (it is consumed, not kept).
    auto ends = [&](uint32_t codePoint) { return codePoint == terminator || codePoint == 0; };
    while (count == -1 || appended < count) {
        DecodedChar c;
        if (!decodeNext(*this, source, c)) {
            break;
        }
        if (ends(c.first)) {
            break;
        }
        text.append(static_cast<char32_t>(c.first));
        ++appended;
        if (c.hasSecond) {
            // The first code point has just been counted, so the limit may be reached here,
            // between the two halves of one decode.
            if (ends(c.second) || (count != -1 && appended >= count)) {
                break;
            }
            text.append(static_cast<char32_t>(c.second));
            ++appended;
        }
    }
    return text.toString();
}

// ---- ASCII

int ASCIIEncoding::getByteLength(const void* text) const
{
    return cStringLength(text);
}

void ASCIIEncoding::encodeTo(char32_t codePoint, ByteSink& sink) const
{
    // Tested before anything is written, so a refused character leaves no byte in the sink.
    if (codePoint >= 128) {
        StringBuilder message("Character '");
        message.append(codePoint);
        message << "' cannot be encoded in ASCII format";
        throw TextEncodingException(message.toString());
    }
    sink.writeByte(static_cast<uint8_t>(codePoint));
}

DecodedChar ASCIIEncoding::decodeFrom(ByteSource& source) const
{
    uint8_t b = source.readByte();
    if (b >= 0x80) {
        // A byte has at most two hex digits, so they fit with their terminator.
        char hex[8];
        std::snprintf(hex, sizeof hex, "%x", b);
        StringBuilder message("Invalid ASCII byte: ");
        message << hex;
        throw TextDecodingException(message.toString());
    }
    return single(b);
}

// ---- Safe ASCII

int SafeASCIIEncoding::getByteLength(const void* text) const
{
    return cStringLength(text);
}

void SafeASCIIEncoding::encodeTo(char32_t codePoint, ByteSink& sink) const
{
    // Writes exactly one byte per code point and has no error of its own: U+00E9 comes out as 63.
    sink.writeByte(static_cast<uint8_t>(codePoint < 128 ? codePoint : QUESTION_MARK));
}

DecodedChar SafeASCIIEncoding::decodeFrom(ByteSource& source) const
{
    uint8_t b = source.readByte();
    // Works byte by byte, so a character stored as two bytes of 0x80 or more reads as two question
    // marks.
    return single(b < 0x80 ? b : QUESTION_MARK);
}

// ---- Latin-1

int Latin1Encoding::getByteLength(const void* text) const
{
    return cStringLength(text);
}

void Latin1Encoding::encodeTo(char32_t codePoint, ByteSink& sink) const
{
    // Latin-1 bytes equal the first 256 code points, so U+00E9 is written as E9, while U+20AC
    // becomes 63. For the same reason decoding needs no check.
    sink.writeByte(static_cast<uint8_t>(codePoint < 256 ? codePoint : QUESTION_MARK));
}

DecodedChar Latin1Encoding::decodeFrom(ByteSource& source) const
{
    return single(source.readByte());
}

// ---- UTF-8

int UTF8Encoding::getByteLength(const void* text) const
{
    return cStringLength(text);
}

// The lead byte carries the length and the top bits, each following byte six more. U+20AC takes
// three bytes: 0xE0 | 2, 0x80 | 0x02 and 0x80 | 0x2C, that is E2 82 AC.
void UTF8Encoding::encodeTo(char32_t codePoint, ByteSink& sink) const
{
    uint32_t cp = codePoint;
    if (cp < 0x80) {
        sink.writeByte(static_cast<uint8_t>(cp));
    } else if (cp < 0x800) {
        sink.writeByte(static_cast<uint8_t>(0xC0 | (cp >> 6)));
        sink.writeByte(static_cast<uint8_t>(0x80 | (cp & 0x3F)));
    } else if (cp < 0x10000) {
        sink.writeByte(static_cast<uint8_t>(0xE0 | (cp >> 12)));
        sink.writeByte(static_cast<uint8_t>(0x80 | ((cp >> 6) & 0x3F)));
        sink.writeByte(static_cast<uint8_t>(0x80 | (cp & 0x3F)));
    } else if (cp <= 0x10FFFF) {
        sink.writeByte(static_cast<uint8_t>(0xF0 | (cp >> 18)));
        sink.writeByte(static_cast<uint8_t>(0x80 | ((cp >> 12) & 0x3F)));
        sink.writeByte(static_cast<uint8_t>(0x80 | ((cp >> 6) & 0x3F)));
        sink.writeByte(static_cast<uint8_t>(0x80 | (cp & 0x3F)));
    }
    // Beyond the Unicode range there is no UTF-8 form: nothing is written.
}

DecodedChar UTF8Encoding::decodeFrom(ByteSource& source) const
{
    // Read without readContinuation on purpose: the end of input before a lead byte is a normal
    // end and must stay an EOSException.
    uint8_t b = source.readByte();
    if (b < 0x80) {
        return single(b);
    }
    if ((b & 0xE0) == 0xC0) {
        uint8_t c = readContinuation(source);
        if (!isContinuation(c)) {
            throwInvalidUtf8();
        }
        // C3 A9 gives 3 << 6 | 0x29, which is 0xE9.
        return single((b & 0x1Fu) << 6 | (c & 0x3Fu));
    }
    if ((b & 0xF0) == 0xE0) {
        uint8_t c1 = readContinuation(source);
        uint8_t c2 = readContinuation(source);
        // Checked after all the bytes are read, so a malformed sequence has been consumed when the
        // exception is thrown.
        if (!isContinuation(c1) || !isContinuation(c2)) {
            throwInvalidUtf8();
        }
        return single((b & 0x0Fu) << 12 | (c1 & 0x3Fu) << 6 | (c2 & 0x3Fu));
    }
    if ((b & 0xF8) == 0xF0) {
        uint8_t c1 = readContinuation(source);
        uint8_t c2 = readContinuation(source);
        uint8_t c3 = readContinuation(source);
        if (!isContinuation(c1) || !isContinuation(c2) || !isContinuation(c3)) {
            throwInvalidUtf8();
        }
        return single((b & 0x07u) << 18 | (c1 & 0x3Fu) << 12 | (c2 & 0x3Fu) << 6 | (c3 & 0x3Fu));
    }
    // Reached by a lead byte from 0x80 to 0xBF, a continuation byte with no start, or from 0xF8
    // up.
    throwInvalidUtf8();
}

// ---- UTF-16

int UTF16Encoding::getByteLength(const void* text) const
{
    return unitStringByteLength<uint16_t>(text);
}

void UTF16Encoding::encodeTo(char32_t codePoint, ByteSink& sink) const
{
    uint32_t cp = codePoint;
    if (cp > 0xFFFF) {
        // Subtracting 0x40 after the shift removes 0x10000 from the code point. For U+1F600, 0x7D
        // - 0x40 is 0x3D, giving D83D, and the low ten bits 0x200 give DE00.
        sink.writeUnit16(static_cast<uint16_t>(0xD800 | ((cp >> 10) - 0x40)), mEndianMode);
        sink.writeUnit16(static_cast<uint16_t>(0xDC00 | (cp & 0x3FF)), mEndianMode);
    } else {
        sink.writeUnit16(static_cast<uint16_t>(cp), mEndianMode);
    }
}

DecodedChar UTF16Encoding::decodeFrom(ByteSource& source) const
{
    uint16_t u = source.readUnit16(mEndianMode);
    // Only a high surrogate needs a second unit; everything else, a lone low surrogate included,
    // is returned as it is.
    if ((u & 0xFC00) != 0xD800) {
        return single(u);
    }
    uint16_t v;
    // A high surrogate as the last unit is still delivered. Passing the exception on would end the
    // text loops and drop it.
    try {
        v = source.readUnit16(mEndianMode);
    } catch (const EOSException&) {
        return single(u);
    }
    if ((v & 0xFC00) == 0xDC00) {
        // D83D DE00 gives 0x3D << 10 | 0x200 = 0xF600, and adding 0x10000 restores U+1F600.
        return single((((u & 0x3FFu) << 10) | (v & 0x3FFu)) + 0x10000);
    }
    // The second unit has already been taken from the source, so it is handed over along with the
    // first instead of being lost.
    return DecodedChar{u, v, true};
}

// ---- UTF-32

int UTF32Encoding::getByteLength(const void* text) const
{
    return unitStringByteLength<uint32_t>(text);
}

void UTF32Encoding::encodeTo(char32_t codePoint, ByteSink& sink) const
{
    sink.writeUnit32(static_cast<uint32_t>(codePoint), mEndianMode);
}

DecodedChar UTF32Encoding::decodeFrom(ByteSource& source) const
{
    // One unit is one code point, so the value passes through unchanged.
    return single(source.readUnit32(mEndianMode));
}

} // namespace base::core
