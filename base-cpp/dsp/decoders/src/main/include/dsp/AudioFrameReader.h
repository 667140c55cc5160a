#pragma once

#include <cstdint>

#include "base/core/RefCountable.h"
#include "base/core/String.h"

namespace dsp {

// Delivers the frames of one audio file as float or 16-bit samples, a buffer
// at a time, and seeks by frame.
//
// A reader is made by a decoder method (AudioDecoderMethod) over a stream and
// keeps that stream alive. One thread at a time uses it, without locks;
// references may be dropped from any thread. Reads never allocate.
//
// A read returns 0 at the end of the data and otherwise between 1 and the
// maximum asked, never more than one internal buffer (or decoded block) holds:
// callers that need a given number of frames loop until they have them or a
// read returns 0. Stream errors, and damaged data found while reading, throw
// base::core::IOException.
class AudioFrameReader : public base::core::RefCountable {
public:
    ~AudioFrameReader() override = default;

    // The frames the file's header declares. A file shorter than that ends
    // early; callers that allocate by this count must bound it.
    virtual uint64_t getFrameCount() { return frameCount; }
    // Whether the file is still being written (its frame count then grows).
    virtual bool isBeingRecorded() { return false; }

    // Writes up to maxFrames frames to channels[c][destinationOffset + f] for
    // each of the channelCount channel arrays; returns the frames written.
    virtual uint32_t readSomePlanarFloatFrames(float* const* channels, uint32_t destinationOffset,
                                               uint32_t maxFrames) = 0;
    // Writes up to maxFrames frames of channelCount interleaved floats.
    virtual uint32_t readSomeInterleavedFloatFrames(float* destination, uint32_t maxFrames) = 0;
    // Writes up to maxFrames frames of channelCount interleaved integers whose
    // full scale is `bits` bits (16: ordinary 16-bit samples).
    virtual uint32_t readSomeInterleaved16BitFrames(int16_t* destination, uint32_t maxFrames, uint32_t bits) = 0;

    virtual bool supportsSeek() = 0;
    // The next read starts at frame `frame`; throws what the stream throws.
    virtual void seek(uint64_t frame) = 0;
    // Closes the underlying stream; later reads fail with an IOException.
    virtual void close() = 0;

    virtual base::core::String getArtist() { return base::core::String(); }
    virtual base::core::String getAlbum() { return base::core::String(); }
    virtual int32_t getTrackNumber() { return 0; }

    const uint32_t channelCount;
    // Frames per second.
    const uint32_t sampleRate;
    // When set, buffering never reads past getFrameCount(); when clear, until
    // the stream runs out.
    const bool limitToFrameCount;

protected:
    AudioFrameReader(uint32_t channels, uint32_t rate, bool limit, uint64_t frames)
        : channelCount(channels), sampleRate(rate), limitToFrameCount(limit), frameCount(frames)
    {
    }

    const uint64_t frameCount;
};

} // namespace dsp
