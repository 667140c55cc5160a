#include "engine/dsp/SampleData.h"

#include "engine/core/AlignedClass.h"

#include <cstring>
#include <limits>
#include <stdexcept>
#include <string>

namespace engine {

namespace {

// One group of up to 24 channels, or up to 12 groups of at most 2 channels: exactly the shapes whose entries
// g x 2 + c are distinct and below 24.
void checkShape(std::uint32_t channels, std::uint32_t groups) {
    bool fits = groups <= 1 ? channels <= SampleData::kMaxEntries
                            : channels <= 2 && groups <= SampleData::kMaxEntries / 2;
    if (!fits)
        throw std::invalid_argument("sample data cannot hold " + std::to_string(groups) + " groups of " +
                                    std::to_string(channels) + " channels (one group of up to 24 channels, or "
                                    "up to 12 groups of at most 2 channels)");
}

} // namespace

SampleData::SampleData(std::int32_t sampleRate, std::uint64_t frames, std::uint32_t channels, std::uint32_t groups)
    : SampleData(sampleRate, frames, channels, groups, FramesUncleared{}) {
    for (std::uint32_t g = 0; g < groups; ++g)
        for (std::uint32_t c = 0; c < channels; ++c)
            std::memset(channel(g, c), 0, std::size_t(frames) * sizeof(float));
}

SampleData::SampleData(std::int32_t sampleRate, std::uint64_t frames, std::uint32_t channels, std::uint32_t groups,
                       FramesUncleared)
    : frames(frames), sampleRate(sampleRate), channels(channels), groups(groups) {
    checkShape(channels, groups);
    const std::uint64_t slices = std::uint64_t(channels) * groups;
    if (slices == 0)
        return;
    constexpr std::uint64_t kMaxBytes = std::numeric_limits<std::size_t>::max() / 2;
    const std::uint64_t padded = paddedFrames();
    if (frames > kMaxBytes / 4 || padded > (kMaxBytes / slices - 8 * kMarginFloats) / 4)
        throw BadAllocation();
    const std::uint64_t sliceFloats = padded + 2 * kMarginFloats;
    const std::size_t bytes = std::size_t(slices * sliceFloats * sizeof(float));
    block = alignedAllocate(bytes, 32);
    float* base = static_cast<float*>(block);
    for (std::uint32_t g = 0; g < groups; ++g)
        for (std::uint32_t c = 0; c < channels; ++c) {
            float* slice = base + (std::uint64_t(g) * channels + c) * sliceFloats;
            channelData[g * 2 + c] = slice + kMarginFloats;
            // The margin before, and the padding and margin after the frames.
            std::memset(slice, 0, kMarginFloats * sizeof(float));
            std::memset(slice + kMarginFloats + frames, 0, std::size_t(sliceFloats - kMarginFloats - frames) * sizeof(float));
        }
}

SampleData::~SampleData() { alignedFree(block); }

} // namespace engine
