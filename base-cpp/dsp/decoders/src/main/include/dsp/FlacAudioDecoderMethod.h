#pragma once

#include <memory>

#include "base/core/InputStream.h"
#include "base/core/SmartPtr.h"
#include "dsp/AudioDecoderMethod.h"

namespace dsp {

class FlacDecoderImpl;

// FLAC files, and the system's impulse-response files (".qnimpulse"), which
// are FLAC files too. Decoding runs the FLAC++ stream decoder over the
// system's own streams; no exception ever crosses the library's frames.
class FlacAudioDecoderMethod final : public AudioDecoderMethod {
public:
    // Any thread; the process-wide instance (registry index 1, "FLAC").
    static const FlacAudioDecoderMethod& instance();

    // Paths ending in ".flac" or ".qnimpulse".
    bool supportsFileName(const base::core::String& path) const override;
    // Reads the metadata (stream information; artist, album and track number
    // from the Vorbis comment) and returns a reader before the first audio
    // block. Throws base::core::IOException when the stream is not usable FLAC.
    base::core::SmartPtr<AudioFrameReader> createFrameReader(base::core::InputStream* stream) const override;

private:
    FlacAudioDecoderMethod();
};

// Hands out one decoded FLAC block at a time. Floats are the decoded integer
// times 1 / (2^(bits - 1) - 1); 16-bit reads shift the integer to the asked
// width. Damaged data fails the read or seek in progress with an IOException
// carrying the library's text; the reader stays usable afterwards.
class FlacAudioFrameReader final : public AudioFrameReader {
public:
    FlacAudioFrameReader(base::core::InputStream* stream, std::unique_ptr<FlacDecoderImpl> decoder);
    // Closes like close() and releases the stream.
    ~FlacAudioFrameReader() override;

    uint32_t readSomePlanarFloatFrames(float* const* channels, uint32_t destinationOffset,
                                       uint32_t maxFrames) override;
    uint32_t readSomeInterleavedFloatFrames(float* destination, uint32_t maxFrames) override;
    uint32_t readSomeInterleaved16BitFrames(int16_t* destination, uint32_t maxFrames, uint32_t bits) override;

    bool supportsSeek() override { return stream->canSeek(); }
    // Inside the current block costs no library call; elsewhere the library
    // seeks. Throws IOException "Error seeking to position in flac file: ...".
    void seek(uint64_t frame) override;
    // Ends decoding for good: reads and seeks then throw "FLAC decoder has
    // been closed" and the metadata getters answer empty values.
    void close() override;

    base::core::String getArtist() override;
    base::core::String getAlbum() override;
    int32_t getTrackNumber() override;

private:
    uint32_t fillBlock();

    base::core::SmartPtr<base::core::InputStream> stream;
    std::unique_ptr<FlacDecoderImpl> decoder;
};

} // namespace dsp
