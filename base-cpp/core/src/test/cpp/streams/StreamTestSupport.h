/*
 * Supplies in-memory streams that show a test how a wrapper uses the stream below it, and a
 * conversion to UTF-8 for comparing text. The input side serves a byte vector in limited pieces,
 * and the output side keeps what it is given. Their counters and records are public, so a test
 * reads them directly between calls.
 */
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "base/core/AbstractInputStream.h"
#include "base/core/OutputStream.h"

namespace base::core::test {

using Bytes = std::vector<std::uint8_t>;

// An input stream with nothing but `read`, handing out at most `chunk` bytes per call.
class ChunkedInputStream : public AbstractInputStream {
public:
    ChunkedInputStream(Bytes bytes, std::size_t chunk, EndianMode mode = BigEndian)
        : AbstractInputStream(nullptr, mode), mBytes(std::move(bytes)), mChunk(chunk)
    {
    }

    std::size_t read(void* buffer, std::size_t count) override
    {
        ++readCalls;
        // Notes the size asked for, before the limits below cut it down.
        largestRequest = std::max(largestRequest, count);
        // With 10 bytes, a chunk of 4 and position 8, a request for 5 gives 2, and the next gives
        // 0. The position never passes the size, so the subtraction cannot wrap.
        const std::size_t n = std::min({count, mChunk, mBytes.size() - mPosition});
        std::copy_n(mBytes.begin() + static_cast<std::ptrdiff_t>(mPosition), n, static_cast<std::uint8_t*>(buffer));
        mPosition += n;
        return n;
    }

    std::size_t position() const { return mPosition; }

    int readCalls = 0;
    std::size_t largestRequest = 0;

private:
    Bytes mBytes;
    std::size_t mChunk;
    std::size_t mPosition = 0;
};

// An output stream that records every call that reaches it.
class RecordingOutputStream : public OutputStream {
public:
    explicit RecordingOutputStream(const TextEncoding* encoding = nullptr, EndianMode mode = BigEndian)
        : OutputStream(encoding, mode)
    {
    }

    void write(const void* data, std::size_t count) override
    {
        const auto* bytes = static_cast<const std::uint8_t*>(data);
        // `writes` keeps the boundaries between calls, while `all` joins the same bytes for checks
        // that ignore them.
        writes.emplace_back(bytes, bytes + count);
        all.insert(all.end(), bytes, bytes + count);
    }
    void flush() override { ++flushes; }
    // Only counted: later writes are still recorded.
    void close() override { ++closes; }

    std::vector<Bytes> writes;
    Bytes all;
    int flushes = 0;
    int closes = 0;
};

inline std::string utf8(const String& text)
{
    return text.toStdString();
}

} // namespace base::core::test

