#pragma once

// a·b + c on float lanes, formed in one place for the kernels that round as
// their build does: one fused instruction where the build has FMA (the AVX2
// build), a rounded product and then a rounded sum elsewhere (the SSE4.1
// build). Header-only; any thread.

#include <immintrin.h>

namespace dsp {

#if defined(__AVX__)
inline __m256 mulAdd(__m256 a, __m256 b, __m256 c) noexcept
{
#if defined(__FMA__)
    return _mm256_fmadd_ps(a, b, c);
#else
    return _mm256_add_ps(_mm256_mul_ps(a, b), c);
#endif
}
#endif

inline __m128 mulAdd(__m128 a, __m128 b, __m128 c) noexcept
{
#if defined(__FMA__)
    return _mm_fmadd_ps(a, b, c);
#else
    return _mm_add_ps(_mm_mul_ps(a, b), c);
#endif
}

}  // namespace dsp
