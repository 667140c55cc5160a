#pragma once
// engine::TrivialUpsamplingProcessor and engine::TrivialDownsamplingProcessor — whole-factor rate changes
// without filtering (each frame held factor times; the first frame of each group kept). The audio outport
// converter puts them between ports of different oversampling.

#include "engine/processor/resampling/ResamplingProcessor.h"

#include <cstddef>
#include <cstdint>

namespace engine {

class TrivialUpsamplingProcessor : public ResamplingProcessor<TrivialUpsamplingProcessor> {
public:
    TrivialUpsamplingProcessor(const PortLayout* layout, const ProcessorCreationArgument* argument);
    // Replaces the resampler by one for the outport's channel count and `factor` (2, 4 or 8; any other
    // factor stops the process: "Unreachable"). Not real-time.
    void createResampler(std::uint32_t inputRate, int factor, std::size_t maxInputFrames);
};

class TrivialDownsamplingProcessor : public ResamplingProcessor<TrivialDownsamplingProcessor> {
public:
    TrivialDownsamplingProcessor(const PortLayout* layout, const ProcessorCreationArgument* argument);
    void createResampler(std::uint32_t inputRate, int factor, std::size_t maxInputFrames);
};

} // namespace engine
