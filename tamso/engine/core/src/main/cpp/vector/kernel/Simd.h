#pragma once
// The vector vocabulary of the buffer kernels, one definition per instruction-set build.
//
// AVX2 build: V is 8 floats and fusedMulAdd rounds once. SSE4.1 build: V is 4 floats and fusedMulAdd is a
// rounded product followed by a rounded sum. Every multiply-add of the kernels goes through fusedMulAdd (or
// its scalar twin), so the place where arithmetic is fused is decided here and nowhere else; the compiler
// contracts nothing on its own (-ffp-contract=off).

#include <cmath>
#include <cstdint>
#include <immintrin.h>

#if !defined(QUONTA_ISA_AVX2) && !defined(QUONTA_ISA_SSE41)
#error "the buffer kernels are built for one instruction-set level: define QUONTA_ISA_AVX2 or QUONTA_ISA_SSE41"
#endif

namespace engine::simd {

#if defined(QUONTA_ISA_AVX2)

using V = __m256;
inline constexpr unsigned kLanes = 8;
inline constexpr bool kFused = true;

inline V load(const float* p) noexcept { return _mm256_load_ps(p); }
inline void store(float* p, V v) noexcept { _mm256_store_ps(p, v); }
inline V set1(float x) noexcept { return _mm256_set1_ps(x); }
inline V add(V a, V b) noexcept { return _mm256_add_ps(a, b); }
inline V sub(V a, V b) noexcept { return _mm256_sub_ps(a, b); }
inline V mul(V a, V b) noexcept { return _mm256_mul_ps(a, b); }
inline V div(V a, V b) noexcept { return _mm256_div_ps(a, b); }
// Ordered forms: x when the comparison holds, else y (so y for NaN and for equal zeros).
inline V min(V x, V y) noexcept { return _mm256_min_ps(x, y); }
inline V max(V x, V y) noexcept { return _mm256_max_ps(x, y); }
inline V andNot(V mask, V x) noexcept { return _mm256_andnot_ps(mask, x); }
inline V bitAnd(V a, V b) noexcept { return _mm256_and_ps(a, b); }
inline V bitXor(V a, V b) noexcept { return _mm256_xor_ps(a, b); }
inline V rcpEstimate(V x) noexcept { return _mm256_rcp_ps(x); }
inline V rsqrtEstimate(V x) noexcept { return _mm256_rsqrt_ps(x); }
// x * y + z with one rounding.
inline V fusedMulAdd(V x, V y, V z) noexcept { return _mm256_fmadd_ps(x, y, z); }
inline float fusedMulAdd(float x, float y, float z) noexcept { return __builtin_fmaf(x, y, z); }

#else

using V = __m128;
inline constexpr unsigned kLanes = 4;
inline constexpr bool kFused = false;

inline V load(const float* p) noexcept { return _mm_load_ps(p); }
inline void store(float* p, V v) noexcept { _mm_store_ps(p, v); }
inline V set1(float x) noexcept { return _mm_set1_ps(x); }
inline V add(V a, V b) noexcept { return _mm_add_ps(a, b); }
inline V sub(V a, V b) noexcept { return _mm_sub_ps(a, b); }
inline V mul(V a, V b) noexcept { return _mm_mul_ps(a, b); }
inline V div(V a, V b) noexcept { return _mm_div_ps(a, b); }
inline V min(V x, V y) noexcept { return _mm_min_ps(x, y); }
inline V max(V x, V y) noexcept { return _mm_max_ps(x, y); }
inline V andNot(V mask, V x) noexcept { return _mm_andnot_ps(mask, x); }
inline V bitAnd(V a, V b) noexcept { return _mm_and_ps(a, b); }
inline V bitXor(V a, V b) noexcept { return _mm_xor_ps(a, b); }
inline V rcpEstimate(V x) noexcept { return _mm_rcp_ps(x); }
inline V rsqrtEstimate(V x) noexcept { return _mm_rsqrt_ps(x); }
// No fused multiply-add at this level: the product is rounded, then the sum.
inline V fusedMulAdd(V x, V y, V z) noexcept { return _mm_add_ps(_mm_mul_ps(x, y), z); }
inline float fusedMulAdd(float x, float y, float z) noexcept { return x * y + z; }

#endif

// Scalar twins, so that an element function can be evaluated on one float with the same rounding.
inline float add(float a, float b) noexcept { return a + b; }
inline float sub(float a, float b) noexcept { return a - b; }
inline float mul(float a, float b) noexcept { return a * b; }
inline float div(float a, float b) noexcept { return a / b; }
inline float set1Scalar(float x) noexcept { return x; }
// The scalar instructions, so that NaN, signed zeros and denormals under DAZ come out as in the vector lanes
// at every optimisation level.
inline float min(float x, float y) noexcept { return _mm_cvtss_f32(_mm_min_ss(_mm_set_ss(x), _mm_set_ss(y))); }
inline float max(float x, float y) noexcept { return _mm_cvtss_f32(_mm_max_ss(_mm_set_ss(x), _mm_set_ss(y))); }
inline float rcpEstimate(float x) noexcept { return _mm_cvtss_f32(_mm_rcp_ss(_mm_set_ss(x))); }
inline float rsqrtEstimate(float x) noexcept { return _mm_cvtss_f32(_mm_rsqrt_ss(_mm_set_ss(x))); }

// -x as a bit operation (exact, zeros keep their magnitude and flip their sign).
inline V neg(V x) noexcept { return bitXor(x, set1(-0.0f)); }
inline float neg(float x) noexcept { return -x; }

// |x| as a bit operation: the sign bit cleared, NaN payloads kept.
inline V abs(V x) noexcept { return andNot(set1(-0.0f), x); }
inline float abs(float x) noexcept {
    std::uint32_t bits = __builtin_bit_cast(std::uint32_t, x) & 0x7FFFFFFFu;
    return __builtin_bit_cast(float, bits);
}

// Broadcast a scalar into the value type T (V or float).
template <class T>
inline T splat(float x) noexcept {
    if constexpr (sizeof(T) == sizeof(float))
        return x;
    else
        return set1(x);
}

// Applies a scalar function to every lane; for the standard-library transcendental functions.
template <float (*F)(float)>
inline V mapLanes(V x) noexcept {
    alignas(32) float lanes[kLanes];
    store(lanes, x);
    for (unsigned i = 0; i < kLanes; ++i)
        lanes[i] = F(lanes[i]);
    return load(lanes);
}
template <float (*F)(float)>
inline float mapLanes(float x) noexcept {
    return F(x);
}

} // namespace engine::simd
