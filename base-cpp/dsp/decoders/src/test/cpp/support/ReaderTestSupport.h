#pragma once

// Shared helpers of the decoder tests: whole-file reads through a frame
// reader, the message of a failing call, and byte streams with chosen services.

#include <algorithm>
#include <cstdint>
#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include "base/core/AbstractInputStream.h"
#include "base/core/Exception.h"
#include "base/core/MemoryInputStream.h"
#include "base/core/String.h"
#include "dsp/AudioFrameReader.h"

namespace base::core {
[[maybe_unused]] static void PrintTo(const String& text, std::ostream* os) { *os << '"' << text.toStdString() << '"'; }
} // namespace base::core

namespace dsp::test {

// The message of the IOException f throws, or "(no exception)".
inline std::string messageOf(const std::function<void()>& f)
{
    try {
        f();
    } catch (const base::core::IOException& e) {
        return e.getMessage().toStdString();
    }
    return "(no exception)";
}

// Every frame from the reader's position on, as interleaved floats, asking
// `chunk` frames per read.
inline std::vector<float> readAllFloats(AudioFrameReader& reader, uint32_t chunk = 700)
{
    std::vector<float> all, part(size_t(chunk) * reader.channelCount);
    while (uint32_t n = reader.readSomeInterleavedFloatFrames(part.data(), chunk)) {
        all.insert(all.end(), part.begin(), part.begin() + std::ptrdiff_t(n) * reader.channelCount);
    }
    return all;
}

inline std::vector<int16_t> readAllInt16(AudioFrameReader& reader, uint32_t bits, uint32_t chunk = 700)
{
    std::vector<int16_t> all, part(size_t(chunk) * reader.channelCount);
    while (uint32_t n = reader.readSomeInterleaved16BitFrames(part.data(), chunk, bits)) {
        all.insert(all.end(), part.begin(), part.begin() + std::ptrdiff_t(n) * reader.channelCount);
    }
    return all;
}

// Every frame as planar floats, written behind a destination offset of 3.
inline std::vector<std::vector<float>> readAllPlanar(AudioFrameReader& reader, uint32_t chunk = 500)
{
    std::vector<std::vector<float>> channels(reader.channelCount);
    std::vector<std::vector<float>> part(reader.channelCount, std::vector<float>(3 + chunk));
    std::vector<float*> pointers;
    for (auto& p : part) {
        pointers.push_back(p.data());
    }
    while (uint32_t n = reader.readSomePlanarFloatFrames(pointers.data(), 3, chunk)) {
        for (uint32_t c = 0; c < reader.channelCount; ++c) {
            channels[c].insert(channels[c].end(), part[c].begin() + 3, part[c].begin() + 3 + n);
        }
    }
    return channels;
}

struct OwnedBytes {
    std::vector<uint8_t> owned;
};

// A memory stream over its own copy of the bytes that counts the seeks and
// reads that reach it (with the sizes plain and resident reads ask for, and
// the ranges it is told will be read, each with the plain reads before it). The bytes from
// residentBegin to residentEnd stand for those in the page cache: a resident
// read from a position among them gives them up to residentEnd, any other
// gives 0. Seeking past the end fails, as for any memory region.
class CountingMemoryStream : private OwnedBytes, public base::core::MemoryInputStream {
public:
    explicit CountingMemoryStream(std::vector<uint8_t> bytes)
        : OwnedBytes{std::move(bytes)}, MemoryInputStream(owned.data(), owned.size())
    {
    }
    void seek(std::uint64_t position) override
    {
        ++seeks;
        MemoryInputStream::seek(position);
    }
    std::size_t read(void* buffer, std::size_t count) override
    {
        ++reads;
        asked.push_back(count);
        return MemoryInputStream::read(buffer, count);
    }
    std::size_t readResident(void* buffer, std::size_t count) override
    {
        ++residentReads;
        residentAsked.push_back(count);
        const std::uint64_t at = getPosition();
        if (at < residentBegin || at >= residentEnd) {
            return 0;
        }
        return MemoryInputStream::read(buffer, std::size_t(std::min<std::uint64_t>(count, residentEnd - at)));
    }
    void willReadAt(std::uint64_t position, std::size_t count) override
    {
        willReads.push_back({position, count, reads});
    }
    struct WillRead {
        std::uint64_t position;
        std::size_t count;
        int readsBefore;
    };
    int seeks = 0;
    int reads = 0;
    int residentReads = 0;
    std::vector<WillRead> willReads;
    std::vector<std::size_t> asked;
    std::vector<std::size_t> residentAsked;
    std::uint64_t residentBegin = 0;
    std::uint64_t residentEnd = 0;
};

// Only `read`: no position, length or seeking.
class PlainStream : public base::core::AbstractInputStream {
public:
    explicit PlainStream(std::vector<uint8_t> bytes) : mBytes(std::move(bytes)) {}
    std::size_t read(void* buffer, std::size_t count) override
    {
        const std::size_t n = std::min(count, mBytes.size() - mPosition);
        std::copy_n(mBytes.begin() + std::ptrdiff_t(mPosition), n, static_cast<uint8_t*>(buffer));
        mPosition += n;
        return n;
    }

private:
    std::vector<uint8_t> mBytes;
    std::size_t mPosition = 0;
};

} // namespace dsp::test
