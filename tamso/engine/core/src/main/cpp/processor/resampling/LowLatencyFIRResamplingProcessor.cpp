/*
 * Creates FIR resamplers for fixed factors, one processor for raising the rate and one for
 * lowering it. Both check the kernel index, select a template instance by channel count and
 * factor, and install it in the base class, whose process then runs it.
 */
#include "engine/processor/resampling/LowLatencyFIRResamplingProcessor.h"

#include "engine/vector/AudioBuffer.h"

#include "dsp/LowLatencyFIRResampler.h"

#include "ResamplerSelection.h"

namespace engine {

namespace {

constexpr const char* kSourcePath =
    "tamso/engine/core/src/main/cpp/processor/resampling/LowLatencyFIRResamplingProcessor";

// Kernels 0-3 exist; a larger index is the creator's broken invariant, stopped here with the same message as
// a bad factor rather than leaving a resampler without a kernel.
void checkKernel(std::uint32_t kernel, int line) {
    // The index is unsigned, so one upper bound covers every bad value.
    if (kernel > 3)
        ::base::core::abortWithMessage(::base::core::String("Unreachable"), kSourcePath, line);
}

} // namespace

LowLatencyFIRUpsamplingProcessor::LowLatencyFIRUpsamplingProcessor(const PortLayout* layout,
                                                                   const ProcessorCreationArgument*)
    : ResamplingProcessor(layout) {}

void LowLatencyFIRUpsamplingProcessor::createResampler(std::uint32_t inputRate, int factor,
                                                       std::size_t maxInputFrames, std::uint32_t kernel) {
    // Checked before the selection so that no resampler is built with a bad index; __LINE__ is
    // taken here, not in the helper, so the abort names the calling method.
    checkKernel(kernel, __LINE__);
    // Two channels and factor 4 give LowLatencyFIRUpsamplingResampler<2, 4>; a factor other than
    // 2, 4 or 8 aborts inside select.
    install(resampling::select<dsp::LowLatencyFIRUpsamplingResampler>(
        outport.getBuffer()->channels, factor, kSourcePath, __LINE__, inputRate, maxInputFrames, kernel));
}

LowLatencyFIRDownsamplingProcessor::LowLatencyFIRDownsamplingProcessor(const PortLayout* layout,
                                                                       const ProcessorCreationArgument*)
    : ResamplingProcessor(layout) {}

void LowLatencyFIRDownsamplingProcessor::createResampler(std::uint32_t inputRate, int factor,
                                                         std::size_t maxInputFrames, std::uint32_t kernel) {
    checkKernel(kernel, __LINE__);
    // The trailing arguments are forwarded unchanged to the constructor, so their order must match
    // the resampler's.
    install(resampling::select<dsp::LowLatencyFIRDownsamplingResampler>(
        outport.getBuffer()->channels, factor, kSourcePath, __LINE__, inputRate, maxInputFrames, kernel));
}

} // namespace engine
