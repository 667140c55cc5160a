// The stream operations of the encodings: thin adapters from the streams' typed
// reads and writes onto the encodings' byte seam.

#include "base/core/TextEncoding.h"

#include "MemoryBytes.h"
#include "base/core/Exception.h"
#include "base/core/String.h"

#include "base/core/InputStream.h"
#include "base/core/OutputStream.h"

#include <cstring>

namespace base::core {

namespace {

// Lives on the stack for one call and borrows the stream. Exceptions of the stream pass through,
// which lets the decoders see its EOSException.
class StreamByteSource final : public TextEncoding::ByteSource {
public:
    explicit StreamByteSource(InputStream& in) noexcept : mIn(in) {}
    uint8_t readByte() override { return static_cast<uint8_t>(mIn.readByte()); }
    // The streams deal in signed integers; the cast keeps the bits, so -10179 becomes the
    // surrogate D83D.
    uint16_t readUnit16(EndianMode mode) override { return static_cast<uint16_t>(mIn.readInt16(mode)); }
    uint32_t readUnit32(EndianMode mode) override { return static_cast<uint32_t>(mIn.readInt32(mode)); }

private:
    InputStream& mIn;
};

class StreamByteSink final : public TextEncoding::ByteSink {
public:
    explicit StreamByteSink(OutputStream& out) noexcept : mOut(out) {}
    void writeByte(uint8_t value) override { mOut.writeByte(value); }
    void writeUnit16(uint16_t value, EndianMode mode) override { mOut.writeInt16(static_cast<int16_t>(value), mode); }
    void writeUnit32(uint32_t value, EndianMode mode) override { mOut.writeInt32(static_cast<int32_t>(value), mode); }

private:
    OutputStream& mOut;
};

} // namespace

void TextEncoding::encode(char32_t codePoint, OutputStream& out) const
{
    StreamByteSink sink(out);
    encodeTo(codePoint, sink);
}

// Transcodes by decoding with UTF8 and encoding with this object. A null pointer writes nothing.
// Characters before a malformed or unencodable one have already reached the stream when the
// exception leaves.
void TextEncoding::encode(const char* utf8, OutputStream& out) const
{
    if (!utf8) {
        return;
    }
    StreamByteSink sink(out);
    detail::MemoryByteSource source(utf8, std::strlen(utf8));
    // Testing what remains ends the loop between characters, so no read is tried past the last
    // byte.
    while (source.remaining() > 0) {
        DecodedChar c = UTF8.decodeFrom(source);
        encodeTo(static_cast<char32_t>(c.first), sink);
        if (c.hasSecond) {
            encodeTo(static_cast<char32_t>(c.second), sink);
        }
    }
}

// An empty string writes nothing.
void TextEncoding::encode(const String& text, OutputStream& out) const
{
    StreamByteSink sink(out);
    for (int i = 0, n = text.length(); i < n; ++i) {
        encodeTo(text.charAt(i), sink);
    }
}

// Reads one character; unlike the two text reads below, it lets an EOSException out to the caller.
DecodedChar TextEncoding::decode(InputStream& in) const
{
    StreamByteSource source(in);
    return decodeFrom(source);
}

String TextEncoding::decode(InputStream& in, int count) const
{
    StreamByteSource source(in);
    return decodeTextFrom(source, count);
}

String TextEncoding::decodeUntil(InputStream& in, char32_t terminator, int count) const
{
    StreamByteSource source(in);
    return decodeUntilFrom(source, terminator, count);
}

} // namespace base::core
