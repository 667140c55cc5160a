#include <immintrin.h>

#include "dsp/FirInterpolator.h"
#include "zinth/RuntimeSymbols.h"

namespace {

// The shared table is complete before main; its address never changes.
const float* firTable()
{
    static const float* const table = dsp::FirInterpolator::shared().table();
    return table;
}

} // namespace

extern "C" float zinth_fir_lookup_mono(uint32_t phase, const float* samples, int32_t index)
{
    const float* row = firTable() + (phase >> 24) * dsp::FirInterpolator::kRowFloats;
    const float fraction = static_cast<float>((phase >> 8) & 0xFFFFu);
    const float* x = samples + index;
#if defined(QUONTA_ISA_AVX2)
    // Taps 0-7 and 8-15 in two eight-lane groups, each blended and multiplied
    // with fused multiply-adds, then the lanes added pairwise.
    const __m256 f = _mm256_set1_ps(fraction);
    const __m256 tapsLow = _mm256_fmadd_ps(f, _mm256_loadu_ps(row + 16), _mm256_loadu_ps(row));
    const __m256 tapsHigh = _mm256_fmadd_ps(f, _mm256_loadu_ps(row + 24), _mm256_loadu_ps(row + 8));
    __m256 sum = _mm256_mul_ps(_mm256_loadu_ps(x), tapsLow);
    sum = _mm256_fmadd_ps(_mm256_loadu_ps(x + 8), tapsHigh, sum);
    __m128 four = _mm_add_ps(_mm256_castps256_ps128(sum), _mm256_extractf128_ps(sum, 1));
#else
    // The same sums in four-lane halves; this level has no fused multiply-add.
    const __m128 f = _mm_set1_ps(fraction);
    __m128 sumA = _mm_setzero_ps();
    __m128 sumB = _mm_setzero_ps();
    for (int t = 0; t < 8; t += 4) {
        const __m128 tapsLow = _mm_add_ps(_mm_loadu_ps(row + t), _mm_mul_ps(f, _mm_loadu_ps(row + 16 + t)));
        const __m128 tapsHigh = _mm_add_ps(_mm_loadu_ps(row + 8 + t), _mm_mul_ps(f, _mm_loadu_ps(row + 24 + t)));
        const __m128 partial = _mm_add_ps(_mm_mul_ps(_mm_loadu_ps(x + t), tapsLow),
                                          _mm_mul_ps(_mm_loadu_ps(x + 8 + t), tapsHigh));
        if (t == 0) {
            sumA = partial;
        } else {
            sumB = partial;
        }
    }
    __m128 four = _mm_add_ps(sumA, sumB);
#endif
    __m128 two = _mm_add_ps(four, _mm_movehl_ps(four, four));
    __m128 one = _mm_add_ss(two, _mm_shuffle_ps(two, two, 1));
    return _mm_cvtss_f32(one);
}
