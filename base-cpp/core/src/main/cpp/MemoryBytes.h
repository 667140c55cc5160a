#pragma once

// The byte seam of the encodings over plain memory, for the conversions of String
// and StringBuilder that need no stream.

#include "base/core/Exception.h"
#include "base/core/TextEncoding.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

namespace base::core::detail {

class MemoryByteSource final : public TextEncoding::ByteSource {
public:
    MemoryByteSource(const void* bytes, size_t count) noexcept
        : mBytes(static_cast<const uint8_t*>(bytes)), mRemaining(count)
    {
    }

    size_t remaining() const noexcept { return mRemaining; }

    uint8_t readByte() override
    {
        if (mRemaining == 0) {
            throw EOSException();
        }
        --mRemaining;
        return *mBytes++;
    }

    uint16_t readUnit16(EndianMode mode) override
    {
        uint8_t b[2];
        take(b, 2);
        return mode == BigEndian ? static_cast<uint16_t>(b[0] << 8 | b[1]) : static_cast<uint16_t>(b[1] << 8 | b[0]);
    }

    uint32_t readUnit32(EndianMode mode) override
    {
        uint8_t b[4];
        take(b, 4);
        if (mode == BigEndian) {
            return uint32_t(b[0]) << 24 | uint32_t(b[1]) << 16 | uint32_t(b[2]) << 8 | b[3];
        }
        return uint32_t(b[3]) << 24 | uint32_t(b[2]) << 16 | uint32_t(b[1]) << 8 | b[0];
    }

private:
    // Like a stream's fully-read: a partial unit is consumed, then the end is reported.
    void take(uint8_t* out, size_t count)
    {
        if (mRemaining < count) {
            mBytes += mRemaining;
            mRemaining = 0;
            throw EOSException();
        }
        std::memcpy(out, mBytes, count);
        mBytes += count;
        mRemaining -= count;
    }

    const uint8_t* mBytes;
    size_t mRemaining;
};

class StringByteSink final : public TextEncoding::ByteSink {
public:
    explicit StringByteSink(std::string& out) noexcept : mOut(out) {}

    void writeByte(uint8_t value) override { mOut.push_back(static_cast<char>(value)); }

    void writeUnit16(uint16_t value, EndianMode mode) override
    {
        if (mode == BigEndian) {
            writeByte(static_cast<uint8_t>(value >> 8));
            writeByte(static_cast<uint8_t>(value));
        } else {
            writeByte(static_cast<uint8_t>(value));
            writeByte(static_cast<uint8_t>(value >> 8));
        }
    }

    void writeUnit32(uint32_t value, EndianMode mode) override
    {
        for (int i = 0; i < 4; ++i) {
            int shift = mode == BigEndian ? 24 - 8 * i : 8 * i;
            writeByte(static_cast<uint8_t>(value >> shift));
        }
    }

private:
    std::string& mOut;
};

} // namespace base::core::detail
