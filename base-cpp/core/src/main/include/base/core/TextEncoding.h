#pragma once

// TextEncoding: code points to bytes and back.
//
// Encodings are stateless apart from a byte order, so the process keeps one
// constant instance of each (TextEncoding::UTF8 and friends, alive from static
// initialisation to exit) and code may also build them on the stack; instances of
// one class with one byte order behave identically. No encoding writes or
// recognises a byte-order mark.
//
// Each concrete class is written once against a byte seam (ByteSource /
// ByteSink); the stream operations and the in-memory conversions of String and
// StringBuilder both run through it.

#include "base/core/EndianMode.h"

#include <cstddef>
#include <cstdint>

namespace base::core {

class InputStream;
class OutputStream;
class String;

// One decoding step: one code point, or two when the step met a high surrogate
// followed by something else (UTF-16 only). Consumers handle both in order.
struct DecodedChar {
    uint32_t first = 0;
    uint32_t second = 0;
    bool hasSecond = false;
};

class TextEncoding {
public:
    // Where an encoding reads its bytes. Every read throws EOSException when the
    // input ends (a partly read unit is consumed).
    class ByteSource {
    public:
        virtual uint8_t readByte() = 0;
        virtual uint16_t readUnit16(EndianMode mode) = 0;
        virtual uint32_t readUnit32(EndianMode mode) = 0;

    protected:
        ~ByteSource() = default;
    };

    // Where an encoding writes its bytes.
    class ByteSink {
    public:
        virtual void writeByte(uint8_t value) = 0;
        virtual void writeUnit16(uint16_t value, EndianMode mode) = 0;
        virtual void writeUnit32(uint32_t value, EndianMode mode) = 0;

    protected:
        ~ByteSink() = default;
    };

    static const TextEncoding& ASCII;
    static const TextEncoding& SAFE_ASCII;
    static const TextEncoding& UTF8;
    static const TextEncoding& LATIN1;
    static const TextEncoding& UTF16_LE;
    static const TextEncoding& UTF16_BE;
    static const TextEncoding& UTF32_LE;
    static const TextEncoding& UTF32_BE;

    constexpr TextEncoding() noexcept = default;
    virtual ~TextEncoding();

    // Any thread. Writes one code point to `out`. Throws the stream's
    // IOException, and TextEncodingException where the encoding refuses it.
    virtual void encode(char32_t codePoint, OutputStream& out) const;
    // Decodes the NUL-terminated UTF-8 C string and writes each code point.
    // Throws TextDecodingException for malformed UTF-8.
    virtual void encode(const char* utf8, OutputStream& out) const;
    // Writes each code point of the String (nothing for the empty String).
    virtual void encode(const String& text, OutputStream& out) const;
    // Reads one character. The stream's EOSException passes on when the stream
    // ends at the start of the step; TextDecodingException for malformed bytes.
    virtual DecodedChar decode(InputStream& in) const;
    // Up to `count` characters (-1: to the end). Code points 0 are dropped and
    // not counted; the end of the stream ends the text. Null when nothing read.
    virtual String decode(InputStream& in, int count) const;
    // Up to the terminator or a code point 0 (consumed, not kept), `count` code
    // points (-1: no limit) or the end of the stream.
    virtual String decodeUntil(InputStream& in, char32_t terminator, int count) const;
    virtual int getMinBytesPerChar() const = 0;
    virtual int getMaxBytesPerChar() const = 0;
    // Bytes of a text ending in one code unit of 0, the terminator not counted.
    virtual int getByteLength(const void* text) const = 0;

    // The seam each concrete class supplies.
    virtual void encodeTo(char32_t codePoint, ByteSink& sink) const = 0;
    virtual DecodedChar decodeFrom(ByteSource& source) const = 0;

    // The multi-character decoders over any source (see decode / decodeUntil).
    String decodeTextFrom(ByteSource& source, int count) const;
    String decodeUntilFrom(ByteSource& source, char32_t terminator, int count) const;
};

// Bytes 0-127 only. Decoding a byte >= 0x80 throws TextDecodingException
// "Invalid ASCII byte: <hex>"; encoding a code point >= 128 throws
// TextEncodingException.
class ASCIIEncoding : public TextEncoding {
public:
    static constexpr int MIN_BYTES_PER_CHAR = 1;
    constexpr ASCIIEncoding() noexcept = default;
    int getMinBytesPerChar() const override { return 1; }
    int getMaxBytesPerChar() const override { return 1; }
    int getByteLength(const void* text) const override;
    void encodeTo(char32_t codePoint, ByteSink& sink) const override;
    DecodedChar decodeFrom(ByteSource& source) const override;
};

// ASCII that never fails: anything outside 0-127 becomes "?" both ways.
class SafeASCIIEncoding : public TextEncoding {
public:
    static constexpr int MIN_BYTES_PER_CHAR = 1;
    constexpr SafeASCIIEncoding() noexcept = default;
    int getMinBytesPerChar() const override { return 1; }
    int getMaxBytesPerChar() const override { return 1; }
    int getByteLength(const void* text) const override;
    void encodeTo(char32_t codePoint, ByteSink& sink) const override;
    DecodedChar decodeFrom(ByteSource& source) const override;
};

// ISO 8859-1: a byte is its code point; code points above 255 encode as "?".
class Latin1Encoding : public TextEncoding {
public:
    static constexpr int MIN_BYTES_PER_CHAR = 1;
    constexpr Latin1Encoding() noexcept = default;
    int getMinBytesPerChar() const override { return 1; }
    int getMaxBytesPerChar() const override { return 4; }
    int getByteLength(const void* text) const override;
    void encodeTo(char32_t codePoint, ByteSink& sink) const override;
    DecodedChar decodeFrom(ByteSource& source) const override;
};

// UTF-8. Decoding accepts overlong forms, surrogates and values up to 0x1FFFFF;
// bad lead or continuation bytes throw "Invalid UTF8 encoding", a sequence cut by
// the end "Unexpected end of string". Code points above 0x10FFFF encode as
// nothing.
class UTF8Encoding : public TextEncoding {
public:
    static constexpr int MIN_BYTES_PER_CHAR = 1;
    constexpr UTF8Encoding() noexcept = default;
    int getMinBytesPerChar() const override { return 1; }
    int getMaxBytesPerChar() const override { return 4; }
    int getByteLength(const void* text) const override;
    void encodeTo(char32_t codePoint, ByteSink& sink) const override;
    DecodedChar decodeFrom(ByteSource& source) const override;
};

// UTF-16 in the instance's byte order; code points above 0xFFFF as surrogate
// pairs. A high surrogate followed by anything but a low one yields both units.
class UTF16Encoding : public TextEncoding {
public:
    static constexpr int MIN_BYTES_PER_CHAR = 2;
    constexpr explicit UTF16Encoding(EndianMode mode) noexcept : mEndianMode(mode) {}
    EndianMode getEndianMode() const noexcept { return mEndianMode; }
    int getMinBytesPerChar() const override { return 2; }
    int getMaxBytesPerChar() const override { return 2; }
    int getByteLength(const void* text) const override;
    void encodeTo(char32_t codePoint, ByteSink& sink) const override;
    DecodedChar decodeFrom(ByteSource& source) const override;

private:
    EndianMode mEndianMode;
};

// UTF-32 in the instance's byte order: one 32-bit unit per code point.
class UTF32Encoding : public TextEncoding {
public:
    static constexpr int MIN_BYTES_PER_CHAR = 4;
    constexpr explicit UTF32Encoding(EndianMode mode) noexcept : mEndianMode(mode) {}
    EndianMode getEndianMode() const noexcept { return mEndianMode; }
    int getMinBytesPerChar() const override { return 4; }
    int getMaxBytesPerChar() const override { return 4; }
    int getByteLength(const void* text) const override;
    void encodeTo(char32_t codePoint, ByteSink& sink) const override;
    DecodedChar decodeFrom(ByteSource& source) const override;

private:
    EndianMode mEndianMode;
};

} // namespace base::core
