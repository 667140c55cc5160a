#pragma once
// engine::HighQualityResamplingProcessor — conversion between any two processing rates through the
// high-quality resampler (steep linear-phase filters, any ratio), chosen by the quality code (5, 10, 20, 250 or
// any other). The creator reads the new resampler's latency and reports it.
//
// Each block writes exactly the frames due for its input; where the rates leave a fraction of a frame per
// engine block, a block may write one frame more than the outport's capacity, which lands in the buffer's
// spare bytes. A block that writes fewer frames than the capacity leaves zeros in the rest of the buffer.

#include "engine/processor/resampling/ResamplingProcessor.h"

#include <cstddef>
#include <cstdint>

namespace engine {

class HighQualityResamplingProcessor : public ResamplingProcessor<HighQualityResamplingProcessor> {
public:
    // The resampler returns the output frames it wrote; the rest of the buffer is zeroed.
    static constexpr bool kZeroFillsShortBlocks = true;

    HighQualityResamplingProcessor(const PortLayout* layout, const ProcessorCreationArgument* argument);

    // Replaces the resampler by one for the outport's channel count (1, 2, 4 or 8), converting inputRate to
    // outputRate with blocks of at most maxInputFrames. Not real-time; throws std::invalid_argument for a rate
    // of 0 or an empty block.
    void createResampler(std::uint32_t inputRate, std::uint32_t outputRate, std::size_t maxInputFrames,
                         int qualityCode);

    // The channel count recorded by createResampler.
    std::uint32_t getChannelCount() const noexcept { return channelCount; }

private:
    std::uint32_t channelCount = 0;
};

} // namespace engine
