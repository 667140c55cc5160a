#include "base/core/AbstractInputStream.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <limits>
#include <new>
#include <type_traits>

#include "base/core/Exception.h"
#include "base/core/String.h"
#include "base/core/StringBuilder.h"
#include "base/core/TextEncoding.h"

namespace base::core {

namespace {

// Bodies up to this size are read without touching the heap.
constexpr std::size_t kStackStringBody = 1023;
// Growth step for bodies whose size comes from the stream itself.
constexpr std::uint64_t kBoundedChunk = 64 * 1024;

template <typename T>
T fromBigEndianBytes(const std::uint8_t* bytes)
{
    using U = std::make_unsigned_t<T>;
    U value = 0;
    for (std::size_t i = 0; i < sizeof(T); ++i) {
        value = static_cast<U>((value << 8) | bytes[i]);
    }
    return static_cast<T>(value);
}

template <typename T>
T fromLittleEndianBytes(const std::uint8_t* bytes)
{
    using U = std::make_unsigned_t<T>;
    U value = 0;
    for (std::size_t i = sizeof(T); i > 0; --i) {
        value = static_cast<U>((value << 8) | bytes[i - 1]);
    }
    return static_cast<T>(value);
}

template <typename T>
T readBE(InputStream& in)
{
    std::uint8_t bytes[sizeof(T)];
    in.readFully(bytes, sizeof(T));
    return fromBigEndianBytes<T>(bytes);
}

template <typename T>
T readLE(InputStream& in)
{
    std::uint8_t bytes[sizeof(T)];
    in.readFully(bytes, sizeof(T));
    return fromLittleEndianBytes<T>(bytes);
}

const TextEncoding* orUtf8(const TextEncoding* encoding)
{
    return encoding != nullptr ? encoding : &TextEncoding::UTF8;
}

} // namespace

void readFullyBounded(InputStream& stream, std::vector<std::uint8_t>& out, std::uint64_t count)
{
    out.clear();
    std::uint64_t received = 0;
    while (received < count) {
        // Never hold more than twice what has arrived plus one chunk.
        const std::uint64_t step = std::min(count - received, std::max<std::uint64_t>(kBoundedChunk, received));
        out.resize(static_cast<std::size_t>(received + step));
        stream.readFully(out.data() + received, static_cast<std::size_t>(step));
        received += step;
    }
}

AbstractInputStream::AbstractInputStream(const TextEncoding* encoding, EndianMode mode)
    : mTextEncoding(orUtf8(encoding)), mEndianMode(mode)
{
}

AbstractInputStream::~AbstractInputStream() = default;

EndianMode AbstractInputStream::getEndianMode() const
{
    return mEndianMode;
}

std::uint8_t AbstractInputStream::readByte()
{
    std::uint8_t value = 0;
    if (read(&value, 1) == 0) {
        throw EOSException();
    }
    return value;
}

void AbstractInputStream::readFully(void* buffer, std::size_t count)
{
    auto* dst = static_cast<std::uint8_t*>(buffer);
    while (count > 0) {
        const std::size_t got = read(dst, count);
        if (got == 0) {
            throw EOSException();
        }
        dst += got;
        count -= got;
    }
}

void AbstractInputStream::skip(std::uint64_t count)
{
    std::uint8_t scratch[1024];
    while (count > 0) {
        const std::size_t ask = static_cast<std::size_t>(std::min<std::uint64_t>(count, sizeof(scratch)));
        const std::size_t got = read(scratch, ask);
        if (got == 0) {
            throw EOSException();
        }
        count -= got;
    }
}

std::size_t AbstractInputStream::available()
{
    return 0;
}

std::size_t AbstractInputStream::readResident(void*, std::size_t)
{
    return 0;
}

std::size_t AbstractInputStream::readResidentAt(std::uint64_t, void*, std::size_t)
{
    return 0;
}

bool AbstractInputStream::hasPosition()
{
    return false;
}

std::uint64_t AbstractInputStream::getPosition()
{
    throw IOException(String("Position is not supported"));
}

bool AbstractInputStream::hasLength()
{
    return false;
}

std::uint64_t AbstractInputStream::getLength()
{
    throw IOException(String("Length is not supported"));
}

bool AbstractInputStream::canSeek()
{
    return false;
}

void AbstractInputStream::seek(std::uint64_t)
{
    throw IOException(String("Seeking is not supported"));
}

void AbstractInputStream::close()
{
}

const TextEncoding* AbstractInputStream::getTextEncoding() const
{
    return mTextEncoding;
}

DecodedChar AbstractInputStream::readChar()
{
    return readChar(*getTextEncoding());
}

DecodedChar AbstractInputStream::readChar(const TextEncoding& encoding)
{
    return encoding.decode(*this);
}

String AbstractInputStream::readUntil(char32_t terminator, std::int32_t maxChars)
{
    return readUntil(terminator, maxChars, *getTextEncoding());
}

String AbstractInputStream::readUntil(char32_t terminator, std::int32_t maxChars, const TextEncoding& encoding)
{
    return encoding.decodeUntil(*this, terminator, maxChars);
}

String AbstractInputStream::readText(std::int32_t maxChars)
{
    return readText(maxChars, *getTextEncoding());
}

String AbstractInputStream::readText(std::int32_t maxChars, const TextEncoding& encoding)
{
    return encoding.decode(*this, maxChars);
}

String AbstractInputStream::readLine()
{
    return readLine(*getTextEncoding());
}

String AbstractInputStream::readLine(const TextEncoding& encoding)
{
    return readUntil(U'\n', -1, encoding);
}

String AbstractInputStream::readString()
{
    const auto header = static_cast<std::uint32_t>(readInt32());
    const std::uint32_t units = header & 0x7FFFFFFFu;
    if (units == 0) {
        return String();
    }
    const bool utf16 = (header & 0x80000000u) != 0;
    const std::uint64_t bodySize = utf16 ? std::uint64_t{units} * 2 : std::uint64_t{units};
    const TextEncoding& encoding = utf16 ? static_cast<const TextEncoding&>(TextEncoding::UTF16_BE)
                                         : static_cast<const TextEncoding&>(TextEncoding::ASCII);

    if (bodySize <= kStackStringBody) {
        std::uint8_t body[kStackStringBody];
        readFully(body, static_cast<std::size_t>(bodySize));
        return String(body, static_cast<int>(bodySize), encoding);
    }

    // The size comes from the stream: let the memory follow the bytes that
    // really arrive, so a forged header cannot ask for gigabytes.
    std::vector<std::uint8_t> body;
    try {
        readFullyBounded(*this, body, bodySize);
    } catch (const std::bad_alloc&) {
        StringBuilder message("Could not allocate ");
        message << bodySize << " bytes for reading a string";
        throw IOException(message.toString());
    }
    if (bodySize > static_cast<std::uint64_t>(std::numeric_limits<int>::max())) {
        StringBuilder message("Could not allocate ");
        message << bodySize << " bytes for reading a string";
        throw IOException(message.toString());
    }
    return String(body.data(), static_cast<int>(bodySize), encoding);
}

bool AbstractInputStream::readBool()
{
    const std::uint8_t value = readByte();
    if (value == 0) {
        return false;
    }
    if (value == 1) {
        return true;
    }
    throw IOException(String("Unexpected value for bool"));
}

std::int16_t AbstractInputStream::readInt16BE() { return readBE<std::int16_t>(*this); }
std::int16_t AbstractInputStream::readInt16LE() { return readLE<std::int16_t>(*this); }
std::int16_t AbstractInputStream::readNativeInt16() { return readLE<std::int16_t>(*this); }
std::int16_t AbstractInputStream::readInt16(EndianMode mode) { return mode == BigEndian ? readInt16BE() : readInt16LE(); }
std::int16_t AbstractInputStream::readInt16() { return readInt16(getEndianMode()); }

std::int32_t AbstractInputStream::readInt32BE() { return readBE<std::int32_t>(*this); }
std::int32_t AbstractInputStream::readInt32LE() { return readLE<std::int32_t>(*this); }
std::int32_t AbstractInputStream::readNativeInt32() { return readLE<std::int32_t>(*this); }
std::int32_t AbstractInputStream::readInt32(EndianMode mode) { return mode == BigEndian ? readInt32BE() : readInt32LE(); }
std::int32_t AbstractInputStream::readInt32() { return readInt32(getEndianMode()); }

std::int64_t AbstractInputStream::readInt64BE() { return readBE<std::int64_t>(*this); }
std::int64_t AbstractInputStream::readInt64LE() { return readLE<std::int64_t>(*this); }
std::int64_t AbstractInputStream::readNativeInt64() { return readLE<std::int64_t>(*this); }
std::int64_t AbstractInputStream::readInt64(EndianMode mode) { return mode == BigEndian ? readInt64BE() : readInt64LE(); }
std::int64_t AbstractInputStream::readInt64() { return readInt64(getEndianMode()); }

float AbstractInputStream::readFloatBE() { return std::bit_cast<float>(readInt32BE()); }
float AbstractInputStream::readFloatLE() { return std::bit_cast<float>(readInt32LE()); }
float AbstractInputStream::readNativeFloat() { return std::bit_cast<float>(readNativeInt32()); }
float AbstractInputStream::readFloat(EndianMode mode) { return mode == BigEndian ? readFloatBE() : readFloatLE(); }
float AbstractInputStream::readFloat() { return readFloat(getEndianMode()); }

double AbstractInputStream::readDoubleBE() { return std::bit_cast<double>(readInt64BE()); }
double AbstractInputStream::readDoubleLE() { return std::bit_cast<double>(readInt64LE()); }
double AbstractInputStream::readNativeDouble() { return std::bit_cast<double>(readNativeInt64()); }
double AbstractInputStream::readDouble(EndianMode mode) { return mode == BigEndian ? readDoubleBE() : readDoubleLE(); }
double AbstractInputStream::readDouble() { return readDouble(getEndianMode()); }

} // namespace base::core
