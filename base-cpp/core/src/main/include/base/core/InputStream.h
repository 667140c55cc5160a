#pragma once

#include <cstddef>
#include <cstdint>

#include "base/core/EndianMode.h"
#include "base/core/RefCountable.h"

namespace base::core {

class String;
class TextEncoding;
struct DecodedChar;

// The input half of the system's byte streams.
//
// A stream supplies raw bytes through `read`; everything else (typed numbers
// in either byte order, text through a `TextEncoding`, the length-prefixed
// string form every binary format uses) is built once on top of it by
// `AbstractInputStream`. Input streams are counted through `RefCountable` and
// are used by one thread at a time.
//
// Every operation except `read` either delivers the whole value or throws
// `EOSException`; after an exception the position is wherever the
// underlying stream stopped.
class InputStream : public RefCountable {
public:
    ~InputStream() override = default;

    // Any thread. The byte order of the typed reads without an explicit order.
    virtual EndianMode getEndianMode() const = 0;
    // Reads one byte; throws EOSException at the end.
    virtual std::uint8_t readByte() = 0;
    // Copies up to count bytes; returns how many, 0 meaning end of stream.
    virtual std::size_t read(void* buffer, std::size_t count) = 0;
    // Reads exactly count bytes; throws EOSException when the stream ends first.
    virtual void readFully(void* buffer, std::size_t count) = 0;
    // Discards count bytes; throws EOSException (or the stream's own IOException) when they are not there.
    virtual void skip(std::uint64_t count) = 0;
    // Bytes that can be read without waiting (0 when unknown).
    virtual std::size_t available() = 0;
    // Copies up to count bytes from the position on that are already in
    // memory, without waiting for a device read (and as a rule without
    // starting one: see the file stream's own terms), and moves on by as
    // many; 0 when the next byte is not in memory or the stream cannot tell
    // (never a sign of the end). The bytes are those read would give.
    virtual std::size_t readResident(void* buffer, std::size_t count) = 0;
    // The same at an absolute position, leaving the stream's position as it
    // is; 0 also where the stream has no positions.
    virtual std::size_t readResidentAt(std::uint64_t position, void* buffer, std::size_t count) = 0;
    // Says that the count bytes at position are about to be read: a stream
    // over a device may start fetching those not in memory, and returns
    // without waiting for them. Changes nothing a read gives; does nothing
    // where the stream has no use for it.
    virtual void willReadAt(std::uint64_t position, std::size_t count) = 0;
    virtual bool hasPosition() = 0;
    // Throws IOException "Position is not supported" where hasPosition is false.
    virtual std::uint64_t getPosition() = 0;
    virtual bool hasLength() = 0;
    // Throws IOException "Length is not supported" where hasLength is false.
    virtual std::uint64_t getLength() = 0;
    virtual bool canSeek() = 0;
    // Throws IOException "Seeking is not supported" where canSeek is false.
    virtual void seek(std::uint64_t position) = 0;
    virtual void close() = 0;
    // The encoding of the text reads without an explicit encoding; never null.
    virtual const TextEncoding* getTextEncoding() const = 0;

    // One decoding step: one code point, or two (see DecodedChar).
    virtual DecodedChar readChar() = 0;
    virtual DecodedChar readChar(const TextEncoding& encoding) = 0;
    // Text up to the terminator or a NUL (both consumed, neither returned), at
    // most maxChars code points (-1: no limit); the end of the stream ends the text.
    virtual String readUntil(char32_t terminator, std::int32_t maxChars) = 0;
    virtual String readUntil(char32_t terminator, std::int32_t maxChars, const TextEncoding& encoding) = 0;
    // Up to maxChars code points (-1: to the end); NULs are dropped; never throws EOSException.
    virtual String readText(std::int32_t maxChars) = 0;
    virtual String readText(std::int32_t maxChars, const TextEncoding& encoding) = 0;
    // Text up to a line feed; a carriage return before it stays in the line.
    virtual String readLine() = 0;
    virtual String readLine(const TextEncoding& encoding) = 0;
    // The length-prefixed string form; see AbstractInputStream::readString.
    virtual String readString() = 0;
    // 0 is false, 1 true; any other byte throws IOException "Unexpected value for bool".
    virtual bool readBool() = 0;

    virtual std::int16_t readInt16BE() = 0;
    virtual std::int16_t readInt16LE() = 0;
    virtual std::int16_t readNativeInt16() = 0;
    virtual std::int16_t readInt16(EndianMode mode) = 0;
    virtual std::int16_t readInt16() = 0;

    virtual std::int32_t readInt32BE() = 0;
    virtual std::int32_t readInt32LE() = 0;
    virtual std::int32_t readNativeInt32() = 0;
    virtual std::int32_t readInt32(EndianMode mode) = 0;
    virtual std::int32_t readInt32() = 0;

    virtual std::int64_t readInt64BE() = 0;
    virtual std::int64_t readInt64LE() = 0;
    virtual std::int64_t readNativeInt64() = 0;
    virtual std::int64_t readInt64(EndianMode mode) = 0;
    virtual std::int64_t readInt64() = 0;

    virtual float readFloatBE() = 0;
    virtual float readFloatLE() = 0;
    virtual float readNativeFloat() = 0;
    virtual float readFloat(EndianMode mode) = 0;
    virtual float readFloat() = 0;

    virtual double readDoubleBE() = 0;
    virtual double readDoubleLE() = 0;
    virtual double readNativeDouble() = 0;
    virtual double readDouble(EndianMode mode) = 0;
    virtual double readDouble() = 0;
};

} // namespace base::core
