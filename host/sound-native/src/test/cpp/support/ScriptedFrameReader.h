#pragma once

// A frame reader whose data, read sizes, tags and failures the test chooses:
// frame f of channel c holds f * 10 + c (as a float, and as a 16-bit sample
// times the bits asked for, so the bits are seen to arrive).

#include <algorithm>
#include <cstdint>
#include <stdexcept>
#include <vector>

#include "base/core/Exception.h"
#include "dsp/AudioFrameReader.h"

namespace host::soundnative::test {

class ScriptedFrameReader : public dsp::AudioFrameReader {
public:
    enum class Failure { none, io, endOfStream, foreign };

    ScriptedFrameReader(uint32_t channels, uint64_t frames) : AudioFrameReader(channels, 44100, true, frames) {}

    // The most frames one read delivers.
    uint32_t chunk = 3;
    // What the next read throws (once).
    Failure nextFailure = Failure::none;
    // Reads done so far.
    int reads = 0;
    base::core::String artist, album;
    int32_t track = 0;
    bool closed = false;

    uint32_t readSomePlanarFloatFrames(float* const*, uint32_t, uint32_t) override { return 0; }
    uint32_t readSomeInterleavedFloatFrames(float* destination, uint32_t maxFrames) override
    {
        return deliver(maxFrames, [&](size_t i, uint64_t f, uint32_t c) { destination[i] = float(f * 10 + c); });
    }
    uint32_t readSomeInterleaved16BitFrames(int16_t* destination, uint32_t maxFrames, uint32_t bits) override
    {
        return deliver(maxFrames,
                       [&](size_t i, uint64_t f, uint32_t c) { destination[i] = int16_t((f * 10 + c) * bits); });
    }
    bool supportsSeek() override { return true; }
    void seek(uint64_t frame) override
    {
        fail();
        position = std::min(frame, frameCount);
    }
    void close() override { closed = true; }
    base::core::String getArtist() override
    {
        fail();
        return artist;
    }
    base::core::String getAlbum() override { return album; }
    int32_t getTrackNumber() override { return track; }

private:
    void fail()
    {
        const Failure failure = nextFailure;
        nextFailure = Failure::none;
        switch (failure) {
        case Failure::io:
            throw base::core::IOException(base::core::String("Disk gone"));
        case Failure::endOfStream:
            throw base::core::EOSException();
        case Failure::foreign:
            throw std::runtime_error("not ours");
        case Failure::none:
            break;
        }
    }
    template <class Write>
    uint32_t deliver(uint32_t maxFrames, Write&& write)
    {
        ++reads;
        fail();
        const uint32_t n = uint32_t(std::min<uint64_t>({maxFrames, chunk, frameCount - position}));
        for (uint32_t f = 0; f < n; ++f) {
            for (uint32_t c = 0; c < channelCount; ++c) {
                write(size_t(f) * channelCount + c, position + f, c);
            }
        }
        position += n;
        return n;
    }

    uint64_t position = 0;
};

} // namespace host::soundnative::test
