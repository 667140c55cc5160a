/*
 * Reads a stereo ring buffer at fractional positions through a table of windowed-sinc
 * coefficients. The constructor fills the table; interpolateStereo then only reads it, taking the
 * row and the blend towards the next row from the phase, and the samples from the caller's ring.
 * The object owns the table and frees it.
 */
#include "dsp/FirInterpolator.h"

#include "dsp/AlignedMemory.h"

#include <immintrin.h>

#include <cmath>
#include <numbers>

namespace dsp {

namespace {

// Constructed during static initialisation, so no audio thread ever builds it.
[[maybe_unused]] const FirInterpolator& gShared = FirInterpolator::shared();

}  // namespace

const FirInterpolator& FirInterpolator::shared() noexcept
{
    static const FirInterpolator instance;
    return instance;
}

FirInterpolator::FirInterpolator() : cutoff_(0.85f), table_(nullptr)
{
    table_ = static_cast<float*>(alignedAlloc64(sizeof(float) * kRows * kRowFloats));
    const double cutoff = cutoff_;
    const double pi = std::numbers::pi;
    for (int r = 0; r < kRows; ++r) {
        const double x = r / 256.0;
        for (int l = 0; l < kTaps; ++l) {
            // Distance in frames from the output position to tap l. Window and sinc both peak at d
            // = 0, reached at tap 7 of row 0, where sin(pi * u) / (pi * u) would be 0/0.
            const double d = x + 7 - l;
            const double e = d - 8;
            const double w = 0.42659 - 0.49656 * std::cos(pi * e / 8) + 0.076849 * std::cos(pi * e / 4);
            const double u = d * cutoff;
            const double sinc = (u == 0.0) ? 1.0 : std::sin(pi * u) / (pi * u);
            table_[r * kRowFloats + l] = static_cast<float>(w * cutoff * sinc);
        }
    }
    const float step = 1.0f / 65536.0f;
    for (int r = 0; r < kRows; ++r) {
        for (int l = 0; l < kTaps; ++l) {
            // The second half of a row holds the slopes to the next row, per 1/65536 of the way;
            // the last row has no successor.
            table_[r * kRowFloats + kTaps + l] =
                (r < kRows - 1) ? (table_[(r + 1) * kRowFloats + l] - table_[r * kRowFloats + l]) * step : 0.0f;
        }
    }
}

FirInterpolator::~FirInterpolator()
{
    alignedFree64(table_);
}

StereoFrame FirInterpolator::interpolateStereo(uint32_t phase, const float* ring, uint32_t index,
                                               uint32_t lengthInFloats) const noexcept
{
    // The low 8 phase bits are dropped: 0x80400000 gives row 128 and blend 16384, a quarter of the
    // way to row 129.
    const float* row = table_ + (phase >> 24) * kRowFloats;
    const __m128 blend = _mm_set1_ps(static_cast<float>((phase >> 8) & 0xFFFF));
    // Wraps correctly only when lengthInFloats is a power of two.
    const uint32_t mask = lengthInFloats - 1;
    __m128 acc = _mm_setzero_ps();
    for (int q = 0; q < 4; ++q) {
        // Four coefficients (taps 4q … 4q+3) feed two groups of two stereo taps.
        const __m128 c = _mm_load_ps(row + 4 * q);
        const __m128 d = _mm_load_ps(row + kTaps + 4 * q);
#if defined(__FMA__)
        const __m128 k = _mm_fmadd_ps(blend, d, c);
#else
        const __m128 k = _mm_add_ps(c, _mm_mul_ps(blend, d));
#endif
        const __m128 k01 = _mm_unpacklo_ps(k, k);  // k0 k0 k1 k1: left/right of taps 4q, 4q+1
        const __m128 k23 = _mm_unpackhi_ps(k, k);
        // Only the start is wrapped: a load from lengthInFloats - 2 also reads the two floats past
        // the end, which must repeat the first frame.
        const __m128 s01 = _mm_loadu_ps(ring + ((index + 8 * q) & mask));
        const __m128 s23 = _mm_loadu_ps(ring + ((index + 8 * q + 4) & mask));
#if defined(__FMA__)
        acc = _mm_fmadd_ps(k01, s01, acc);
        acc = _mm_fmadd_ps(k23, s23, acc);
#else
        acc = _mm_add_ps(acc, _mm_mul_ps(k01, s01));
        acc = _mm_add_ps(acc, _mm_mul_ps(k23, s23));
#endif
    }
    // acc = (left of even taps, right of even taps, left of odd taps, right of odd taps)
    const __m128 sum = _mm_add_ps(acc, _mm_movehl_ps(acc, acc));
    alignas(16) float out[4];
    _mm_store_ps(out, sum);
    return {out[0], out[1]};
}

}  // namespace dsp
