/*
 * Creates the resamplers without kernel or quality settings, for raising and lowering the rate by
 * 2, 4 or 8. Each createResampler reads the channel count from the outport buffer, lets select
 * pick the matching template instance and installs it for the base class's process to run.
 */
#include "engine/processor/resampling/TrivialResamplingProcessor.h"

#include "engine/vector/AudioBuffer.h"

#include "dsp/TrivialResamplers.h"

#include "ResamplerSelection.h"

namespace engine {

namespace {
constexpr const char* kSourcePath = "tamso/engine/core/src/main/cpp/processor/resampling/TrivialResamplingProcessor";
}

TrivialUpsamplingProcessor::TrivialUpsamplingProcessor(const PortLayout* layout, const ProcessorCreationArgument*)
    : ResamplingProcessor(layout) {}

void TrivialUpsamplingProcessor::createResampler(std::uint32_t inputRate, int factor, std::size_t maxInputFrames) {
    // One channel and factor 8 give TrivialUpsamplingResampler<1, 8>; a factor of 1 has no
    // instance and aborts with this path and line.
    install(resampling::select<dsp::TrivialUpsamplingResampler>(outport.getBuffer()->channels, factor, kSourcePath,
                                                                __LINE__, inputRate, maxInputFrames));
}

TrivialDownsamplingProcessor::TrivialDownsamplingProcessor(const PortLayout* layout, const ProcessorCreationArgument*)
    : ResamplingProcessor(layout) {}

void TrivialDownsamplingProcessor::createResampler(std::uint32_t inputRate, int factor,
                                                   std::size_t maxInputFrames) {
    install(resampling::select<dsp::TrivialDownsamplingResampler>(outport.getBuffer()->channels, factor,
                                                                  kSourcePath, __LINE__, inputRate, maxInputFrames));
}

} // namespace engine
