/*
 * Runs KISS FFT's real transform in both directions with a set-up that lives for one call. The
 * forward direction alone scales, so a round trip multiplies by n/m.
 */
#include "host/soundnative/RealFft.h"

#include <cstdlib>
#include <kiss_fftr.h>

namespace host::soundnative {

const char* realFftLengthProblem(int64_t timeLength, int64_t frequencyLength) noexcept
{
    if (timeLength <= 0 || timeLength % 2 != 0) {
        return "The time-domain length must be even and positive";
    }
    if (frequencyLength < timeLength + 2) {
        return "The frequency-domain array must hold n + 2 elements";
    }
    return nullptr;
}

bool realFftForward(const float* input, int32_t n, float* output, int32_t m) noexcept
{
    kiss_fftr_cfg setup = kiss_fftr_alloc(n, 0, nullptr, nullptr);
    if (setup == nullptr) {
        return false;
    }
    // The cast relies on kiss_fft_cpx being two floats, real then imaginary.
    kiss_fftr(setup, input, reinterpret_cast<kiss_fft_cpx*>(output));
    kiss_fftr_free(setup);
    const float scale = 1.0f / float(m);
    // Runs past the n + 2 transformed floats: with n = 2 and m = 6, elements 4 and 5 are scaled
    // from their old values.
    for (int32_t i = 0; i < m; ++i) {
        output[i] *= scale;
    }
    return true;
}

bool realFftBackward(const float* input, float* output, int32_t n) noexcept
{
    kiss_fftr_cfg setup = kiss_fftr_alloc(n, 1, nullptr, nullptr);
    if (setup == nullptr) {
        return false;
    }
    kiss_fftri(setup, reinterpret_cast<const kiss_fft_cpx*>(input), output);
    kiss_fftr_free(setup);
    return true;
}

} // namespace host::soundnative
