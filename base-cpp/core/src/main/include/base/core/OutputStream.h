#pragma once

#include <cstddef>
#include <cstdint>

#include "base/core/EndianMode.h"
#include "base/core/Object.h"

namespace base::core {

class String;
class StringBuilder;
class TextEncoding;

// The output half of the system's byte streams.
//
// A concrete stream supplies `write` (all bytes or an IOException, never a
// partial count) and, where it has them, `flush` and `close`. Typed writes
// and text are built here. Call structure the wrappers rely on: every typed
// write reaches `write` exactly once with all bytes of its value, and every
// `print`/`println` without an encoding calls the form with an encoding
// through the virtual table with `getTextEncoding()`.
//
// Output streams are `Object`s; they are used by one thread at a time unless
// wrapped in a ThreadSafeOutputStream. A line ending is the single code point 10.
class OutputStream : public Object {
public:
    // Any thread. A null encoding means UTF-8.
    explicit OutputStream(const TextEncoding* encoding = nullptr, EndianMode mode = BigEndian);
    ~OutputStream() override;

    virtual EndianMode getEndianMode() const;
    virtual void writeByte(std::uint8_t value);
    // Writes all count bytes or throws IOException.
    virtual void write(const void* data, std::size_t count) = 0;
    // Never null.
    virtual const TextEncoding* getTextEncoding() const;

    virtual void print(const char* utf8);
    virtual void print(const char* utf8, const TextEncoding& encoding);
    virtual void print(const StringBuilder& text);
    virtual void print(const StringBuilder& text, const TextEncoding& encoding);
    virtual void print(const String& text);
    virtual void print(const String& text, const TextEncoding& encoding);
    virtual void print(char32_t codePoint);
    virtual void print(char32_t codePoint, const TextEncoding& encoding);
    virtual void println();
    virtual void println(const char* utf8);
    virtual void println(const char* utf8, const TextEncoding& encoding);
    virtual void println(const StringBuilder& text);
    virtual void println(const StringBuilder& text, const TextEncoding& encoding);
    virtual void println(const String& text);
    virtual void println(const String& text, const TextEncoding& encoding);
    // The length-prefixed string form: ASCII when every code point is below
    // 0x80, else big-endian UTF-16 with bit 31 of the header set.
    virtual void writeString(const String& text);
    virtual void writeInt8(std::int8_t value);

    // A mode other than BigEndian or LittleEndian is a fatal stop.
    virtual void writeInt16LE(std::int16_t value);
    virtual void writeInt16BE(std::int16_t value);
    virtual void writeInt16(std::int16_t value);
    virtual void writeInt16(std::int16_t value, EndianMode mode);
    virtual void writeNativeInt16(std::int16_t value);

    virtual void writeInt32LE(std::int32_t value);
    virtual void writeInt32BE(std::int32_t value);
    virtual void writeInt32(std::int32_t value);
    virtual void writeInt32(std::int32_t value, EndianMode mode);
    virtual void writeNativeInt32(std::int32_t value);

    virtual void writeNativeInt64(std::int64_t value);
    virtual void writeInt64BE(std::int64_t value);
    virtual void writeInt64LE(std::int64_t value);
    virtual void writeInt64(std::int64_t value);
    virtual void writeInt64(std::int64_t value, EndianMode mode);

    virtual void writeNativeFloat(float value);
    virtual void writeFloatBE(float value);
    virtual void writeFloatLE(float value);
    virtual void writeFloat(float value);
    virtual void writeFloat(float value, EndianMode mode);

    virtual void writeNativeDouble(double value);
    virtual void writeDoubleBE(double value);
    virtual void writeDoubleLE(double value);
    virtual void writeDouble(double value);
    virtual void writeDouble(double value, EndianMode mode);

    // Pushes waiting bytes on; does nothing here.
    virtual void flush();
    // Does nothing here; wrappers close what they wrap.
    virtual void close();

private:
    const TextEncoding* mTextEncoding;
    EndianMode mEndianMode;
};

} // namespace base::core
