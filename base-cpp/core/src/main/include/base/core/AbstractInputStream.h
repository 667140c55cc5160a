#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "base/core/InputStream.h"

namespace base::core {

// The shared implementation of every input stream: a concrete stream
// overrides `read` and, where it can do better, the position, length, seek,
// `available`, `skip` and `close` operations; the typed and text reads here
// always work through those primitives with the stream's own byte order and
// encoding.
//
// Lengths read from a stream never drive an allocation larger than the
// stream actually delivers: bodies are gathered in growing chunks, so a
// hostile length ends in EOSException instead of a huge allocation.
class AbstractInputStream : public InputStream {
public:
    // Any thread. A null encoding means UTF-8.
    explicit AbstractInputStream(const TextEncoding* encoding = nullptr, EndianMode mode = BigEndian);
    ~AbstractInputStream() override;

    EndianMode getEndianMode() const override;
    std::uint8_t readByte() override;
    std::size_t read(void* buffer, std::size_t count) override = 0;
    void readFully(void* buffer, std::size_t count) override;
    // Reads and discards through a 1024-byte scratch area.
    void skip(std::uint64_t count) override;
    std::size_t available() override;
    // Neither can tell what is in memory: both return 0.
    std::size_t readResident(void* buffer, std::size_t count) override;
    std::size_t readResidentAt(std::uint64_t position, void* buffer, std::size_t count) override;
    // Nothing to fetch ahead.
    void willReadAt(std::uint64_t, std::size_t) override {}
    bool hasPosition() override;
    std::uint64_t getPosition() override;
    bool hasLength() override;
    std::uint64_t getLength() override;
    bool canSeek() override;
    void seek(std::uint64_t position) override;
    void close() override;
    const TextEncoding* getTextEncoding() const override;

    DecodedChar readChar() override;
    DecodedChar readChar(const TextEncoding& encoding) override;
    String readUntil(char32_t terminator, std::int32_t maxChars) override;
    String readUntil(char32_t terminator, std::int32_t maxChars, const TextEncoding& encoding) override;
    String readText(std::int32_t maxChars) override;
    String readText(std::int32_t maxChars, const TextEncoding& encoding) override;
    String readLine() override;
    String readLine(const TextEncoding& encoding) override;
    // Header (32 bits, stream's order): bit 31 clear, N ASCII bytes follow;
    // bit 31 set, N UTF-16 units follow, most significant byte first.
    // Throws EOSException on a short stream, TextDecodingException on a
    // non-ASCII byte in the ASCII form.
    String readString() override;
    bool readBool() override;

    std::int16_t readInt16BE() override;
    std::int16_t readInt16LE() override;
    std::int16_t readNativeInt16() override;
    std::int16_t readInt16(EndianMode mode) override;
    std::int16_t readInt16() override;

    std::int32_t readInt32BE() override;
    std::int32_t readInt32LE() override;
    std::int32_t readNativeInt32() override;
    std::int32_t readInt32(EndianMode mode) override;
    std::int32_t readInt32() override;

    std::int64_t readInt64BE() override;
    std::int64_t readInt64LE() override;
    std::int64_t readNativeInt64() override;
    std::int64_t readInt64(EndianMode mode) override;
    std::int64_t readInt64() override;

    float readFloatBE() override;
    float readFloatLE() override;
    float readNativeFloat() override;
    float readFloat(EndianMode mode) override;
    float readFloat() override;

    double readDoubleBE() override;
    double readDoubleLE() override;
    double readNativeDouble() override;
    double readDouble(EndianMode mode) override;
    double readDouble() override;

private:
    const TextEncoding* mTextEncoding;
    EndianMode mEndianMode;
};

// Reads exactly count bytes from the stream into out (replacing its content).
// Memory grows with what has actually arrived, never ahead of it by more than
// a bounded chunk, so a count taken from untrusted input cannot by itself
// cause a huge allocation. Throws EOSException when the stream ends first.
void readFullyBounded(InputStream& stream, std::vector<std::uint8_t>& out, std::uint64_t count);

} // namespace base::core
