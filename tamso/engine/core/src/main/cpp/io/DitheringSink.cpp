/*
 * Adds dither to a copy of the incoming samples and passes the result to the next sink, block by
 * block. The buffer is allocated once at construction, so processing reuses it for input of any
 * length.
 */
#include "engine/io/DitheringSink.h"

#include "engine/core/AlignedClass.h"
#include "engine/dsp/Dither.h"

#include "../vector/detail/NotImplemented.h"

#include <algorithm>
#include <cstring>
#include <new>

namespace engine::io {

DitheringSink::DitheringSink(std::int32_t ditherMode, std::int32_t depth, std::uint32_t channels,
                             base::core::SmartPtr<SampleSink> nextSink)
    : SampleSink(channels), mode(ditherMode), bitDepth(depth), next(std::move(nextSink)) {
    try {
        buffer.allocate(std::size_t(bufferFrames) * channels);
    } catch (const std::bad_alloc&) {
        throw BadAllocation();
    }
}

// Half of one quantisation step for a full scale of one: a 16-bit step is 2^-15, so the amplitude
// is 2^-16. Any other depth gives zero.
float DitheringSink::amplitudeFor(std::int32_t depth) noexcept {
    switch (depth) {
    case 0:
        return 0x1p-8f;
    case 1:
        return 0x1p-16f;
    case 2:
        return 0x1p-24f;
    case 3:
        return 0x1p-32f;
    default:
        return 0.0f;
    }
}

void DitheringSink::process(const float* samples, std::uint32_t frames) {
    if (mode != 0)
        QUONTA_ENGINE_NOT_IMPLEMENTED("virtual void engine::io::DitheringSink::process(const float *, uint32_t)",
                                      "tamso/engine/core/src/main/cpp/io/DitheringSink");
    const float amplitude = amplitudeFor(bitDepth);
    while (frames > 0) {
        // Input longer than the buffer is cut into pieces; the buffer was sized for this many
        // frames in every channel.
        const std::uint32_t piece = std::min(frames, bufferFrames);
        const std::size_t count = std::size_t(piece) * channelCount;
        // The caller's samples are const, so the noise is added to a copy.
        std::memcpy(buffer.get(), samples, count * sizeof(float));
        if (mode == 0)
            addTpdfDither(buffer.get(), amplitude, std::int32_t(count));
        next->process(buffer.get(), piece);
        samples += count;
        frames -= piece;
    }
}

} // namespace engine::io
