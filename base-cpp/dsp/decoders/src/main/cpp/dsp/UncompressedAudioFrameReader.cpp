#include "dsp/UncompressedAudioFrameReader.h"

#include <algorithm>
#include <limits>

#include "base/core/Exception.h"

namespace dsp {
namespace {

uint64_t startOf(base::core::InputStream* stream)
{
    return stream->canSeek() ? stream->getPosition() : 0;
}

uint32_t checkedByteCapacity(uint32_t channelCount, const SampleDataFormat& format, uint32_t blockAlign,
                             uint32_t frames)
{
    if (channelCount == 0) {
        throw base::core::IOException("Channel count is 0");
    }
    if (blockAlign == 0 || uint64_t(channelCount) * format.bytesPerSample > blockAlign) {
        throw base::core::IOException("Block align too small for the frame");
    }
    const uint64_t bytes = uint64_t(blockAlign) * frames;
    if (frames == 0 || bytes > std::numeric_limits<uint32_t>::max()) {
        throw base::core::IOException("Frame buffer size out of range");
    }
    return static_cast<uint32_t>(bytes);
}

} // namespace

UncompressedAudioFrameReader::UncompressedAudioFrameReader(uint32_t channelCount, uint32_t sampleRate,
                                                           bool limitToFrameCount, uint64_t frameCount,
                                                           base::core::InputStream* stream,
                                                           const SampleDataFormat& format, uint32_t blockAlign,
                                                           uint32_t bufferFrameCapacity)
    : AudioFrameReader(channelCount, sampleRate, limitToFrameCount, frameCount),
      stream(stream),
      dataOffset(startOf(stream)),
      sampleDataFormat(format),
      blockAlign(blockAlign),
      bufferFrameCapacity(bufferFrameCapacity),
      aheadFrameCapacity(bufferFrameCapacity == 0 || blockAlign == 0
                             ? bufferFrameCapacity
                             : std::max(bufferFrameCapacity, kReadAheadBytes / blockAlign)),
      bufferByteCapacity(checkedByteCapacity(channelCount, format, blockAlign, aheadFrameCapacity)),
      padded(blockAlign != channelCount * format.bytesPerSample),
      nativeFloat(!padded && &format == &Float32LESampleDataFormat::instance()),
      maxDirectFrames(std::max(bufferFrameCapacity, uint32_t((uint32_t(1) << 30) / blockAlign))),
      bulkFrameCapacity(std::max(bufferFrameCapacity, uint32_t(kBulkBytes / blockAlign))),
      residentPieceFrames(std::max(uint32_t(1), uint32_t(kResidentPieceBytes / blockAlign))),
      openingFrames(std::max(uint32_t(1), uint32_t(kOpeningBytes / blockAlign))),
      buffer(new uint8_t[bufferByteCapacity])
{
}

UncompressedAudioFrameReader::~UncompressedAudioFrameReader() = default;

uint32_t UncompressedAudioFrameReader::fillBuffer()
{
    if (bufferPosition < bufferFrameCount) {
        return bufferFrameCount - bufferPosition;
    }
    bufferStartFrame += bufferPosition;
    windowOffset += bufferPosition;
    bufferFrameCount = 0;
    bufferPosition = 0;
    if (windowOffset == aheadFrameCount) {
        windowOffset = 0;
        aheadFrameCount = 0;
        aheadFrameCount = readFrames(buffer.get(), aheadFrameCapacity, false);
    }
    bufferFrameCount = std::min(aheadFrameCount - windowOffset, bufferFrameCapacity);
    return bufferFrameCount;
}

void UncompressedAudioFrameReader::dropBuffer()
{
    bufferStartFrame += bufferPosition;
    bufferFrameCount = 0;
    bufferPosition = 0;
    windowOffset = 0;
    aheadFrameCount = 0;
}

size_t UncompressedAudioFrameReader::bytesToRead(uint32_t capacityFrames)
{
    uint64_t frames = capacityFrames;
    if (limitToFrameCount) {
        const uint64_t frameCount = getFrameCount();
        if (bufferStartFrame >= frameCount) {
            return 0;
        }
        // Limit in frames first: the declared count times the block align
        // may not fit in 64 bits.
        frames = std::min<uint64_t>(frameCount - bufferStartFrame, frames);
    }
    return size_t(frames) * blockAlign;
}

uint32_t UncompressedAudioFrameReader::readFrames(uint8_t* into, uint32_t capacityFrames, bool residentOnly)
{
    const size_t wanted = bytesToRead(capacityFrames);
    if (wanted == 0) {
        return 0;
    }
    size_t got = residentOnly ? stream->readResident(into, wanted) : stream->read(into, wanted);
    while (got % blockAlign != 0) {
        // Complete the frame and take the rest of the wanted bytes with it
        // (wanted is whole frames): a buffered source then goes back to whole
        // direct reads instead of handing out a remainder on every refill.
        // After a resident read only the frame's missing bytes: the rest is
        // not in memory, and its reads are the long read's to shape.
        const size_t n =
            stream->read(into + got, residentOnly ? blockAlign - got % blockAlign : wanted - got);
        if (n == 0) {
            break;
        }
        got += n;
    }
    const auto whole = static_cast<uint32_t>(got / blockAlign);
    if (got % blockAlign != 0 && stream->canSeek()) {
        // A trailing partial frame (a file still being written) is dropped;
        // step back to its start so that the next refill reads it whole
        // instead of continuing mid-frame.
        stream->seek(bytePosition(bufferStartFrame + whole));
    }
    return whole;
}

uint32_t UncompressedAudioFrameReader::readDirect(float* destination, uint32_t maxFrames)
{
    // The file holds exactly the floats asked for: a read that would pass
    // through the buffer goes straight into the destination instead.
    dropBuffer();
    const uint32_t k =
        longRead(reinterpret_cast<uint8_t*>(destination), maxFrames, maxDirectFrames, maxDirectFrames);
    bufferStartFrame += k;
    return k;
}

uint32_t UncompressedAudioFrameReader::longRead(uint8_t* into, uint32_t maxFrames, uint32_t capacity,
                                               uint32_t residentCapacity)
{
    // A piece from memory, or the whole rest when a piece would leave less
    // than half of one behind.
    const uint32_t wanted = std::min(maxFrames, capacity);
    const uint32_t piece =
        wanted - std::min(wanted, residentCapacity) < residentCapacity / 2 ? wanted : residentCapacity;
    const uint32_t resident = readFrames(into, piece, true);
    if (resident > 0) {
        return resident;
    }
    const uint32_t frames = longReadFrames(maxFrames, capacity);
    if (openingDeferred && stream->hasPosition()) {
        // A read taken whole after a seek: one request for all of it would
        // arrive only once its last byte has been read, where the same bytes
        // asked for in pieces that the disk serves side by side arrive
        // sooner (a cold mono float32 block in 0.85 of the time). A longer
        // read opens instead (longReadFrames): the kernel's read-ahead then
        // keeps its requests in flight, and the same pieces were slower.
        stream->willReadAt(stream->getPosition(), bytesToRead(frames));
    }
    return readFrames(into, frames, false);
}

uint32_t UncompressedAudioFrameReader::longReadFrames(uint32_t maxFrames, uint32_t capacity)
{
    if (openingDeferred) {
        // The read before took a small piece whole right after a seek; this
        // one continues it, and opens the run for the kernel's read-ahead.
        openingDeferred = false;
        openingReadsLeft = kOpeningReads;
    } else if (openingReadsLeft == kOpeningReads && uint64_t(maxFrames) * blockAlign <= kWholeRequestBytes) {
        openingReadsLeft = 0;
        openingDeferred = true;
    }
    if (openingReadsLeft == 0) {
        return std::min(maxFrames, capacity);
    }
    --openingReadsLeft;
    return std::min({maxFrames, capacity, openingFrames});
}

uint64_t UncompressedAudioFrameReader::bytePosition(uint64_t frame) const
{
    // A position that does not fit in 64 bits lies past the end of any
    // stream: the largest position instead of a wrapped one.
    constexpr uint64_t kMax = std::numeric_limits<uint64_t>::max();
    return frame > (kMax - dataOffset) / blockAlign ? kMax : dataOffset + frame * blockAlign;
}

uint32_t UncompressedAudioFrameReader::readSomePlanarFloatFrames(float* const* channels,
                                                                 uint32_t destinationOffset, uint32_t maxFrames)
{
    if (maxFrames == 0) {
        return 0;
    }
    if (nativeFloat && channelCount == 1 && bufferPosition == bufferFrameCount && nothingAhead() &&
        maxFrames >= bufferFrameCapacity) {
        return readDirect(channels[0] + destinationOffset, maxFrames);
    }
    if (!padded && bulkFrameCapacity > aheadFrameCapacity && bufferPosition == bufferFrameCount && nothingAhead() &&
        maxFrames > bufferFrameCapacity) {
        // A long planar read (a whole block of a sample) goes through a larger
        // buffer, one per thread rather than per reader since a thread reads
        // with one reader at a time: far fewer stream reads, the same samples.
        thread_local std::unique_ptr<uint8_t[]> bulk;
        if (!bulk) {
            bulk.reset(new uint8_t[kBulkBytes]);
        }
        dropBuffer();
        const uint32_t k =
            longRead(bulk.get(), maxFrames, bulkFrameCapacity, nativeFloat ? residentPieceFrames : bulkFrameCapacity);
        sampleDataFormat.decodeDeinterleaved(bulk.get(), channels, destinationOffset, k, channelCount);
        bufferStartFrame += k;
        return k;
    }
    const uint32_t k = std::min(fillBuffer(), maxFrames);
    if (!padded) {
        sampleDataFormat.decodeDeinterleaved(frameBytes(bufferPosition), channels, destinationOffset, k,
                                             channelCount);
    } else {
        for (uint32_t f = 0; f < k; ++f) {
            sampleDataFormat.decodeDeinterleaved(frameBytes(bufferPosition + f), channels, destinationOffset + f, 1,
                                                 channelCount);
        }
    }
    bufferPosition += k;
    return k;
}

uint32_t UncompressedAudioFrameReader::readSomeInterleavedFloatFrames(float* destination, uint32_t maxFrames)
{
    if (maxFrames == 0) {
        return 0;
    }
    if (nativeFloat && bufferPosition == bufferFrameCount && nothingAhead() && maxFrames >= bufferFrameCapacity) {
        return readDirect(destination, maxFrames);
    }
    const uint32_t k = std::min(fillBuffer(), maxFrames);
    if (!padded) {
        sampleDataFormat.decode(frameBytes(bufferPosition), destination, k * channelCount);
    } else {
        for (uint32_t f = 0; f < k; ++f) {
            sampleDataFormat.decode(frameBytes(bufferPosition + f), destination + size_t(f) * channelCount,
                                    channelCount);
        }
    }
    bufferPosition += k;
    return k;
}

uint32_t UncompressedAudioFrameReader::readSomeInterleaved16BitFrames(int16_t* destination, uint32_t maxFrames,
                                                                      uint32_t bits)
{
    if (maxFrames == 0) {
        return 0;
    }
    const uint32_t k = std::min(fillBuffer(), maxFrames);
    if (!padded) {
        sampleDataFormat.decodeToInt16(frameBytes(bufferPosition), destination, k * channelCount, bits);
    } else {
        for (uint32_t f = 0; f < k; ++f) {
            sampleDataFormat.decodeToInt16(frameBytes(bufferPosition + f), destination + size_t(f) * channelCount,
                                           channelCount, bits);
        }
    }
    bufferPosition += k;
    return k;
}

void UncompressedAudioFrameReader::seek(uint64_t frame)
{
    if (bufferStartFrame <= frame && frame - bufferStartFrame <= bufferFrameCount) {
        bufferPosition = static_cast<uint32_t>(frame - bufferStartFrame);
        return;
    }
    // Frames read ahead count as not buffered: a seek that leaves the window
    // goes to the stream.
    stream->seek(bytePosition(frame));
    openingReadsLeft = kOpeningReads;
    openingDeferred = false;
    bufferStartFrame = frame;
    bufferFrameCount = 0;
    bufferPosition = 0;
    windowOffset = 0;
    aheadFrameCount = 0;
}

uint64_t RecordingWavAudioFrameReader::getFrameCount()
{
    const uint64_t length = stream->getLength();
    return length > dataOffset ? (length - dataOffset) / getBlockAlign() : 0;
}

} // namespace dsp
