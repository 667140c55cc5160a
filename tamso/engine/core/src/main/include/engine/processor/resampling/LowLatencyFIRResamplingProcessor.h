#pragma once
// engine::LowLatencyFIRUpsamplingProcessor and engine::LowLatencyFIRDownsamplingProcessor — whole-factor
// rate changes through the cascaded short linear-phase FIR stages, with the kernel (0 S, 1 M, 2 L, 3 XL)
// chosen by the creator. The creator reads the new resampler's latency and reports it.

#include "engine/processor/resampling/ResamplingProcessor.h"

#include <cstddef>
#include <cstdint>

namespace engine {

class LowLatencyFIRUpsamplingProcessor : public ResamplingProcessor<LowLatencyFIRUpsamplingProcessor> {
public:
    LowLatencyFIRUpsamplingProcessor(const PortLayout* layout, const ProcessorCreationArgument* argument);
    // Replaces the resampler by one for the outport's channel count, `factor` (2, 4 or 8) and `kernel`
    // (0-3); any other factor or kernel stops the process ("Unreachable"). Not real-time.
    void createResampler(std::uint32_t inputRate, int factor, std::size_t maxInputFrames, std::uint32_t kernel);
};

class LowLatencyFIRDownsamplingProcessor : public ResamplingProcessor<LowLatencyFIRDownsamplingProcessor> {
public:
    LowLatencyFIRDownsamplingProcessor(const PortLayout* layout, const ProcessorCreationArgument* argument);
    void createResampler(std::uint32_t inputRate, int factor, std::size_t maxInputFrames, std::uint32_t kernel);
};

} // namespace engine
