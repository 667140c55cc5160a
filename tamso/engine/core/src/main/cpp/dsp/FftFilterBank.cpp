/*
 * Splits a signal into adjacent frequency bands by FFT convolution. Initialisation designs one
 * windowed-sinc kernel per band and keeps its spectrum; processing transforms a frame once,
 * multiplies it by each spectrum, transforms back and writes the valid samples to that band's
 * ring. The transform must be set before init, and init must precede process. One product buffer
 * serves as kernel workspace in init and as the result buffer in process.
 */
#include "engine/dsp/FftFilterBank.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <numbers>
#include <stdexcept>
#include <string>

namespace engine {

namespace {

// The limit at 0 is 1, where the quotient would be 0/0.
double sinc(double x) noexcept { return x == 0.0 ? 1.0 : std::sin(x) / x; }

// f x sinc(pi f (k + centre)): the ideal low-pass with cut-off f (relative to Nyquist), centred.
float lowpassTap(float f, std::uint32_t k, float centre) noexcept {
    return float(f * sinc(std::numbers::pi * f * (double(k) + centre)));
}

} // namespace

void FftFilterBank::init(std::uint32_t bandCount, std::uint32_t value1, std::uint32_t length, std::uint32_t value2,
                         const float* edges, float reference) {
    const std::uint32_t size = transformSize();
    if (size == 0)
        throw std::invalid_argument("FFT filter bank: no transform set before init");
    if (bandCount < 2)
        throw std::invalid_argument("FFT filter bank: " + std::to_string(bandCount) + " bands (at least 2)");
    // At least 2, because the window divides by length - 1. The checks come before any member
    // changes, so a rejected call keeps the earlier setup.
    if (length < 2 || length > size)
        throw std::invalid_argument("FFT filter bank: kernel length " + std::to_string(length) +
                                    " does not fit a transform of " + std::to_string(size));
    bands = bandCount;
    ownerValue1 = value1;
    kernelLength = length;
    ownerValue2 = value2;

    // Equals -(length - 1) / 2, which puts the sinc peak mid-kernel: length 5 gives -2, so tap 2
    // is the peak.
    const float centre = 0.5f - float(length) * 0.5f;
    std::vector<float> window(length);
    for (std::uint32_t i = 0; i < length; ++i)
        window[i] = float(0.54 - 0.46 * std::cos(2.0 * std::numbers::pi * i / double(length - 1)));

    input.allocate(size);
    product.allocate(size);
    spectra.clear();
    spectra.reserve(bandCount);
    for (std::uint32_t b = 0; b < bandCount; ++b) {
        AlignedArray<float> spectrum(size);
        float* kernel = product.get();
        std::memset(kernel, 0, size * sizeof(float));
        for (std::uint32_t k = 0; k < length; ++k) {
            float h;
            if (b == 0) {
                h = lowpassTap(edges[0] / reference, k, centre);
            } else if (b + 1 < bandCount) {
                // Difference of two low-passes, passing what lies between edges b - 1 and b. The
                // edges array thus holds bandCount - 1 values.
                h = lowpassTap(edges[b] / reference, k, centre) - lowpassTap(edges[b - 1] / reference, k, centre);
            } else {
                // A unit impulse minus the last low-pass leaves everything above the last edge.
                // Summed over the bands, the low-pass terms cancel and only the impulse remains.
                h = -lowpassTap(edges[bandCount - 2] / reference, k, centre);
                if (k == length / 2)
                    h += 1.0f;
            }
            kernel[k] = h * window[k];
        }
        transform->transform(kernel, spectrum.get(), dsp::FftDirection::Forward, false);
        spectra.push_back(std::move(spectrum));
    }
}

void FftFilterBank::process(const float* frame, float* const* rings, std::uint32_t writePosition,
                            std::uint32_t ringSize) noexcept {
    const std::uint32_t size = transformSize();
    const std::uint32_t mask = ringSize - 1;
    // The first kernelLength - 1 results mix in the frame's end through circular convolution and
    // are dropped. Size 1024 and length 257 keep 768 samples, from 256 on.
    const std::uint32_t first = kernelLength - 1;
    transform->transform(frame, input.get(), dsp::FftDirection::Forward, false);
    for (std::uint32_t b = 0; b < bands; ++b) {
        float* y = product.get();
        // The factor 1/size undoes the gain of the unscaled forward and backward transforms.
        dsp::fftMultiplySpectra(transform->setup(), input.get(), spectra[b].get(), y, 1.0f / float(size));
        transform->transform(y, y, dsp::FftDirection::Backward, false);
        float* ring = rings[b];
        const std::uint32_t count = size - first;
        if (count <= ringSize) {
            const std::uint32_t start = writePosition & mask;
            const std::uint32_t head = std::min(count, ringSize - start);
            std::memcpy(ring + start, y + first, head * sizeof(float));
            std::memcpy(ring, y + first + head, (count - head) * sizeof(float));
        } else {
            // More samples than the ring holds would overrun the two-part copy; here later samples
            // overwrite earlier ones and the newest ringSize remain.
            for (std::uint32_t j = 0; j < count; ++j)
                ring[(writePosition + j) & mask] = y[first + j];
        }
    }
}

} // namespace engine
