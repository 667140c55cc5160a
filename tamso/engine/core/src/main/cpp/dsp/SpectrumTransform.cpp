/*
 * Turns a frame of samples into bin powers: the frame is windowed and scaled into the FFT's own
 * input buffer, transformed, and reduced to powers by the readout kernels. Both power methods use
 * fft unchecked, so they may be called only if the constructor accepted the order and the state
 * came up non-empty.
 */
#include "engine/dsp/SpectrumTransform.h"

#include "dsp/RealFftState.h"
#include "engine/dsp/ReadoutKernels.h"

namespace engine {

SpectrumTransform::SpectrumTransform(std::int32_t order)
{
    if (!accepts(order)) {
        return;
    }
    fft = new dsp::RealFftState(order);
    if (fft->empty()) {
        dsp::deleteFft(fft);
        fft = nullptr;
        return;
    }
    points = std::uint32_t(1) << order;
}

SpectrumTransform::~SpectrumTransform()
{
    dsp::deleteFft(fft);
}

void SpectrumTransform::powers(const float* frame, const float* window, float scale, float* out) noexcept
{
    windowFrame(frame, window, scale, fft->frame().data(), points);
    fft->transformFrame();
    packedSpectrumPowers(reinterpret_cast<const float*>(fft->spectrum().data()), points, out);
}

void SpectrumTransform::constantPowers(float value, const float* window, float scale, float* out) noexcept
{
    // The constant is written straight into the FFT input, which powers then windows in place.
    float* input = fft->frame().data();
    for (std::uint32_t k = 0; k < points; ++k) {
        input[k] = value;
    }
    powers(input, window, scale, out);
}

} // namespace engine
