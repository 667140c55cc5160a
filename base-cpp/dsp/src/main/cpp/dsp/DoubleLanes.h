#pragma once

// Vectors of doubles for this library's double-precision kernels: four per
// vector in the AVX2 build, two in the SSE4.1 build. Internal linkage on
// purpose: both builds of the library link into one program, and each
// translation unit must keep the lanes of its own instruction set.

#include <immintrin.h>

#include <cstddef>
#include <cstring>

namespace dsp {
namespace {

#if defined(__AVX__)
constexpr std::size_t kLanes = 4;
using Lanes = double __attribute__((vector_size(32)));
#else
constexpr std::size_t kLanes = 2;
using Lanes = double __attribute__((vector_size(16)));
#endif

inline Lanes loadLanes(const double* p) noexcept
{
    Lanes v;
    std::memcpy(&v, p, sizeof v);
    return v;
}
inline void storeLanes(double* p, Lanes v) noexcept { std::memcpy(p, &v, sizeof v); }
inline Lanes splatLanes(double d) noexcept
{
    Lanes v;
    for (std::size_t k = 0; k < kLanes; ++k)
        v[k] = d;
    return v;
}

// Every lane set to *p, straight from memory (one load, no shuffle).
inline Lanes broadcastLanes(const double* p) noexcept
{
#if defined(__AVX__)
    return Lanes(_mm256_broadcast_sd(p));
#else
    return Lanes(_mm_load1_pd(p));
#endif
}

// Of the 2·kLanes samples a then b: the even-indexed ones, and the odd-indexed ones.
inline Lanes evenLanes(Lanes a, Lanes b) noexcept
{
#if defined(__AVX__)
    return __builtin_shufflevector(a, b, 0, 2, 4, 6);
#else
    return __builtin_shufflevector(a, b, 0, 2);
#endif
}
inline Lanes oddLanes(Lanes a, Lanes b) noexcept
{
#if defined(__AVX__)
    return __builtin_shufflevector(a, b, 1, 3, 5, 7);
#else
    return __builtin_shufflevector(a, b, 1, 3);
#endif
}

// The lanes of a and b alternating, a's first: the first kLanes of them, and the rest.
// Both from the same pair of in-lane shuffles in the AVX2 build, which the two share
// where both are taken (two more shuffles; a cross-lane zip alone takes three).
inline Lanes zipLow(Lanes a, Lanes b) noexcept
{
#if defined(__AVX__)
    return Lanes(_mm256_permute2f128_pd(_mm256_unpacklo_pd(__m256d(a), __m256d(b)),
                                        _mm256_unpackhi_pd(__m256d(a), __m256d(b)), 0x20));
#else
    return __builtin_shufflevector(a, b, 0, 2);
#endif
}
inline Lanes zipHigh(Lanes a, Lanes b) noexcept
{
#if defined(__AVX__)
    return Lanes(_mm256_permute2f128_pd(_mm256_unpacklo_pd(__m256d(a), __m256d(b)),
                                        _mm256_unpackhi_pd(__m256d(a), __m256d(b)), 0x31));
#else
    return __builtin_shufflevector(a, b, 1, 3);
#endif
}

// The lanes in reverse order.
inline Lanes reversed(Lanes v) noexcept
{
#if defined(__AVX__)
    return __builtin_shufflevector(v, v, 3, 2, 1, 0);
#else
    return __builtin_shufflevector(v, v, 1, 0);
#endif
}

// acc + a·b: fused in the AVX2 build, product then sum in the SSE4.1 build, so
// results are bit-identical within a build.
inline Lanes multiplyAdd(Lanes a, Lanes b, Lanes acc) noexcept
{
#if defined(__FMA__)
    return Lanes(_mm256_fmadd_pd(__m256d(a), __m256d(b), __m256d(acc)));
#else
    return a * b + acc;
#endif
}

} // namespace
} // namespace dsp
