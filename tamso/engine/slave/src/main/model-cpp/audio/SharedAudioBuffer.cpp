#include "tmo/audio/SharedAudioBuffer.h"

#include <cstring>

namespace tmo::common_atoms {

SharedAudioBuffer::SharedAudioBuffer(std::uint32_t channelCount, std::uint32_t ringSize)
    : count(ringSize + 4)
    , channels(channelCount)
    , size(ringSize)
{
    samples.allocate(std::size_t(size) + MIRRORED);
    std::memset(samples.get(), 0, (std::size_t(size) + MIRRORED) * sizeof(float));
}

std::uint32_t SharedAudioBuffer::sizeFor(double seconds, std::uint32_t channels, double rate) noexcept
{
    // The product in double precision, truncated; NaN, negative or beyond any
    // ring count as none, or as the largest ring.
    const double samples = seconds * double(channels) * rate;
    std::uint64_t whole = 0;
    if (samples >= 1.0) {
        whole = samples < double(MAX_SIZE) ? std::uint64_t(samples) : std::uint64_t(MAX_SIZE);
    }
    const std::uint64_t length = std::min<std::uint64_t>(whole + 32, MAX_SIZE);
    std::uint64_t size = 1;
    while (size < length) {
        size <<= 1;
    }
    return std::uint32_t(size);
}

} // namespace tmo::common_atoms
