#include "base/core/OutputStream.h"

#include <bit>
#include <vector>

#include "base/core/Assertions.h"
#include "base/core/MemoryOutputStream.h"
#include "base/core/String.h"
#include "base/core/StringBuilder.h"
#include "base/core/TextEncoding.h"

namespace base::core {

namespace {

const TextEncoding* orUtf8(const TextEncoding* encoding)
{
    return encoding != nullptr ? encoding : &TextEncoding::UTF8;
}

template <typename T>
void storeLittleEndian(std::uint8_t* bytes, T value)
{
    auto bits = static_cast<std::make_unsigned_t<T>>(value);
    for (std::size_t i = 0; i < sizeof(T); ++i) {
        bytes[i] = static_cast<std::uint8_t>(bits >> (8 * i));
    }
}

[[noreturn]] void unknownEndianMode(int line)
{
    abortWithPrefixedMessage("Illegal state: ", String("Unknown endian mode"), __FILE__, line);
}

} // namespace

OutputStream::OutputStream(const TextEncoding* encoding, EndianMode mode)
    : mTextEncoding(orUtf8(encoding)), mEndianMode(mode)
{
}

OutputStream::~OutputStream() = default;

EndianMode OutputStream::getEndianMode() const
{
    return mEndianMode;
}

void OutputStream::writeByte(std::uint8_t value)
{
    write(&value, 1);
}

const TextEncoding* OutputStream::getTextEncoding() const
{
    return mTextEncoding;
}

void OutputStream::print(const char* utf8)
{
    print(utf8, *getTextEncoding());
}

void OutputStream::print(const char* utf8, const TextEncoding& encoding)
{
    encoding.encode(utf8, *this);
}

void OutputStream::print(const StringBuilder& text)
{
    print(text, *getTextEncoding());
}

void OutputStream::print(const StringBuilder& text, const TextEncoding& encoding)
{
    const char32_t* codePoints = text.getCodePoints();
    const int length = text.length();
    for (int i = 0; i < length; ++i) {
        encoding.encode(codePoints[i], *this);
    }
}

void OutputStream::print(const String& text)
{
    print(text, *getTextEncoding());
}

void OutputStream::print(const String& text, const TextEncoding& encoding)
{
    encoding.encode(text, *this);
}

void OutputStream::print(char32_t codePoint)
{
    print(codePoint, *getTextEncoding());
}

void OutputStream::print(char32_t codePoint, const TextEncoding& encoding)
{
    encoding.encode(codePoint, *this);
}

void OutputStream::println()
{
    print(U'\n', *getTextEncoding());
}

void OutputStream::println(const char* utf8)
{
    println(utf8, *getTextEncoding());
}

void OutputStream::println(const char* utf8, const TextEncoding& encoding)
{
    print(utf8, encoding);
    print(U'\n', encoding);
}

void OutputStream::println(const StringBuilder& text)
{
    println(text, *getTextEncoding());
}

void OutputStream::println(const StringBuilder& text, const TextEncoding& encoding)
{
    print(text, encoding);
    print(U'\n', encoding);
}

void OutputStream::println(const String& text)
{
    println(text, *getTextEncoding());
}

void OutputStream::println(const String& text, const TextEncoding& encoding)
{
    print(text, encoding);
    print(U'\n', encoding);
}

void OutputStream::writeString(const String& text)
{
    const int length = text.length();
    bool ascii = true;
    for (int i = 0; i < length; ++i) {
        if (static_cast<std::uint32_t>(text.charAt(i)) >= 0x80) {
            ascii = false;
            break;
        }
    }
    if (ascii) {
        writeInt32(length);
        print(text, TextEncoding::ASCII);
        return;
    }
    // Room for every code point as a surrogate pair; the header counts units.
    std::vector<std::uint8_t> units((2 * static_cast<std::size_t>(length) + 1) * 2);
    MemoryOutputStream buffer(units.data(), units.size(), &TextEncoding::UTF16_BE, BigEndian);
    TextEncoding::UTF16_BE.encode(text, buffer);
    const std::uint64_t byteCount = buffer.getPosition();
    writeInt32(static_cast<std::int32_t>(static_cast<std::uint32_t>(byteCount / 2) | 0x80000000u));
    write(units.data(), static_cast<std::size_t>(byteCount));
}

void OutputStream::writeInt8(std::int8_t value)
{
    writeByte(static_cast<std::uint8_t>(value));
}

void OutputStream::writeInt16LE(std::int16_t value)
{
    std::uint8_t bytes[2];
    storeLittleEndian(bytes, value);
    write(bytes, 2);
}

void OutputStream::writeInt16BE(std::int16_t value)
{
    const auto bits = static_cast<std::uint16_t>(value);
    const std::uint8_t bytes[2] = {static_cast<std::uint8_t>(bits >> 8), static_cast<std::uint8_t>(bits)};
    write(bytes, 2);
}

void OutputStream::writeInt16(std::int16_t value)
{
    writeInt16(value, getEndianMode());
}

void OutputStream::writeInt16(std::int16_t value, EndianMode mode)
{
    switch (mode) {
    case BigEndian: writeInt16BE(value); return;
    case LittleEndian: writeInt16LE(value); return;
    }
    unknownEndianMode(__LINE__);
}

void OutputStream::writeNativeInt16(std::int16_t value)
{
    std::uint8_t bytes[2];
    storeLittleEndian(bytes, value);
    write(bytes, 2);
}

void OutputStream::writeInt32LE(std::int32_t value)
{
    writeNativeInt32(value);
}

void OutputStream::writeInt32BE(std::int32_t value)
{
    writeNativeInt32(static_cast<std::int32_t>(__builtin_bswap32(static_cast<std::uint32_t>(value))));
}

void OutputStream::writeInt32(std::int32_t value)
{
    writeInt32(value, getEndianMode());
}

void OutputStream::writeInt32(std::int32_t value, EndianMode mode)
{
    switch (mode) {
    case BigEndian: writeInt32BE(value); return;
    case LittleEndian: writeInt32LE(value); return;
    }
    unknownEndianMode(__LINE__);
}

void OutputStream::writeNativeInt32(std::int32_t value)
{
    std::uint8_t bytes[4];
    storeLittleEndian(bytes, value);
    write(bytes, 4);
}

void OutputStream::writeNativeInt64(std::int64_t value)
{
    std::uint8_t bytes[8];
    storeLittleEndian(bytes, value);
    write(bytes, 8);
}

void OutputStream::writeInt64BE(std::int64_t value)
{
    writeNativeInt64(static_cast<std::int64_t>(__builtin_bswap64(static_cast<std::uint64_t>(value))));
}

void OutputStream::writeInt64LE(std::int64_t value)
{
    writeNativeInt64(value);
}

void OutputStream::writeInt64(std::int64_t value)
{
    writeInt64(value, getEndianMode());
}

void OutputStream::writeInt64(std::int64_t value, EndianMode mode)
{
    switch (mode) {
    case BigEndian: writeInt64BE(value); return;
    case LittleEndian: writeInt64LE(value); return;
    }
    unknownEndianMode(__LINE__);
}

void OutputStream::writeNativeFloat(float value) { writeNativeInt32(std::bit_cast<std::int32_t>(value)); }
void OutputStream::writeFloatBE(float value) { writeInt32BE(std::bit_cast<std::int32_t>(value)); }
void OutputStream::writeFloatLE(float value) { writeInt32LE(std::bit_cast<std::int32_t>(value)); }
void OutputStream::writeFloat(float value) { writeInt32(std::bit_cast<std::int32_t>(value)); }
void OutputStream::writeFloat(float value, EndianMode mode) { writeInt32(std::bit_cast<std::int32_t>(value), mode); }

void OutputStream::writeNativeDouble(double value) { writeNativeInt64(std::bit_cast<std::int64_t>(value)); }
void OutputStream::writeDoubleBE(double value) { writeInt64BE(std::bit_cast<std::int64_t>(value)); }
void OutputStream::writeDoubleLE(double value) { writeInt64LE(std::bit_cast<std::int64_t>(value)); }
void OutputStream::writeDouble(double value) { writeInt64(std::bit_cast<std::int64_t>(value)); }
void OutputStream::writeDouble(double value, EndianMode mode) { writeInt64(std::bit_cast<std::int64_t>(value), mode); }

void OutputStream::flush()
{
}

void OutputStream::close()
{
}

} // namespace base::core
