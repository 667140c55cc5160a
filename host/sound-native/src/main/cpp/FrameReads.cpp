/*
 * Turns a reader's single reads, which may deliver fewer frames than asked, into the three read
 * amounts. Both sample types share one loop that takes the read as a callable. The loop knows no
 * size for destination, so a caller has to check the room first.
 */
#include "host/soundnative/FrameReads.h"

#include "base/core/Exception.h"

namespace host::soundnative {
namespace {

template <class ReadOnce, class Sample>
int32_t readLoop(dsp::AudioFrameReader& reader, Sample* destination, int32_t frames, ReadAmount amount,
                 ReadOnce&& readOnce)
{
    int32_t total = 0;
    while (total < frames) {
        const uint32_t delivered = readOnce(destination, uint32_t(frames - total));
        if (amount == ReadAmount::some) {
            // Zero is passed on as it is, so the end of the data shows as 0 and not as an
            // exception.
            return int32_t(delivered);
        }
        if (delivered == 0) {
            if (amount == ReadAmount::required) {
                // Frames delivered by earlier rounds are already in destination, and the reader
                // has moved past them.
                throw base::core::EOSException();
            }
            break;
        }
        total += int32_t(delivered);
        // The pointer moves in samples: 3 stereo frames advance it by 6.
        destination += size_t(delivered) * reader.channelCount;
    }
    return total;
}

} // namespace

int32_t readInterleavedFrames(dsp::AudioFrameReader& reader, float* destination, int32_t frames, ReadAmount amount)
{
    return readLoop(reader, destination, frames, amount, [&](float* to, uint32_t count) {
        return reader.readSomeInterleavedFloatFrames(to, count);
    });
}

int32_t readInterleavedFrames(dsp::AudioFrameReader& reader, int16_t* destination, int32_t frames, ReadAmount amount,
                              int32_t bits)
{
    return readLoop(reader, destination, frames, amount, [&](int16_t* to, uint32_t count) {
        return reader.readSomeInterleaved16BitFrames(to, count, uint32_t(bits));
    });
}

bool framesFitArray(int64_t offset, int64_t frames, int64_t channels, int64_t arrayLength) noexcept
{
    // A count of -1 would otherwise give a negative product and pass the comparison below.
    if (offset < 0 || frames < 0 || channels < 0 || offset > arrayLength) {
        return false;
    }
    // frames and channels are below 2^32 each: the product fits in 64 bits.
    return frames * channels <= arrayLength - offset;
}

} // namespace host::soundnative
