#pragma once

#include <cstdint>
#include <memory>

#include "base/core/InputStream.h"
#include "base/core/SmartPtr.h"
#include "dsp/AudioFrameReader.h"
#include "dsp/SampleDataFormat.h"

namespace dsp {

// Reads frames of a fixed size (blockAlign bytes) from a stream through a
// buffer of bufferFrameCapacity frames and converts them with a sample data
// format. The buffer is a window on a larger read-ahead of its own, so that a
// small frame asks the stream for no fewer bytes per read than a large one;
// what a read hands out and what a seek finds buffered is still one window.
//
// Frames whose block align exceeds channelCount * bytesPerSample (padding in
// each frame) are converted one frame at a time at the block-align stride; the
// padding is skipped.
class UncompressedAudioFrameReader : public AudioFrameReader {
public:
    // stream is positioned at the first sample byte; the data offset is its
    // position when it can seek, else 0. Allocates the buffer here, once.
    // Throws base::core::IOException when channelCount or blockAlign is 0,
    // when a frame of channelCount samples does not fit in blockAlign bytes,
    // or when the buffer would not fit in 32 bits.
    UncompressedAudioFrameReader(uint32_t channelCount, uint32_t sampleRate, bool limitToFrameCount,
                                 uint64_t frameCount, base::core::InputStream* stream,
                                 const SampleDataFormat& format, uint32_t blockAlign, uint32_t bufferFrameCapacity);
    ~UncompressedAudioFrameReader() override;

    uint32_t readSomePlanarFloatFrames(float* const* channels, uint32_t destinationOffset,
                                       uint32_t maxFrames) override;
    uint32_t readSomeInterleavedFloatFrames(float* destination, uint32_t maxFrames) override;
    uint32_t readSomeInterleaved16BitFrames(int16_t* destination, uint32_t maxFrames, uint32_t bits) override;

    bool supportsSeek() override { return stream->canSeek(); }
    // A target inside the buffered frames (or just past them) costs no stream
    // access; any other target seeks the stream.
    void seek(uint64_t frame) override;
    void close() override { stream->close(); }

    const SampleDataFormat& getSampleDataFormat() const { return sampleDataFormat; }
    uint32_t getBlockAlign() const { return blockAlign; }
    uint64_t getDataOffset() const { return dataOffset; }

protected:
    const base::core::SmartPtr<base::core::InputStream> stream;
    const uint64_t dataOffset;

private:
    // Frames available in the buffer from bufferPosition on, moving it on
    // through the read-ahead and refilling that from the stream when both
    // are used up; 0 at the end of the data.
    uint32_t fillBuffer();
    // Nothing is buffered past the window: the stream stands at its end.
    bool nothingAhead() const { return windowOffset + bufferFrameCount == aheadFrameCount; }
    // Forgets the window and the read-ahead after bufferPosition.
    void dropBuffer();
    // Reads up to capacityFrames whole frames from bufferStartFrame on into
    // `into`, stopping at the declared count when limited; a trailing partial
    // frame is left in the stream. residentOnly takes only what the stream
    // has in memory (completing a frame it cuts), 0 when that is nothing.
    uint32_t readFrames(uint8_t* into, uint32_t capacityFrames, bool residentOnly);
    // The bytes readFrames asks the stream for.
    size_t bytesToRead(uint32_t capacityFrames);
    // One long read of up to maxFrames and capacity frames into `into`: what
    // the stream has in memory, in pieces of residentCapacity frames (one
    // read each, and none of the opening below; a short rest goes with the
    // piece before it), else a piece of the size longReadFrames gives.
    uint32_t longRead(uint8_t* into, uint32_t maxFrames, uint32_t capacity, uint32_t residentCapacity);
    // With the buffer used up and no conversion to make: up to maxFrames
    // frames read straight into destination, past the buffer.
    uint32_t readDirect(float* destination, uint32_t maxFrames);
    // The frames one long read (direct or through the bulk buffer) asks the
    // stream for: at most maxFrames and capacity, and an opening piece while
    // the run after a seek opens.
    uint32_t longReadFrames(uint32_t maxFrames, uint32_t capacity);
    const uint8_t* frameBytes(uint32_t frame) const
    {
        return buffer.get() + (size_t(windowOffset) + frame) * blockAlign;
    }
    // The stream position of a frame, saturated at the largest position.
    uint64_t bytePosition(uint64_t frame) const;

    const SampleDataFormat& sampleDataFormat;
    const uint32_t blockAlign;
    const uint32_t bufferFrameCapacity;
    // The read-ahead, in frames: at least the window, and at least
    // kReadAheadBytes.
    static constexpr uint32_t kReadAheadBytes = 16 * 1024;
    const uint32_t aheadFrameCapacity;
    const uint32_t bufferByteCapacity;
    const bool padded;
    // Samples stored as the floats handed out, with no padding in between.
    const bool nativeFloat;
    // The most frames read in one go, so that a byte count stays well within
    // what one read can return.
    const uint32_t maxDirectFrames;
    // The buffer that long planar reads use, in bytes and in this reader's
    // frames (when that is no more than its own buffer, they use that): a
    // whole stereo float32 block, so that a block from the disk is one read
    // after its opening pieces.
    static constexpr uint32_t kBulkBytes = 512 * 1024;
    const uint32_t bulkFrameCapacity;
    // What the bulk buffer takes from memory at once when the conversion is
    // only the split of float samples into channels: a piece that stays in
    // the processor's cache, along with the page cache's copy of it, until
    // it is split; a whole block, copied and then split, comes back from
    // further out. (The conversion of integer samples costs more than that;
    // cut into pieces, it lost.)
    static constexpr uint32_t kResidentPieceBytes = 128 * 1024;
    const uint32_t residentPieceFrames;
    // A long read that starts a run of reads at a new stream position (one
    // block of a sample) opens with two small reads when it wants more than
    // kWholeRequestBytes. From a file that is not in memory, one large first
    // read is one disk request that has to arrive whole, and a large second
    // one starts a read-ahead window two to four times its own size, which it
    // waits for; two small reads instead start the kernel's read-ahead in
    // small steps, and it brings in the rest in requests it keeps in flight,
    // the way a reader of small pieces has its file fetched. A first read of
    // up to 256 KiB is taken whole (its pieces asked for at once beforehand,
    // see longRead): on a shared virtual disk it arrived as soon as those
    // steps, and a block read alone at a random place then
    // reads no further than its end (the steps' read-ahead runs past it, into
    // the device's time for the next block). The read that continues it (the
    // next block of a sample streamed in order) opens instead: taken whole
    // too, it would be the second large read above, and a cold mono block
    // streamed in order then cost more than twice as long as opened. Data
    // already in memory is read without any of this (see longRead).
    static constexpr uint32_t kWholeRequestBytes = 256 * 1024;
    static constexpr uint32_t kOpeningBytes = 8 * 1024;
    static constexpr uint32_t kOpeningReads = 2;
    const uint32_t openingFrames;
    // Opening reads still to make in this run: kOpeningReads after a seek
    // that went to the stream (and when the reader is made), 0 once a long
    // read has taken a request whole.
    uint32_t openingReadsLeft = kOpeningReads;
    // The first long read after a seek was small and taken whole: the next
    // long read opens.
    bool openingDeferred = false;
    const std::unique_ptr<uint8_t[]> buffer;
    // The window: frames [bufferStartFrame, + bufferFrameCount) of the
    // stream, at windowOffset in the read-ahead's aheadFrameCount frames.
    uint64_t bufferStartFrame = 0;
    uint32_t bufferFrameCount = 0;
    uint32_t bufferPosition = 0;
    uint32_t windowOffset = 0;
    uint32_t aheadFrameCount = 0;
};

// Reads a WAV file the recorder is still writing: the frame count follows the
// stream's current length on every refill, so a read at the current end
// returns 0 and a later read returns the frames written since.
class RecordingWavAudioFrameReader : public UncompressedAudioFrameReader {
public:
    using UncompressedAudioFrameReader::UncompressedAudioFrameReader;

    // (length - dataOffset) / blockAlign, or 0 while the stream is no longer
    // than the data offset.
    uint64_t getFrameCount() override;
    bool isBeingRecorded() override { return true; }
};

} // namespace dsp
