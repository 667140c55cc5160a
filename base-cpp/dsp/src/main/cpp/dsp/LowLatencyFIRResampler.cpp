/*
 * Turns a kernel number known only at run time into one of four implementation types, for
 * upsampling and for downsampling by a fixed factor. Each constructor builds the chosen
 * implementation with the rate and the largest block and keeps it in impl_; a number outside 0 to
 * 3 ends the process. The explicit instantiations at the end fix which channel counts and factors
 * exist.
 */
#include "dsp/LowLatencyFIRResampler.h"

#include <cstdio>
#include <cstdlib>

namespace dsp {

namespace LowLatencyFIRDetail {

void stopOnBadKernel(std::uint32_t kernel) noexcept
{
    // abort() need not flush open streams, so the message is flushed first.
    std::fprintf(stderr, "Unreachable: low-latency FIR kernel %u (0-3 exist)\n", kernel);
    std::fflush(stderr);
    std::abort();
}

}  // namespace LowLatencyFIRDetail

using namespace LowLatencyFIRDetail;

template <int Channels, int Factor>
LowLatencyFIRUpsamplingResampler<Channels, Factor>::LowLatencyFIRUpsamplingResampler(std::uint32_t rate,
                                                                                    std::size_t maxFrames,
                                                                                    std::uint32_t kernel)
{
    // The default case does not come back, so a constructor that returns has set impl_. Kernel 4,
    // for example, prints the message and aborts.
    switch (kernel) {
    case 0: impl_ = std::make_unique<SKernelLowLatencyFIRUpsamplingResamplerImpl<Channels, Factor>>(rate, maxFrames); break;
    case 1: impl_ = std::make_unique<MKernelFIRUpsamplingResamplerImpl<Channels, Factor>>(rate, maxFrames); break;
    case 2: impl_ = std::make_unique<LKernelFIRUpsamplingResamplerImpl<Channels, Factor>>(rate, maxFrames); break;
    case 3: impl_ = std::make_unique<XLKernelFIRUpsamplingResamplerImpl<Channels, Factor>>(rate, maxFrames); break;
    default: stopOnBadKernel(kernel);
    }
}

template <int Channels, int Factor>
LowLatencyFIRDownsamplingResampler<Channels, Factor>::LowLatencyFIRDownsamplingResampler(std::uint32_t rate,
                                                                                        std::size_t maxFrames,
                                                                                        std::uint32_t kernel)
{
    // The numbering matches the upsampler's, S, M, L, XL for 0 to 3, so one kernel number selects
    // the same size in both directions; keep the two switches in step.
    switch (kernel) {
    case 0: impl_ = std::make_unique<SKernelFIRDownsamplingResamplerImpl<Channels, Factor>>(rate, maxFrames); break;
    case 1: impl_ = std::make_unique<MKernelFIRDownsamplingResamplerImpl<Channels, Factor>>(rate, maxFrames); break;
    case 2: impl_ = std::make_unique<LKernelFIRDownsamplingResamplerImpl<Channels, Factor>>(rate, maxFrames); break;
    case 3: impl_ = std::make_unique<XLKernelFIRDownsamplingResamplerImpl<Channels, Factor>>(rate, maxFrames); break;
    default: stopOnBadKernel(kernel);
    }
}

// The constructors are defined in this source file, so other sources can link only against the
// combinations listed here; a new factor needs a line for each direction.
#define QUONTA_DSP_LOW_LATENCY_FIR_INSTANTIATE(C)          \
    template class LowLatencyFIRUpsamplingResampler<C, 2>;   \
    template class LowLatencyFIRUpsamplingResampler<C, 4>;   \
    template class LowLatencyFIRUpsamplingResampler<C, 8>;   \
    template class LowLatencyFIRDownsamplingResampler<C, 2>; \
    template class LowLatencyFIRDownsamplingResampler<C, 4>; \
    template class LowLatencyFIRDownsamplingResampler<C, 8>;
QUONTA_DSP_LOW_LATENCY_FIR_INSTANTIATE(1)
QUONTA_DSP_LOW_LATENCY_FIR_INSTANTIATE(2)
QUONTA_DSP_LOW_LATENCY_FIR_INSTANTIATE(4)
QUONTA_DSP_LOW_LATENCY_FIR_INSTANTIATE(8)

}  // namespace dsp
