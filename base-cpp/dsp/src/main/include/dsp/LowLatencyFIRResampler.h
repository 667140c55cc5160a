#pragma once

// Low-latency FIR resamplers: whole factors 2, 4 and 8 as a cascade of one, two
// or three polyphase 2x stages (dsp/TimeDomainFIR.h), for 1, 2, 4 or 8
// interleaved channels, with one of four kernels chosen at construction:
// 0 = S, 1 = M, 2 = L, 3 = XL (XL computes exactly as L).
//
// Stage 1 always works between the base rate and twice the base rate, stage 2
// between 2x and 4x, stage 3 between 4x and 8x, so the longest prototype works
// nearest the base rate in both directions. Every stage's delay lines carry over
// from call to call for the object's whole life; reset() clears only the scratch
// buffers between stages, which carry nothing from one call to the next.
//
// Upsampling writes inputFrames × factor frames; any block split gives the
// output of one long call. Downsampling writes floor(inputFrames / factor)
// frames; frames that do not complete a group are dropped, so callers pass
// blocks whose length is a multiple of the factor. Both return inputFrames.
// Input and output must not overlap. All memory is allocated at construction.

#include "dsp/Resampler.h"
#include "dsp/TimeDomainFIR.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

namespace dsp {

namespace LowLatencyFIRDetail {

constexpr int log2Of(int factor) { return factor == 2 ? 1 : factor == 4 ? 2 : 3; }

template <int Stage1Taps, int Stage2Taps, int Stage3Taps, int Channels, int Factor>
class LowLatencyFIRResamplerImplBase : public Resampler {
    static_assert(Factor == 2 || Factor == 4 || Factor == 8);

public:
    using Coefficients = KernelCoefficients<Stage1Taps, Stage2Taps, Stage3Taps>;

    double getLatencyFraction() const override { return 0.0; }
    std::uint32_t getInputSampleRate() const override { return inputSampleRate; }
    void reset() override
    {
        std::fill(scratch1.begin(), scratch1.end(), 0.0f);
        std::fill(scratch2.begin(), scratch2.end(), 0.0f);
    }

    std::uint32_t inputSampleRate;
    std::size_t maxInputFrames;
    std::vector<float> scratch1;
    std::vector<float> scratch2;
    std::unique_ptr<PolyphaseStage<Stage1Taps, Channels>> stage1;
    std::unique_ptr<PolyphaseStage<Stage2Taps, Channels>> stage2;  // factors 4 and 8
    std::unique_ptr<PolyphaseStage<Stage3Taps, Channels>> stage3;  // factor 8
    const Coefficients* coefficients;

protected:
    LowLatencyFIRResamplerImplBase(std::uint32_t rate, std::size_t maxFrames, const Coefficients& kernel)
        : inputSampleRate(rate), maxInputFrames(maxFrames), coefficients(&kernel)
    {
        stage1 = std::make_unique<PolyphaseStage<Stage1Taps, Channels>>(kernel.stage1);
        if constexpr (Factor >= 4)
            stage2 = std::make_unique<PolyphaseStage<Stage2Taps, Channels>>(kernel.stage2);
        if constexpr (Factor == 8)
            stage3 = std::make_unique<PolyphaseStage<Stage3Taps, Channels>>(kernel.stage3);
    }
};

template <int Stage1Taps, int Stage2Taps, int Stage3Taps, int Channels, int Factor>
class LowLatencyFIRUpsamplingResamplerImpl
    : public LowLatencyFIRResamplerImplBase<Stage1Taps, Stage2Taps, Stage3Taps, Channels, Factor> {
    using Base = LowLatencyFIRResamplerImplBase<Stage1Taps, Stage2Taps, Stage3Taps, Channels, Factor>;

public:
    LowLatencyFIRUpsamplingResamplerImpl(std::uint32_t rate, std::size_t maxFrames,
                                         const typename Base::Coefficients& kernel)
        : Base(rate, maxFrames, kernel)
    {
        if constexpr (Factor >= 4)
            this->scratch1.resize(maxFrames * Channels * (Factor / 2));
        this->reset();
    }

    std::size_t process(const float* input, float* output, std::size_t n) override
    {
        if constexpr (Factor == 2) {
            this->stage1->interpolate(input, output, n);
        } else if constexpr (Factor == 4) {
            this->stage1->interpolate(input, this->scratch1.data(), n);
            this->stage2->interpolate(this->scratch1.data(), output, 2 * n);
        } else {
            // Stage 1's result waits in the front of the output until stage 2 has read it.
            this->stage1->interpolate(input, output, n);
            this->stage2->interpolate(output, this->scratch1.data(), 2 * n);
            this->stage3->interpolate(this->scratch1.data(), output, 4 * n);
        }
        return n;
    }

    std::size_t getLatency() const override
    {
        std::size_t latency = this->coefficients->stage1.latency / 2;
        if constexpr (Factor >= 4)
            latency += this->coefficients->stage2.latency / 4;
        if constexpr (Factor == 8)
            latency += this->coefficients->stage3.latency / 8;
        return latency;
    }
    std::uint32_t getOutputSampleRate() const override { return this->inputSampleRate * std::uint32_t(Factor); }
    std::size_t getMaxOutputFrames() const override { return this->maxInputFrames * Factor; }
};

template <int Stage1Taps, int Stage2Taps, int Stage3Taps, int Channels, int Factor>
class LowLatencyFIRDownsamplingResamplerImpl
    : public LowLatencyFIRResamplerImplBase<Stage1Taps, Stage2Taps, Stage3Taps, Channels, Factor> {
    using Base = LowLatencyFIRResamplerImplBase<Stage1Taps, Stage2Taps, Stage3Taps, Channels, Factor>;

public:
    LowLatencyFIRDownsamplingResamplerImpl(std::uint32_t rate, std::size_t maxFrames,
                                           const typename Base::Coefficients& kernel)
        : Base(rate, maxFrames, kernel)
    {
        if constexpr (Factor >= 4)
            this->scratch1.resize(std::uint64_t(Channels) * maxFrames / 2);
        if constexpr (Factor == 8)
            this->scratch2.resize(std::uint64_t(Channels) * maxFrames / 4);
        this->reset();
    }

    std::size_t process(const float* input, float* output, std::size_t n) override
    {
        if constexpr (Factor == 2) {
            this->stage1->decimate(input, output, n / 2);
        } else if constexpr (Factor == 4) {
            this->stage2->decimate(input, this->scratch1.data(), n / 2);
            this->stage1->decimate(this->scratch1.data(), output, n / 4);
        } else {
            this->stage3->decimate(input, this->scratch1.data(), n / 2);
            this->stage2->decimate(this->scratch1.data(), this->scratch2.data(), n / 4);
            this->stage1->decimate(this->scratch2.data(), output, n / 8);
        }
        return n;
    }

    std::size_t getLatency() const override
    {
        const std::size_t l1 = this->coefficients->stage1.latency;
        if constexpr (Factor == 2)
            return l1;
        else if constexpr (Factor == 4)
            return 2 * l1 + this->coefficients->stage2.latency;
        else
            return 4 * l1 + 2 * this->coefficients->stage2.latency + this->coefficients->stage3.latency;
    }
    std::uint32_t getOutputSampleRate() const override { return this->inputSampleRate >> log2Of(Factor); }
    std::size_t getMaxOutputFrames() const override { return this->maxInputFrames >> log2Of(Factor); }
};

// The kernel classes: tap counts and coefficient record per kernel.
template <int Channels, int Factor>
class SKernelLowLatencyFIRUpsamplingResamplerImpl final
    : public LowLatencyFIRUpsamplingResamplerImpl<48, 32, 16, Channels, Factor> {
public:
    SKernelLowLatencyFIRUpsamplingResamplerImpl(std::uint32_t rate, std::size_t maxFrames)
        : LowLatencyFIRUpsamplingResamplerImpl<48, 32, 16, Channels, Factor>(rate, maxFrames, kSKernelCoefficients)
    {
    }
};
template <int Channels, int Factor>
class MKernelFIRUpsamplingResamplerImpl final
    : public LowLatencyFIRUpsamplingResamplerImpl<64, 48, 32, Channels, Factor> {
public:
    MKernelFIRUpsamplingResamplerImpl(std::uint32_t rate, std::size_t maxFrames)
        : LowLatencyFIRUpsamplingResamplerImpl<64, 48, 32, Channels, Factor>(rate, maxFrames, kMKernelCoefficients)
    {
    }
};
template <int Channels, int Factor>
class LKernelFIRUpsamplingResamplerImpl final
    : public LowLatencyFIRUpsamplingResamplerImpl<128, 64, 48, Channels, Factor> {
public:
    LKernelFIRUpsamplingResamplerImpl(std::uint32_t rate, std::size_t maxFrames)
        : LowLatencyFIRUpsamplingResamplerImpl<128, 64, 48, Channels, Factor>(rate, maxFrames, kLKernelCoefficients)
    {
    }
};
template <int Channels, int Factor>
class XLKernelFIRUpsamplingResamplerImpl final
    : public LowLatencyFIRUpsamplingResamplerImpl<128, 64, 48, Channels, Factor> {
public:
    XLKernelFIRUpsamplingResamplerImpl(std::uint32_t rate, std::size_t maxFrames)
        : LowLatencyFIRUpsamplingResamplerImpl<128, 64, 48, Channels, Factor>(rate, maxFrames, kXLKernelCoefficients)
    {
    }
};

template <int Channels, int Factor>
class SKernelFIRDownsamplingResamplerImpl final
    : public LowLatencyFIRDownsamplingResamplerImpl<48, 32, 16, Channels, Factor> {
public:
    SKernelFIRDownsamplingResamplerImpl(std::uint32_t rate, std::size_t maxFrames)
        : LowLatencyFIRDownsamplingResamplerImpl<48, 32, 16, Channels, Factor>(rate, maxFrames, kSKernelCoefficients)
    {
    }
};
template <int Channels, int Factor>
class MKernelFIRDownsamplingResamplerImpl final
    : public LowLatencyFIRDownsamplingResamplerImpl<64, 48, 32, Channels, Factor> {
public:
    MKernelFIRDownsamplingResamplerImpl(std::uint32_t rate, std::size_t maxFrames)
        : LowLatencyFIRDownsamplingResamplerImpl<64, 48, 32, Channels, Factor>(rate, maxFrames, kMKernelCoefficients)
    {
    }
};
template <int Channels, int Factor>
class LKernelFIRDownsamplingResamplerImpl final
    : public LowLatencyFIRDownsamplingResamplerImpl<128, 64, 48, Channels, Factor> {
public:
    LKernelFIRDownsamplingResamplerImpl(std::uint32_t rate, std::size_t maxFrames)
        : LowLatencyFIRDownsamplingResamplerImpl<128, 64, 48, Channels, Factor>(rate, maxFrames,
                                                                                kLKernelCoefficients)
    {
    }
};
template <int Channels, int Factor>
class XLKernelFIRDownsamplingResamplerImpl final
    : public LowLatencyFIRDownsamplingResamplerImpl<128, 64, 48, Channels, Factor> {
public:
    XLKernelFIRDownsamplingResamplerImpl(std::uint32_t rate, std::size_t maxFrames)
        : LowLatencyFIRDownsamplingResamplerImpl<128, 64, 48, Channels, Factor>(rate, maxFrames,
                                                                                kXLKernelCoefficients)
    {
    }
};

// Stops the process: a kernel index above 3 is a caller's broken invariant.
[[noreturn]] void stopOnBadKernel(std::uint32_t kernel) noexcept;

}  // namespace LowLatencyFIRDetail

// The resamplers, by channel count and factor; the kernel is chosen at run time.
// A kernel index above 3 stops the process ("Unreachable").
template <int Channels, int Factor>
class LowLatencyFIRUpsamplingResampler final : public Resampler {
public:
    LowLatencyFIRUpsamplingResampler(std::uint32_t inputSampleRate, std::size_t maxInputFrames, std::uint32_t kernel);

    std::size_t process(const float* input, float* output, std::size_t inputFrames) override
    {
        return impl_->process(input, output, inputFrames);
    }
    std::size_t getLatency() const override { return impl_->getLatency(); }
    double getLatencyFraction() const override { return impl_->getLatencyFraction(); }
    std::uint32_t getInputSampleRate() const override { return impl_->getInputSampleRate(); }
    std::uint32_t getOutputSampleRate() const override { return impl_->getOutputSampleRate(); }
    std::size_t getMaxOutputFrames() const override { return impl_->getMaxOutputFrames(); }
    void reset() override { impl_->reset(); }

    // The kernel class this wrapper runs (tests look at its stages).
    Resampler* implementation() const noexcept { return impl_.get(); }

private:
    std::unique_ptr<Resampler> impl_;
};

template <int Channels, int Factor>
class LowLatencyFIRDownsamplingResampler final : public Resampler {
public:
    LowLatencyFIRDownsamplingResampler(std::uint32_t inputSampleRate, std::size_t maxInputFrames,
                                       std::uint32_t kernel);

    std::size_t process(const float* input, float* output, std::size_t inputFrames) override
    {
        return impl_->process(input, output, inputFrames);
    }
    std::size_t getLatency() const override { return impl_->getLatency(); }
    double getLatencyFraction() const override { return impl_->getLatencyFraction(); }
    std::uint32_t getInputSampleRate() const override { return impl_->getInputSampleRate(); }
    std::uint32_t getOutputSampleRate() const override { return impl_->getOutputSampleRate(); }
    std::size_t getMaxOutputFrames() const override { return impl_->getMaxOutputFrames(); }
    void reset() override { impl_->reset(); }

    Resampler* implementation() const noexcept { return impl_.get(); }

private:
    std::unique_ptr<Resampler> impl_;
};

#define QUONTA_DSP_LOW_LATENCY_FIR_EXTERN(C)                      \
    extern template class LowLatencyFIRUpsamplingResampler<C, 2>;   \
    extern template class LowLatencyFIRUpsamplingResampler<C, 4>;   \
    extern template class LowLatencyFIRUpsamplingResampler<C, 8>;   \
    extern template class LowLatencyFIRDownsamplingResampler<C, 2>; \
    extern template class LowLatencyFIRDownsamplingResampler<C, 4>; \
    extern template class LowLatencyFIRDownsamplingResampler<C, 8>;
QUONTA_DSP_LOW_LATENCY_FIR_EXTERN(1)
QUONTA_DSP_LOW_LATENCY_FIR_EXTERN(2)
QUONTA_DSP_LOW_LATENCY_FIR_EXTERN(4)
QUONTA_DSP_LOW_LATENCY_FIR_EXTERN(8)
#undef QUONTA_DSP_LOW_LATENCY_FIR_EXTERN

}  // namespace dsp
