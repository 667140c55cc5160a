/*
 * Computes block levels, sample ranges, windowed frames and spectrum powers in tight loops, using
 * AVX2 where the build enables it and SSE otherwise. Each vector loop handles whole groups of
 * floats and hands the first index it did not reach to a scalar loop, so lengths need not be
 * multiples of the vector width. Levels and spectra stay in squared units; no square root is
 * taken. Nothing is kept between calls: running values such as the min/max range or the falling
 * display belong to the caller and are updated through its references and pointers.
 */
#include "engine/dsp/ReadoutKernels.h"

#include <immintrin.h>

#include <cmath>

namespace engine {

namespace {

#if defined(__AVX2__)
// The lane count has to stay even, because measureBlockLevels assigns lanes to channels by lane %
// 2.
constexpr std::uint32_t kLanes = 8;
using Vec = __m256;
inline Vec load(const float* p) noexcept { return _mm256_loadu_ps(p); }
inline Vec zero() noexcept { return _mm256_setzero_ps(); }
inline Vec mul(Vec a, Vec b) noexcept { return _mm256_mul_ps(a, b); }
inline Vec add(Vec a, Vec b) noexcept { return _mm256_add_ps(a, b); }
inline Vec vmax(Vec a, Vec b) noexcept { return _mm256_max_ps(a, b); }
inline void store(float* p, Vec v) noexcept { _mm256_storeu_ps(p, v); }
#else
constexpr std::uint32_t kLanes = 4;
using Vec = __m128;
inline Vec load(const float* p) noexcept { return _mm_loadu_ps(p); }
inline Vec zero() noexcept { return _mm_setzero_ps(); }
inline Vec mul(Vec a, Vec b) noexcept { return _mm_mul_ps(a, b); }
inline Vec add(Vec a, Vec b) noexcept { return _mm_add_ps(a, b); }
inline Vec vmax(Vec a, Vec b) noexcept { return _mm_max_ps(a, b); }
inline void store(float* p, Vec v) noexcept { _mm_storeu_ps(p, v); }
#endif

// Squares of `count` consecutive floats reduced into lanes; the lanes of an even lane count alternate
// between the channels of an interleaved pair, so channel c collects the lanes c, c + 2, ...
void reduceSquares(const float* samples, std::uint32_t count, float (&peaks)[kLanes], float (&sums)[kLanes],
                   std::uint32_t& done) noexcept
{
    // Two accumulators of each kind, so that consecutive vectors do not wait for each other's
    // result; they are merged after the loop.
    Vec peak0 = zero(), peak1 = zero(), sum0 = zero(), sum1 = zero();
    std::uint32_t i = 0;
    for (; i + 2 * kLanes <= count; i += 2 * kLanes) {
        const Vec a = load(samples + i);
        const Vec b = load(samples + i + kLanes);
        const Vec a2 = mul(a, a);
        const Vec b2 = mul(b, b);
        peak0 = vmax(peak0, a2);
        peak1 = vmax(peak1, b2);
        sum0 = add(sum0, a2);
        sum1 = add(sum1, b2);
    }
    store(peaks, vmax(peak0, peak1));
    store(sums, add(sum0, sum1));
    // A multiple of 2 * kLanes, hence even, so an interleaved pair is never split between the
    // vector part and the caller's remainder. A count below 2 * kLanes gives 0 and all-zero lanes.
    done = i;
}

} // namespace

BlockLevels measureBlockLevels(const float* samples, std::uint32_t frames, std::uint32_t stride,
                               std::uint32_t channels) noexcept
{
    BlockLevels levels;
    // At most the first two channels are metered, and a channel count of 0 is treated as 1.
    const std::uint32_t metered = channels >= 2 ? 2 : 1;
    std::uint32_t firstScalarFrame = 0;
    // Other strides skip the vector part and leave firstScalarFrame at 0, so the scalar loop below
    // measures the whole block.
    if (stride == 1 || stride == 2) {
        // Contiguous: every float of the block is a metered sample (or, for a mono meter over a pair, the
        // odd lanes are simply not taken).
        float peaks[kLanes];
        float sums[kLanes];
        std::uint32_t done = 0;
        reduceSquares(samples, frames * stride, peaks, sums, done);
        for (std::uint32_t lane = 0; lane < kLanes; ++lane) {
            const std::uint32_t channel = stride == 1 ? 0 : lane % 2;
            if (channel < metered) {
                // The peak is the largest square, not the largest magnitude: a sample of -0.5
                // counts as 0.25 in both the peak and the sum.
                levels.peak[channel] = levels.peak[channel] < peaks[lane] ? peaks[lane] : levels.peak[channel];
                levels.sumOfSquares[channel] += sums[lane];
            }
        }
        // The division is exact because done is even. With 8 lanes, 100 frames at stride 2 are 200
        // floats, of which 192 are reduced, so frames 96 to 99 are left to the scalar loop.
        firstScalarFrame = done / stride;
    }
    for (std::uint32_t j = firstScalarFrame; j < frames; ++j) {
        const float* frame = samples + std::size_t(j) * stride;
        for (std::uint32_t c = 0; c < metered; ++c) {
            const float x2 = frame[c] * frame[c];
            levels.peak[c] = levels.peak[c] < x2 ? x2 : levels.peak[c];
            levels.sumOfSquares[c] += x2;
        }
    }
    return levels;
}

void extendMinMax(const float* samples, std::uint32_t frames, std::uint32_t stride, float& lo, float& hi) noexcept
{
    // The search starts from the caller's range, so successive blocks can extend one range; with
    // no frames, lo and hi come back unchanged.
    float l = lo;
    float h = hi;
    std::uint32_t j = 0;
    // Only contiguous samples can be loaded as vectors; with fewer than kLanes of them the
    // broadcast and the lane fold would be wasted work.
    if (stride == 1 && frames >= kLanes) {
#if defined(__AVX2__)
        __m256 vl = _mm256_set1_ps(l), vh = _mm256_set1_ps(h);
        for (; j + kLanes <= frames; j += kLanes) {
            const __m256 v = _mm256_loadu_ps(samples + j);
            vl = _mm256_min_ps(vl, v);
            vh = _mm256_max_ps(vh, v);
        }
        alignas(32) float ls[kLanes], hs[kLanes];
        _mm256_store_ps(ls, vl);
        _mm256_store_ps(hs, vh);
#else
        __m128 vl = _mm_set1_ps(l), vh = _mm_set1_ps(h);
        for (; j + kLanes <= frames; j += kLanes) {
            const __m128 v = _mm_loadu_ps(samples + j);
            vl = _mm_min_ps(vl, v);
            vh = _mm_max_ps(vh, v);
        }
        alignas(16) float ls[kLanes], hs[kLanes];
        _mm_store_ps(ls, vl);
        _mm_store_ps(hs, vh);
#endif
        // Every lane began at the caller's l and h, so folding the lanes can only widen the range.
        for (std::uint32_t lane = 0; lane < kLanes; ++lane) {
            l = ls[lane] < l ? ls[lane] : l;
            h = hs[lane] > h ? hs[lane] : h;
        }
    }
    for (; j < frames; ++j) {
        const float v = samples[std::size_t(j) * stride];
        l = v < l ? v : l;
        h = v > h ? v : h;
    }
    lo = l;
    hi = h;
}

// The out array may be the frame itself, since each group is loaded before the same positions are
// stored; SpectrumTransform::constantPowers relies on this. A null window counts as all ones.
void windowFrame(const float* frame, const float* window, float scale, float* out, std::uint32_t n) noexcept
{
    std::uint32_t k = 0;
#if defined(__AVX2__)
    const __m256 s = _mm256_set1_ps(scale);
    for (; k + kLanes <= n; k += kLanes) {
        const __m256 w = window != nullptr ? _mm256_loadu_ps(window + k) : _mm256_set1_ps(1.0f);
        // The product is grouped as (scale * window) * frame, as in the scalar loop, so an
        // element's rounding does not depend on which loop handles it.
        _mm256_storeu_ps(out + k, _mm256_mul_ps(_mm256_mul_ps(s, w), _mm256_loadu_ps(frame + k)));
    }
#else
    const __m128 s = _mm_set1_ps(scale);
    for (; k + kLanes <= n; k += kLanes) {
        const __m128 w = window != nullptr ? _mm_loadu_ps(window + k) : _mm_set1_ps(1.0f);
        _mm_storeu_ps(out + k, _mm_mul_ps(_mm_mul_ps(s, w), _mm_loadu_ps(frame + k)));
    }
#endif
    for (; k < n; ++k) {
        out[k] = scale * (window != nullptr ? window[k] : 1.0f) * frame[k];
    }
}

void packedSpectrumPowers(const float* packed, std::uint32_t n, float* powers) noexcept
{
    // Without two floats there is no packed[1] to read, so powers is left untouched.
    if (n < 2) {
        return;
    }
    // For n packed floats, half + 1 powers are written. The first two floats are the real values
    // of bin 0 and bin half, and the pairs after them are the complex bins between. With n = 16,
    // the vector loop writes bins 1 to 4 and the scalar loop bins 5 to 7.
    const std::uint32_t half = n / 2;
    powers[0] = packed[0] * packed[0];
    std::uint32_t bin = 1;
    // Bins 1 ... half - 1 from the pairs at 2, 4, ...: four bins per step, squares added pairwise.
    for (; bin + 4 <= half; bin += 4) {
        const __m128 a = _mm_loadu_ps(packed + 2 * bin);
        const __m128 b = _mm_loadu_ps(packed + 2 * bin + 4);
        // The horizontal add keeps the order: the two sums from a come first, then the two from b.
        _mm_storeu_ps(powers + bin, _mm_hadd_ps(_mm_mul_ps(a, a), _mm_mul_ps(b, b)));
    }
    for (; bin < half; ++bin) {
        const float re = packed[2 * bin];
        const float im = packed[2 * bin + 1];
        powers[bin] = re * re + im * im;
    }
    powers[half] = packed[1] * packed[1];
}

float fallTowardsPowers(float* display, const float* powers, std::uint32_t count, float fall) noexcept
{
    float changed = 0.0f;
    for (std::uint32_t k = 0; k < count; ++k) {
        // A rise is taken over at once, while a drop is limited to the factor fall per call. With
        // fall = 0.5, a display of 1.0 over a power of 0.25 goes to 0.5 and adds 0.5 to the
        // returned total.
        const float fallen = fall * display[k];
        const float next = fallen < powers[k] ? powers[k] : fallen;
        changed += std::fabs(next - display[k]);
        display[k] = next;
    }
    return changed;
}

} // namespace engine
