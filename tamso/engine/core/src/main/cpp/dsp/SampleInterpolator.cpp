/*
 * Applies one FIR filter to the left and right channels of a cache in a single pass and writes the
 * two results to out. Eight partial sums per channel are kept whatever the vector width, and
 * sumOfEight adds them in one fixed order, so the width does not change the order of the
 * additions.
 */
#include "engine/dsp/SampleInterpolator.h"

#include "vector/kernel/Simd.h"

namespace engine {

namespace {

using simd::V;
// One vector of eight lanes or two of four.
constexpr unsigned kVectors = 8 / simd::kLanes;

// The sample window starts at an arbitrary offset, so its address cannot be assumed to be vector
// aligned.
inline V loadUnaligned(const float* p) noexcept {
#if defined(QUONTA_ISA_AVX2)
    return _mm256_loadu_ps(p);
#else
    return _mm_loadu_ps(p);
#endif
}

// Lane j of the eight partial sums added as ((s0 + s4) + (s2 + s6)) + ((s1 + s5) + (s3 + s7)) in both builds.
inline float sumOfEight(const V* partial) noexcept {
    alignas(32) float lanes[8];
    for (unsigned k = 0; k < kVectors; ++k)
        simd::store(lanes + k * simd::kLanes, partial[k]);
    return ((lanes[0] + lanes[4]) + (lanes[2] + lanes[6])) + ((lanes[1] + lanes[5]) + (lanes[3] + lanes[7]));
}

} // namespace

void SampleInterpolator::filter(const float* coefficients, std::uint32_t taps, const InterpolationCache& cache,
                                std::uint32_t offset, float* out) noexcept {
    V left[kVectors], right[kVectors];
    for (unsigned k = 0; k < kVectors; ++k)
        left[k] = right[k] = simd::set1(0.0f);
    const float* l = cache.left + offset;
    const float* r = cache.right + offset;
    // Taps are consumed in eights, so the count has to be a multiple of 8: 20 taps would read 24
    // coefficients and samples.
    for (std::uint32_t j = 0; j < taps; j += 8)
        for (unsigned k = 0; k < kVectors; ++k) {
            const unsigned i = j + k * simd::kLanes;
            const V c = simd::load(coefficients + i);
            left[k] = simd::add(left[k], simd::mul(c, loadUnaligned(l + i)));
            right[k] = simd::add(right[k], simd::mul(c, loadUnaligned(r + i)));
        }
    out[0] = sumOfEight(left);
    out[1] = sumOfEight(right);
}

} // namespace engine
