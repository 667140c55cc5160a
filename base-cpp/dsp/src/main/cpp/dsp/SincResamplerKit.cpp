#include "dsp/SincResamplerKit.h"

#include "dsp/DoubleFft.h"

#include "DoubleLanes.h"

#include <immintrin.h>

#include <algorithm>
#include <array>
#include <bit>
#include <cassert>
#include <cmath>
#include <cstring>
#include <map>
#include <mutex>
#include <numbers>
#include <numeric>
#include <stdexcept>
#include <tuple>
#include <type_traits>

namespace dsp {

namespace sinckit {

namespace {

// ---- the inner product: fused in the AVX2 build, product then sum in the SSE4.1 build ----
// The order of the additions is fixed, so a result depends only on its operands.
// n is a multiple of 4; `row` is 32-byte aligned, `x` may be anywhere.
inline double dot(const double* row, const double* x, std::size_t n) noexcept
{
#if defined(__AVX__)
    __m256d a0 = _mm256_setzero_pd(), a1 = a0, a2 = a0, a3 = a0;
    std::size_t i = 0;
    for (; i + 16 <= n; i += 16) {
#if defined(__FMA__)
        a0 = _mm256_fmadd_pd(_mm256_load_pd(row + i), _mm256_loadu_pd(x + i), a0);
        a1 = _mm256_fmadd_pd(_mm256_load_pd(row + i + 4), _mm256_loadu_pd(x + i + 4), a1);
        a2 = _mm256_fmadd_pd(_mm256_load_pd(row + i + 8), _mm256_loadu_pd(x + i + 8), a2);
        a3 = _mm256_fmadd_pd(_mm256_load_pd(row + i + 12), _mm256_loadu_pd(x + i + 12), a3);
#else
        a0 = _mm256_add_pd(_mm256_mul_pd(_mm256_load_pd(row + i), _mm256_loadu_pd(x + i)), a0);
        a1 = _mm256_add_pd(_mm256_mul_pd(_mm256_load_pd(row + i + 4), _mm256_loadu_pd(x + i + 4)), a1);
        a2 = _mm256_add_pd(_mm256_mul_pd(_mm256_load_pd(row + i + 8), _mm256_loadu_pd(x + i + 8)), a2);
        a3 = _mm256_add_pd(_mm256_mul_pd(_mm256_load_pd(row + i + 12), _mm256_loadu_pd(x + i + 12)), a3);
#endif
    }
    for (; i < n; i += 4) {
#if defined(__FMA__)
        a0 = _mm256_fmadd_pd(_mm256_load_pd(row + i), _mm256_loadu_pd(x + i), a0);
#else
        a0 = _mm256_add_pd(_mm256_mul_pd(_mm256_load_pd(row + i), _mm256_loadu_pd(x + i)), a0);
#endif
    }
    const __m256d s = _mm256_add_pd(_mm256_add_pd(a0, a1), _mm256_add_pd(a2, a3));
    const __m128d h = _mm_add_pd(_mm256_castpd256_pd128(s), _mm256_extractf128_pd(s, 1));
    return _mm_cvtsd_f64(_mm_add_sd(h, _mm_unpackhi_pd(h, h)));
#else
    __m128d a0 = _mm_setzero_pd(), a1 = a0, a2 = a0, a3 = a0;
    std::size_t i = 0;
    for (; i + 8 <= n; i += 8) {
        a0 = _mm_add_pd(_mm_mul_pd(_mm_load_pd(row + i), _mm_loadu_pd(x + i)), a0);
        a1 = _mm_add_pd(_mm_mul_pd(_mm_load_pd(row + i + 2), _mm_loadu_pd(x + i + 2)), a1);
        a2 = _mm_add_pd(_mm_mul_pd(_mm_load_pd(row + i + 4), _mm_loadu_pd(x + i + 4)), a2);
        a3 = _mm_add_pd(_mm_mul_pd(_mm_load_pd(row + i + 6), _mm_loadu_pd(x + i + 6)), a3);
    }
    for (; i < n; i += 4) {
        a0 = _mm_add_pd(_mm_mul_pd(_mm_load_pd(row + i), _mm_loadu_pd(x + i)), a0);
        a1 = _mm_add_pd(_mm_mul_pd(_mm_load_pd(row + i + 2), _mm_loadu_pd(x + i + 2)), a1);
    }
    const __m128d h = _mm_add_pd(_mm_add_pd(a0, a1), _mm_add_pd(a2, a3));
    return _mm_cvtsd_f64(_mm_add_sd(h, _mm_unpackhi_pd(h, h)));
#endif
}

// Two inner products at once, each summed exactly as dot() sums it, sharing the
// loads of what they have in common: one window under two rows (SameWindow), or
// one row over two windows.
template <bool SameWindow>
inline void dotPair(const double* row0, const double* row1, const double* x0, const double* x1, std::size_t n,
                    double& y0, double& y1) noexcept
{
#if defined(__AVX__)
    __m256d a0 = _mm256_setzero_pd(), a1 = a0, a2 = a0, a3 = a0;
    __m256d b0 = a0, b1 = a0, b2 = a0, b3 = a0;
#if defined(__FMA__)
#define QUONTA_SINC_STEP(acc, r, x) acc = _mm256_fmadd_pd(r, x, acc)
#else
#define QUONTA_SINC_STEP(acc, r, x) acc = _mm256_add_pd(_mm256_mul_pd(r, x), acc)
#endif
    auto step = [&](std::size_t i, __m256d& a, __m256d& b) {
        if constexpr (SameWindow) {
            const __m256d x = _mm256_loadu_pd(x0 + i);
            QUONTA_SINC_STEP(a, _mm256_load_pd(row0 + i), x);
            QUONTA_SINC_STEP(b, _mm256_load_pd(row1 + i), x);
        } else {
            const __m256d r = _mm256_load_pd(row0 + i);
            QUONTA_SINC_STEP(a, r, _mm256_loadu_pd(x0 + i));
            QUONTA_SINC_STEP(b, r, _mm256_loadu_pd(x1 + i));
        }
    };
#undef QUONTA_SINC_STEP
    std::size_t i = 0;
    for (; i + 16 <= n; i += 16) {
        step(i, a0, b0);
        step(i + 4, a1, b1);
        step(i + 8, a2, b2);
        step(i + 12, a3, b3);
    }
    for (; i < n; i += 4)
        step(i, a0, b0);
    auto sum = [](__m256d c0, __m256d c1, __m256d c2, __m256d c3) {
        const __m256d s = _mm256_add_pd(_mm256_add_pd(c0, c1), _mm256_add_pd(c2, c3));
        const __m128d h = _mm_add_pd(_mm256_castpd256_pd128(s), _mm256_extractf128_pd(s, 1));
        return _mm_cvtsd_f64(_mm_add_sd(h, _mm_unpackhi_pd(h, h)));
    };
    y0 = sum(a0, a1, a2, a3);
    y1 = sum(b0, b1, b2, b3);
#else
    __m128d a0 = _mm_setzero_pd(), a1 = a0, a2 = a0, a3 = a0;
    __m128d b0 = a0, b1 = a0, b2 = a0, b3 = a0;
    auto step = [&](std::size_t i, __m128d& a, __m128d& b) {
        if constexpr (SameWindow) {
            const __m128d x = _mm_loadu_pd(x0 + i);
            a = _mm_add_pd(_mm_mul_pd(_mm_load_pd(row0 + i), x), a);
            b = _mm_add_pd(_mm_mul_pd(_mm_load_pd(row1 + i), x), b);
        } else {
            const __m128d r = _mm_load_pd(row0 + i);
            a = _mm_add_pd(_mm_mul_pd(r, _mm_loadu_pd(x0 + i)), a);
            b = _mm_add_pd(_mm_mul_pd(r, _mm_loadu_pd(x1 + i)), b);
        }
    };
    std::size_t i = 0;
    for (; i + 8 <= n; i += 8) {
        step(i, a0, b0);
        step(i + 2, a1, b1);
        step(i + 4, a2, b2);
        step(i + 6, a3, b3);
    }
    for (; i < n; i += 4) {
        step(i, a0, b0);
        step(i + 2, a1, b1);
    }
    auto sum = [](__m128d c0, __m128d c1, __m128d c2, __m128d c3) {
        const __m128d h = _mm_add_pd(_mm_add_pd(c0, c1), _mm_add_pd(c2, c3));
        return _mm_cvtsd_f64(_mm_add_sd(h, _mm_unpackhi_pd(h, h)));
    };
    y0 = sum(a0, a1, a2, a3);
    y1 = sum(b0, b1, b2, b3);
#endif
}

//
// Long steep filters convolve by FFT, overlap-save, on blocks of a fixed size B
// of the stage's lower rate, whatever the caller's split: the same input gives
// the same bits in blocks of 1 or 512. A block's outputs exist once its last input
// is in, so the stage puts E = B − 1 lower-rate samples of silence ahead of them:
// it still gives each output when its input is in (the cascade's pacing), a
// fixed E later. The filter is the direct stage's, so the delay is its centre
// plus E.

// One at a time, the same arithmetic as `multiplyAdd` in the lanes.
using dsp::multiplyAdd;
inline double multiplyAdd(double a, double b, double acc) noexcept
{
#if defined(__FMA__)
    return std::fma(a, b, acc);
#else
    return a * b + acc;
#endif
}

// y[j] = Σ_s g[s]·(x[j + s] + x[j + 2·pairs − 1 − s]) for j < count: a
// symmetric filter of 2·pairs taps, each mirrored pair of inputs summed before
// its one product, in the order of s, so an output has the same bits whichever
// run computes it. Several outputs run side by side in the lanes;
// eight vectors at once hide the latency of the adders (four leave half of
// their throughput unused). Each result goes to put(j, v): the outputs from j on,
// a vector of them (Lanes) or one (double), straight from the registers, so a
// stage that interleaves or scales them takes no second pass over memory.
template <class Put>
inline void firRunSymmetric(const double* g, std::size_t pairs, const double* x, std::size_t count,
                            Put put) noexcept
{
    const std::size_t last = 2 * pairs - 1;
    std::size_t j = 0;
    for (; j + 8 * kLanes <= count; j += 8 * kLanes) {
        Lanes a0 = splatLanes(0.0), a1 = a0, a2 = a0, a3 = a0, a4 = a0, a5 = a0, a6 = a0, a7 = a0;
        const double* p = x + j;
        for (std::size_t s = 0; s < pairs; ++s) {
            const Lanes r = broadcastLanes(g + s);
            const double* lo = p + s;
            const double* hi = p + last - s;
#if !defined(__AVX__)
            // Loads of one pass overlap the next pass's; carried over in the eight registers the
            // narrower build has left, they spill the accumulators, so the compiler is not told
            // where the pointers lead.
            asm("" : "+r"(lo), "+r"(hi));
#endif
            a0 = multiplyAdd(r, loadLanes(lo) + loadLanes(hi), a0);
            a1 = multiplyAdd(r, loadLanes(lo + kLanes) + loadLanes(hi + kLanes), a1);
            a2 = multiplyAdd(r, loadLanes(lo + 2 * kLanes) + loadLanes(hi + 2 * kLanes), a2);
            a3 = multiplyAdd(r, loadLanes(lo + 3 * kLanes) + loadLanes(hi + 3 * kLanes), a3);
            a4 = multiplyAdd(r, loadLanes(lo + 4 * kLanes) + loadLanes(hi + 4 * kLanes), a4);
            a5 = multiplyAdd(r, loadLanes(lo + 5 * kLanes) + loadLanes(hi + 5 * kLanes), a5);
            a6 = multiplyAdd(r, loadLanes(lo + 6 * kLanes) + loadLanes(hi + 6 * kLanes), a6);
            a7 = multiplyAdd(r, loadLanes(lo + 7 * kLanes) + loadLanes(hi + 7 * kLanes), a7);
        }
        put(j, a0);
        put(j + kLanes, a1);
        put(j + 2 * kLanes, a2);
        put(j + 3 * kLanes, a3);
        put(j + 4 * kLanes, a4);
        put(j + 5 * kLanes, a5);
        put(j + 6 * kLanes, a6);
        put(j + 7 * kLanes, a7);
    }
    for (; j + kLanes <= count; j += kLanes) {
        Lanes a = splatLanes(0.0);
        for (std::size_t s = 0; s < pairs; ++s)
            a = multiplyAdd(broadcastLanes(g + s), loadLanes(x + j + s) + loadLanes(x + j + last - s), a);
        put(j, a);
    }
    for (; j < count; ++j) {
        double a = 0.0;
        for (std::size_t s = 0; s < pairs; ++s)
            a = multiplyAdd(g[s], x[j + s] + x[j + last - s], a);
        put(j, a);
    }
}

// even[i] = x[2i], odd[i] = x[2i + 1] for i < pairs.
inline void splitPairs(const double* x, std::size_t pairs, double* even, double* odd) noexcept
{
    std::size_t i = 0;
    for (; i + kLanes <= pairs; i += kLanes) {
        const Lanes a = loadLanes(x + 2 * i), b = loadLanes(x + 2 * i + kLanes);
        storeLanes(even + i, evenLanes(a, b));
        storeLanes(odd + i, oddLanes(a, b));
    }
    for (; i < pairs; ++i) {
        even[i] = x[2 * i];
        odd[i] = x[2 * i + 1];
    }
}

// ---- Kaiser window design ----

double besselI0(double x)
{
    double sum = 1.0, term = 1.0;
    const double q = x * x / 4.0;
    for (int k = 1; k < 1000; ++k) {
        term *= q / (double(k) * double(k));
        sum += term;
        if (term < sum * 1e-22)
            break;
    }
    return sum;
}

double kaiserBeta(double attenuation)
{
    if (attenuation > 50.0)
        return 0.1102 * (attenuation - 8.7);
    if (attenuation > 21.0)
        return 0.5842 * std::pow(attenuation - 21.0, 0.4) + 0.07886 * (attenuation - 21.0);
    return 0.0;
}

// Samples of a Kaiser-windowed filter reaching `attenuation` over a transition
// of `transition` cycles per sample.
double kaiserLength(double attenuation, double transition)
{
    return (attenuation - 7.95) / (14.36 * transition) + 1.0;
}

// The designs reach a little beyond the promised attenuation: Kaiser's length
// rule is an estimate, good to a few decibels.
constexpr double kSteepMarginDb = 4.0;
constexpr double kHalfBandMarginDb = 10.0;
// The relaxed stage's images and aliases land where no other stage leaves any, or
// where the steep stage's stopband takes them down further; but going down, an
// image of a tone above the output band folds onto the alias the steep stage lets
// through of another image, and the two add. Against an equiripple steep stage,
// whose stopband stays at its limit, 9 dB keeps every quality code beyond its
// figure (at 6 dB, code 20 misses it going down by 2/3); its wide transition makes
// the decibels cheap (a fraction of a tap).
constexpr double kRelaxedMarginDb = 9.0;

// A steep branch of at least this many taps convolves by blocks, and a block fills
// what the transform leaves of it beyond the branch. The window's filter takes the
// smallest power of two that holds its branch and half as much again: its blocks
// add between half the branch and twice the branch to the delay (the filter's own
// delay is half the branch). The shorter equiripple filter takes that size or a
// larger one, whichever needs the fewest transform operations per output while
// the delay stays within an eighth of the window's; where the window's filter
// still needs fewer, it stays.
constexpr std::size_t kBlockMinimumTaps = 64;

std::size_t usualTransform(std::size_t branch) { return std::max<std::size_t>(16, std::bit_ceil(branch + branch / 2)); }

// The delay blocks of size n give a branch (filter and blocks, lower-rate samples).
double blockDelay(std::size_t n, std::size_t branch) { return 0.5 * double(branch) + double(n - branch); }

// Transform operations per output of a block: one transform of n/2 points and one of n.
double blockCost(std::size_t n, std::size_t branch)
{
    const double half = double(n / 2), full = double(n);
    return (half * std::log2(half) + full * std::log2(full)) / double(n - branch + 1);
}

// The windowed sinc with cutoff wc (cycles per sample), half-width w, at offset t.
struct WindowedSinc {
    double wc, halfWidth, beta, norm;
    WindowedSinc(double cutoff, double w, double b) : wc(cutoff), halfWidth(w), beta(b), norm(besselI0(b)) {}
    double operator()(double t) const
    {
        const double r = t / halfWidth;
        if (r * r >= 1.0)
            return r * r > 1.0 + 1e-12 ? 0.0 : 2.0 * wc * sinc(2.0 * wc * t) / norm;
        return 2.0 * wc * sinc(2.0 * wc * t) * besselI0(beta * std::sqrt(1.0 - r * r)) / norm;
    }
    static double sinc(double x)
    {
        if (x == 0.0)
            return 1.0;
        const double px = std::numbers::pi * x;
        return std::sin(px) / px;
    }
};

std::uint32_t roundUp4(double n) { return std::uint32_t(std::ceil(n / 4.0)) * 4u; }

void normaliseRow(double* row, std::uint32_t taps, double sum)
{
    double s = 0.0;
    for (std::uint32_t t = 0; t < taps; ++t)
        s += row[t];
    for (std::uint32_t t = 0; t < taps; ++t)
        row[t] *= sum / s;
}

// ---- equiripple design (the Parks–McClellan exchange) ----
//
// The steep filter carries the whole attenuation over the narrowest transition, and
// its length sets the kit's cost. A Kaiser window ripples as much in the passband as
// in the stopband (10^−9 at 180 dB); the equiripple design keeps that flatness (its
// passband deviates no more than its stopband lets through) and reaches the same
// stopband with a few per cent fewer taps. Letting the passband ripple more would
// save taps, but it buys them with the band: the stopband's weight pulls the
// transition down (at ±0.0009 dB the −3 dB point fell from 0.972 to 0.964 of fN at
// 95 % and 175 dB), and a ripple a thousand times the window's is no longer the
// flat passband a steep converter is chosen for.

// The passband deviation where the stopband lets more through than this (the
// relaxed codes): ±0.0009 dB, flatter than their window's.
constexpr double kPassbandRipple = 1e-4;
// The window's stopband falls away from its edge; the equiripple one stays at its
// limit throughout, where a relaxed stage's images and the tone itself may alias
// together: it gets a few decibels more than the window.
constexpr double kEquirippleMarginDb = 4.0;
// Longer designs keep the window: the exchange costs the square of the length.
constexpr std::size_t kMaxEquirippleLength = 2048;

// The amplitude of the even-length symmetric taps h at ω (radians per sample):
// Σ 2·h[r − 1 − m]·cos((m + ½)ω), the cosines by the recurrence
// c[m + 1] = 2·cos ω·c[m] − c[m − 1].
double symmetricAmplitude(const std::vector<double>& h, double omega)
{
    const std::size_t r = h.size() / 2;
    const double twice = 2.0 * std::cos(omega);
    double before = std::cos(0.5 * omega), now = std::cos(1.5 * omega), a = 2.0 * h[r - 1] * before;
    for (std::size_t m = 1; m < r; ++m) {
        a += 2.0 * h[r - 1 - m] * now;
        const double next = twice * now - before;
        before = now;
        now = next;
    }
    return a;
}

// The even-length (type II) linear-phase low-pass of n taps with passband [0, fp]
// and stopband [fs, ½] (cycles per sample), minimising the largest of |H − 1| in
// the passband and stopWeight·|H| in the stopband. H(ω) = e^(−iω(n−1)/2)·cos(ω/2)·P(ω),
// P a cosine series of n/2 terms, found by the exchange on a dense grid; the taps
// come from P at Chebyshev nodes. Returns false when the exchange does not settle.
bool equirippleLowpass(std::size_t n, double fp, double fs, double stopWeight, std::vector<double>& h)
{
    const std::size_t r = n / 2;
    const std::size_t gridSize = 16 * r + 32;
    const double passShare = fp / (fp + 0.5 - fs);
    const std::size_t passPoints = std::max<std::size_t>(8, std::size_t(double(gridSize) * passShare));
    const std::size_t stopPoints = std::max<std::size_t>(8, gridSize - passPoints);
    std::vector<double> x, d, w;
    x.reserve(passPoints + stopPoints);
    for (std::size_t i = 0; i < passPoints; ++i) {
        const double omega = 2.0 * std::numbers::pi * fp * double(i) / double(passPoints - 1);
        const double c = std::cos(omega / 2.0);
        x.push_back(std::cos(omega));
        d.push_back(1.0 / c);
        w.push_back(c);
    }
    // The stopband stops short of ½, where cos(ω/2) and with it every weighted error vanish.
    for (std::size_t i = 0; i < stopPoints; ++i) {
        const double f = fs + (0.5 - fs) * double(i) / double(stopPoints);
        const double omega = 2.0 * std::numbers::pi * f;
        const double c = std::cos(omega / 2.0);
        x.push_back(std::cos(omega));
        d.push_back(0.0);
        w.push_back(stopWeight * c);
    }
    const std::size_t grid = x.size();
    // Local extrema of an error on the grid (band edges included), one per run of a sign, at least `floor`
    // in size; too many, and the weakest go, the signs still alternating (an inner one goes with the weaker
    // of its neighbours, which share a sign), until r + 1 remain.
    const auto extremaOf = [&](const std::vector<double>& e, double floor) {
        std::vector<std::size_t> found;
        for (std::size_t i = 0; i < grid; ++i) {
            const bool edge = i == 0 || i == passPoints - 1 || i == passPoints || i == grid - 1;
            // Extrema of the signed error: a neighbour of the other sign counts as below a positive one.
            const double sign = e[i] >= 0.0 ? 1.0 : -1.0;
            const bool left = i == 0 || i == passPoints || sign * e[i] >= sign * e[i - 1];
            const bool right = i == grid - 1 || i == passPoints - 1 || sign * e[i] >= sign * e[i + 1];
            if ((edge && (left || right)) || (left && right)) {
                if (std::abs(e[i]) < floor)
                    continue;
                if (!found.empty() && (e[found.back()] > 0.0) == (e[i] > 0.0)) {
                    if (std::abs(e[i]) > std::abs(e[found.back()]))
                        found.back() = i;
                } else {
                    found.push_back(i);
                }
            }
        }
        while (found.size() > r + 1) {
            const auto weaker = [&](std::size_t i, std::size_t j) {
                return std::abs(e[found[i]]) < std::abs(e[found[j]]);
            };
            if (found.size() == r + 2) {
                found.erase(weaker(0, found.size() - 1) ? found.begin() : found.end() - 1);
                continue;
            }
            std::size_t low = 0;
            for (std::size_t i = 1; i < found.size(); ++i)
                if (weaker(i, low))
                    low = i;
            if (low == 0 || low + 1 == found.size()) {
                found.erase(found.begin() + std::ptrdiff_t(low));
            } else {
                const std::size_t partner = weaker(low - 1, low + 1) ? low - 1 : low + 1;
                found.erase(found.begin() + std::ptrdiff_t(std::max(low, partner)));
                found.erase(found.begin() + std::ptrdiff_t(std::min(low, partner)));
            }
        }
        return found;
    };

    // The first reference: the extrema of a windowed design of this length (evenly spread points leave a
    // reference whose δ drowns in rounding at these lengths), filled up in the widest gaps if short.
    std::vector<std::size_t> ext;
    {
        const double reach = 14.36 * (fs - fp) * double(n - 1) + 7.95;
        const WindowedSinc kernel(0.5 * (fp + fs), 0.5 * double(n), kaiserBeta(reach));
        std::vector<double> h0(n), e0(grid);
        for (std::size_t k = 0; k < n; ++k)
            h0[k] = kernel(double(k) - 0.5 * double(n - 1));
        for (std::size_t i = 0; i < grid; ++i)
            e0[i] = (i < passPoints ? 1.0 : 0.0) - symmetricAmplitude(h0, std::acos(std::clamp(x[i], -1.0, 1.0)));
        ext = extremaOf(e0, 0.0);
        while (ext.size() < r + 1) {
            std::size_t widest = 0, span = ext.empty() ? grid : ext[0];
            for (std::size_t k = 1; k < ext.size(); ++k)
                if (ext[k] - ext[k - 1] > span) {
                    span = ext[k] - ext[k - 1];
                    widest = k;
                }
            if (!ext.empty() && grid - 1 - ext.back() > span)
                ext.push_back(ext.back() + (grid - 1 - ext.back()) / 2 + 1);
            else if (span < 2)
                return false;
            else
                ext.insert(ext.begin() + std::ptrdiff_t(widest), (widest == 0 ? 0 : ext[widest - 1]) + span / 2);
        }
    }

    std::vector<long double> a(r + 1);
    std::vector<long double> bary(r), y(r);
    std::vector<double> baryd(r), yd(r), xe(r);
    std::vector<double> e(grid);
    bool settled = false;
    for (int iteration = 0; iteration < 100 && !settled; ++iteration) {
        // Barycentric weights of the r + 1 extremals (scaled by 2 per factor against overflow).
        for (std::size_t k = 0; k <= r; ++k) {
            long double product = 1.0L;
            const long double xk = x[ext[k]];
            for (std::size_t j = 0; j <= r; ++j)
                if (j != k)
                    product *= 2.0L * (xk - (long double)x[ext[j]]);
            a[k] = 1.0L / product;
        }
        // Only the weights' ratios matter; scaled to the largest, they fit a double.
        long double top = 0.0L;
        for (const long double v : a)
            top = std::max(top, std::abs(v));
        for (long double& v : a)
            v /= top;
        long double num = 0.0L, den = 0.0L;
        for (std::size_t k = 0; k <= r; ++k) {
            num += a[k] * (long double)d[ext[k]];
            den += (k % 2 == 0 ? a[k] : -a[k]) / (long double)w[ext[k]];
        }
        const long double delta = num / den;
        // The interpolant through the first r extremals, at the values that leave ±δ there.
        const long double xr = x[ext[r]];
        for (std::size_t k = 0; k < r; ++k) {
            bary[k] = a[k] * 2.0L * ((long double)x[ext[k]] - xr);
            y[k] = (long double)d[ext[k]] - (k % 2 == 0 ? delta : -delta) / (long double)w[ext[k]];
        }
        for (std::size_t k = 0; k < r; ++k) {
            baryd[k] = double(bary[k]);
            yd[k] = double(y[k]);
            xe[k] = x[ext[k]];
        }
        // Weighted error on the grid.
        std::size_t at = 0;
        double largest = 0.0;
        for (std::size_t i = 0; i < grid; ++i) {
            double value;
            if (at < r && ext[at] == i) {
                value = yd[at++];
            } else {
                double nu = 0.0, de = 0.0;
                for (std::size_t k = 0; k < r; ++k) {
                    const double c = baryd[k] / (x[i] - xe[k]);
                    nu += c * yd[k];
                    de += c;
                }
                value = nu / de;
            }
            e[i] = w[i] * (d[i] - value);
            largest = std::max(largest, std::abs(e[i]));
        }
        const double level = std::abs(double(delta));
        if (!(level > 0.0) || !std::isfinite(largest))
            return false;
        settled = largest - level <= 1e-6 * level;
        if (settled)
            break;
        std::vector<std::size_t> found = extremaOf(e, 0.5 * level);
        if (found.size() < r + 1)
            return false;
        ext = found;
    }
    if (!settled)
        return false;
    // P at the Chebyshev nodes, then its cosine coefficients, then the taps.
    std::vector<double> p(r), b(r);
    for (std::size_t j = 0; j < r; ++j) {
        const double xj = std::cos(std::numbers::pi * (double(j) + 0.5) / double(r));
        long double nu = 0.0L, de = 0.0L, exact = 0.0L;
        bool hit = false;
        for (std::size_t k = 0; k < r; ++k) {
            const long double diff = (long double)xj - (long double)x[ext[k]];
            if (diff == 0.0L) {
                hit = true;
                exact = y[k];
                break;
            }
            const long double c = bary[k] / diff;
            nu += c * y[k];
            de += c;
        }
        p[j] = double(hit ? exact : nu / de);
    }
    // cos(πk(j + ½)/r) = cos(2π·(k(2j + 1) mod 4r)/4r): one table of 4r angles.
    std::vector<long double> turn(4 * r);
    for (std::size_t q = 0; q < 4 * r; ++q)
        turn[q] = std::cos(2.0L * std::numbers::pi_v<long double> * (long double)q / (long double)(4 * r));
    for (std::size_t k = 0; k < r; ++k) {
        long double sum = 0.0L;
        for (std::size_t j = 0; j < r; ++j)
            sum += (long double)p[j] * turn[k * (2 * j + 1) % (4 * r)];
        b[k] = double(sum * 2.0L / (long double)r) * (k == 0 ? 0.5 : 1.0);
    }
    // cos(ω/2)·Σ b[k]·cos(kω) = Σ c[m]·cos((m + ½)ω), and c[m] = 2·h[r − 1 − m].
    h.assign(n, 0.0);
    for (std::size_t m = 0; m < r; ++m) {
        double c = 0.5 * b[m] + (m + 1 < r ? 0.5 * b[m + 1] : 0.0);
        if (m == 0)
            c += 0.5 * b[0];
        h[r - 1 - m] = 0.5 * c;
        h[n - r + m] = 0.5 * c;
    }
    return true;
}

// The largest passband deviation and stopband magnitude of taps h (as above), on a
// grid twice as dense as the design's.
void measureLowpass(const std::vector<double>& h, double fp, double fs, double& pass, double& stop)
{
    const std::size_t n = h.size(), r = n / 2;
    const std::size_t points = 32 * r + 64;
    pass = stop = 0.0;
    for (std::size_t i = 0; i <= points; ++i) {
        const double f = 0.5 * double(i) / double(points);
        const bool inPass = f <= fp, inStop = f >= fs;
        if (!inPass && !inStop)
            continue;
        const double a = symmetricAmplitude(h, 2.0 * std::numbers::pi * f);
        if (inPass)
            pass = std::max(pass, std::abs(a - 1.0));
        else
            stop = std::max(stop, std::abs(a));
    }
}

// The shortest equiripple low-pass whose length is a multiple of `step` (even) and
// whose stopband reaches `attenuation` dB, searched from the usual estimate of the
// length down or up; empty where the design fails or grows past
// kMaxEquirippleLength.
std::vector<double> shortestEquiripple(double fp, double fs, double attenuation, std::size_t step)
{
    const double stopDeviation = std::pow(10.0, -attenuation / 20.0);
    const double passDeviation = std::min(kPassbandRipple, stopDeviation);
    const auto meets = [&](std::size_t n, std::vector<double>& h) {
        if (n > kMaxEquirippleLength || !equirippleLowpass(n, fp, fs, passDeviation / stopDeviation, h))
            return false;
        double pass = 0.0, stop = 0.0;
        measureLowpass(h, fp, fs, pass, stop);
        return pass <= passDeviation && stop <= stopDeviation;
    };
    const double estimate =
        (-20.0 * std::log10(std::sqrt(passDeviation * stopDeviation)) - 13.0) / (14.6 * (fs - fp)) + 1.0;
    std::size_t n = std::max<std::size_t>(2 * step, std::size_t(std::ceil(estimate / double(step))) * step);
    std::vector<double> h, shorter;
    if (meets(n, h)) {
        while (n > 2 * step && meets(n - step, shorter)) {
            n -= step;
            h.swap(shorter);
        }
        return h;
    }
    for (int attempt = 0; attempt < 16; ++attempt) {
        n += step;
        if (meets(n, h))
            return h;
    }
    return {};
}

// ---- the process-wide cache ----

// What a design derives (taps, turned tables, spectra), made once per key under
// the cache's lock and then shared; a make that throws leaves no entry.
template <class Key, class Value>
class ProcessCache {
public:
    template <class Make>
    Value get(const Key& key, Make make)
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (auto found = made_.find(key); found != made_.end())
            return found->second;
        return made_.emplace(key, make()).first->second;
    }

private:
    std::mutex mutex_;
    std::map<Key, Value> made_;
};

ProcessCache<std::tuple<int, std::uint64_t, std::uint64_t, double, double>, std::shared_ptr<const StageTable>> gCache;

template <class Build>
std::shared_ptr<const StageTable> cached(std::tuple<int, std::uint64_t, std::uint64_t, double, double> key,
                                         Build build)
{
    return gCache.get(key, build);
}

// Rows of a Kaiser-windowed sinc of `cutoff` cycles per input sample for a
// polyphase stage l/m, centred `centre` input samples back: one row per phase, or
// the bank of kBankPhases + 1 rows. Each row sums to 1 when the filter stops below
// the input rate; a relaxed filter may stop above it (its images there fall where a
// later stage removes them), and then the rows differ as the filter has them: only
// their mean is scaled to 1.
std::shared_ptr<const StageTable> polyphaseTable(int kind, std::uint64_t l, std::uint64_t m, double band,
                                                 double attenuation, double cutoff, std::uint32_t taps,
                                                 Fraction centre, bool bank, bool eachRow)
{
    return cached({kind, l, m, band, attenuation}, [&] {
        const std::uint32_t rows = bank ? kBankPhases + 1 : std::uint32_t(l);
        const double middle = double(centre.p) / double(centre.q);
        auto table = std::make_shared<StageTable>();
        table->phases = rows;
        table->taps = taps;
        table->rows = AlignedBuffer<double>(std::size_t(rows) * taps);
        const WindowedSinc kernel(cutoff, middle, kaiserBeta(attenuation));
        for (std::uint32_t p = 0; p < rows; ++p) {
            const double offset = bank ? double(p) / kBankPhases : double(p) / double(l);
            double* row = table->rows.data() + std::size_t(p) * taps;
            for (std::uint32_t t = 0; t < taps; ++t)
                row[t] = kernel(offset + double(taps - 1 - t) - middle);
            if (eachRow)
                normaliseRow(row, taps, 1.0);
        }
        if (!eachRow) {
            // The mean over one period of phases (the bank's last row repeats its first, a sample on).
            const std::uint32_t period = bank ? kBankPhases : rows;
            double sum = 0.0;
            for (std::size_t i = 0; i < std::size_t(period) * taps; ++i)
                sum += table->rows[i];
            for (double& value : table->rows)
                value *= double(period) / sum;
        }
        return std::shared_ptr<const StageTable>(std::move(table));
    });
}

// The polyphase rows of a prototype h at `phases` times a stage's input rate (its
// length a multiple of phases): row p, oldest input first, takes the taps p,
// p + phases, …; scaled as polyphaseTable scales its rows.
std::shared_ptr<const StageTable> prototypeTable(const std::vector<double>& h, std::uint64_t phases, bool eachRow)
{
    auto table = std::make_shared<StageTable>();
    table->phases = std::uint32_t(phases);
    table->taps = std::uint32_t(h.size() / phases);
    table->rows = AlignedBuffer<double>(h.size());
    double sum = 0.0;
    for (std::uint32_t p = 0; p < table->phases; ++p) {
        double* row = table->rows.data() + std::size_t(p) * table->taps;
        for (std::uint32_t t = 0; t < table->taps; ++t)
            row[t] = h[phases * (table->taps - 1 - t) + p];
        if (eachRow)
            normaliseRow(row, table->taps, 1.0);
        for (std::uint32_t t = 0; t < table->taps; ++t)
            sum += row[t];
    }
    if (!eachRow)
        for (double& value : table->rows)
            value *= double(phases) / sum;
    return table;
}

// The steep stage's rows from an equiripple prototype at the stage's higher rate
// (×2: two rows of n/2 taps, the even and the odd taps; ÷2: one row of n taps),
// each row summing to 1 as polyphaseTable's; null where no equiripple design is
// made (then the window's is used). Cached as the windowed tables are.
std::shared_ptr<const StageTable> equirippleTable(std::uint64_t sl, std::uint64_t sm, double band, double attenuation)
{
    return cached({4, sl, sm, band, attenuation}, [&]() -> std::shared_ptr<const StageTable> {
        const std::vector<double> h =
            shortestEquiripple(0.25 * (1.0 - band), 0.25, attenuation + kEquirippleMarginDb, sl == 2 ? 8 : 4);
        return h.empty() ? nullptr : prototypeTable(h, sl, true);
    });
}

// An equiripple stopband stays at its limit all the way up, where a window's falls
// away from its edge, and the prototype holds a copy of a tone for each of its rl
// phases, which the stage's decimation folds together: the design gets
// 10·log10(rl) dB more (the copies' powers summed; without it, 44.1 to 48 kHz
// missed every code's figure by up to 7 dB).

// A relaxed stage rl/rm's rows from an equiripple prototype at rl times its input
// rate, passband to fp and stopband from fs (cycles per input sample), scaled as
// polyphaseTable scales them (each row, or only their mean where eachRow is false);
// null where the design fails or is too long. Its whole length is a multiple of
// rl, and even (the design is type II), so every phase has the same taps.
std::shared_ptr<const StageTable> relaxedEquirippleTable(int kind, std::uint64_t rl, std::uint64_t rm, double band,
                                                         double attenuation, double fp, double fs, bool eachRow)
{
    return cached({kind + 5, rl, rm, band, attenuation}, [&]() -> std::shared_ptr<const StageTable> {
        const std::size_t step = rl % 2 == 0 ? std::size_t(rl) : 2 * std::size_t(rl);
        const std::vector<double> h = shortestEquiripple(
            fp / double(rl), fs / double(rl), attenuation + kEquirippleMarginDb + 10.0 * std::log10(double(rl)), step);
        return h.empty() ? nullptr : prototypeTable(h, rl, eachRow);
    });
}

}  // namespace

// ---- stages ----

class Stage {
public:
    virtual ~Stage() = default;
    // Real-time safe: consumes n inputs, writes every output they complete, returns the count.
    virtual std::size_t run(const double* in, std::size_t n, double* out) noexcept = 0;
    // Where the stage keeps its next inputs, for a stage before it to write them there
    // (then `in` of run is this very place, and nothing is copied); null where the
    // inputs are rearranged on the way in.
    virtual double* inputSlot() noexcept { return nullptr; }
    virtual void clear() noexcept = 0;
    virtual std::size_t maxOutput(std::size_t maxIn) const noexcept = 0;
};

namespace {

// A polyphase table turned for runs of kRun neighbouring outputs: kRun
// coefficients per input of the run's window, the i-th for output i (zero
// outside its own window). A run starting at phase p reads the inputs from its
// first output's window start on, `span[p]` of them; it is complete once its last
// output's input is in, `last[p]` inputs after its first output's. Each lane sums
// its output in tap order, exactly as a lone output is summed, so an output has
// the same bits in a run or alone.
// Outputs per run: one vector in the AVX2 build, two in the SSE4.1 build, so both
// builds share the table's layout and each broadcast input feeds four outputs.
constexpr std::size_t kRun = 4;
// Runs computed side by side, a group looked up at once.
constexpr std::size_t kGroup = 4;
struct Quad {
    Lanes v[kRun / kLanes];
};

// a + c[0 … 3]·x, lane by lane, with the lanes' arithmetic.
inline Quad multiplyAdd(const double* c, Lanes x, Quad a) noexcept
{
    for (std::size_t i = 0; i < kRun / kLanes; ++i)
        a.v[i] = multiplyAdd(loadLanes(c + i * kLanes), x, a.v[i]);
    return a;
}

#if defined(__AVX__)
// Every lane set to lane I of v.
template <int I>
inline Lanes laneOf(Lanes v) noexcept
{
    return __builtin_shufflevector(v, v, I, I, I, I);
}
#endif

#if defined(__AVX__)
// x[0] and x[1], each in every lane: one broadcast load of the pair, then two in-lane shuffles.
inline void pairLanes(const double* x, Lanes& first, Lanes& second) noexcept
{
    const __m256d pair = _mm256_broadcast_pd(reinterpret_cast<const __m128d*>(x));
    first = Lanes(_mm256_permute_pd(pair, 0));
    second = Lanes(_mm256_permute_pd(pair, 15));
}

// The furthest apart, in outputs, that a turned stage computes outputs of the same phases side by side.
constexpr std::uint64_t kMaxTwinOutputs = 256;
#endif

inline void store(double* p, Quad a) noexcept
{
    for (std::size_t i = 0; i < kRun / kLanes; ++i)
        storeLanes(p + i * kLanes, a.v[i]);
}

struct LaneTable {
    std::vector<std::uint32_t> span, last, step, nextPhase; // per starting phase
    std::vector<std::size_t> offset;                        // of the phase's vectors in `coefficients`
    AlignedBuffer<double> coefficients;
    // kGroup runs from each starting phase, looked up at once: each run's first input
    // and its vectors, the span all of them share, how far the first g + 1 reach, and
    // where the first half and the whole group leave the stage.
    struct Group {
        std::uint32_t at[kGroup], offset[kGroup], span[kGroup], reach[kGroup];
        std::uint32_t common, halfStep, halfNextPhase, step, nextPhase;
    };
    std::vector<Group> groups;
};

// A first-level data cache.
constexpr std::size_t kFirstLevelCacheBytes = 32 * 1024;

// Turned tables larger than this stay unbuilt; such stages take one output at a time.
constexpr std::size_t kMaxLaneTableDoubles = std::size_t(1) << 17;

// The most doubles the turned table of a stage l/m with `taps` taps holds (a run's
// window is at most (kRun − 1)·(m/l + 1) inputs longer than one output's).
unsigned __int128 laneTableDoubles(std::uint64_t l, std::uint64_t m, std::uint32_t taps)
{
    const unsigned __int128 span = taps + (kRun - 1) * (m / l + 1);
    return (unsigned __int128)l * span * kRun;
}

// Whether the turned table of a stage l/m with `taps` taps stays within the bound.
bool fitsLaneTable(std::uint64_t l, std::uint64_t m, std::uint32_t taps)
{
    return laneTableDoubles(l, m, taps) <= kMaxLaneTableDoubles;
}

ProcessCache<const StageTable*, std::shared_ptr<const LaneTable>> gLaneTables;

// The turned form of an exact table l/m (one that fitsLaneTable).
std::shared_ptr<const LaneTable> laneTable(const std::shared_ptr<const StageTable>& table, std::uint64_t l,
                                           std::uint64_t m)
{
    return gLaneTables.get(table.get(), [&]() -> std::shared_ptr<const LaneTable> {
        const std::uint32_t taps = table->taps;
        const std::uint64_t q = m / l, r = m % l;
        auto lanes = std::make_shared<LaneTable>();
        std::vector<std::uint64_t> lead(kRun);
        std::size_t total = 0;
        for (std::uint64_t p = 0; p < l; ++p) {
            // How many inputs each output of the run completes after the first's.
            std::uint64_t phase = p, ahead = 0;
            for (std::size_t i = 0; i < kRun; ++i) {
                lead[i] = ahead;
                phase += r;
                ahead += q;
                if (phase >= l) {
                    phase -= l;
                    ++ahead;
                }
            }
            lanes->span.push_back(std::uint32_t(taps + lead[kRun - 1]));
            lanes->last.push_back(std::uint32_t(lead[kRun - 1]));
            lanes->step.push_back(std::uint32_t(ahead));
            lanes->nextPhase.push_back(std::uint32_t(phase));
        }
        // The runs of a call follow one another from phase to next phase: their vectors lie in
        // that order, one cycle of phases after another, so that a call reads them front to back
        // rather than all over the table (4 % less time at 80/147).
        lanes->offset.assign(l, 0);
        std::vector<bool> placed(l, false);
        for (std::uint64_t first = 0; first < l; ++first)
            for (std::uint64_t p = first; !placed[p]; p = lanes->nextPhase[p]) {
                placed[p] = true;
                lanes->offset[p] = total;
                total += std::size_t(lanes->span[p]) * kRun;
            }
        lanes->coefficients = AlignedBuffer<double>(total);
        for (std::uint64_t p = 0; p < l; ++p) {
            double* c = lanes->coefficients.data() + lanes->offset[p];
            std::uint64_t phase = p, ahead = 0;
            for (std::size_t i = 0; i < kRun; ++i) {
                const double* row = table->rows.data() + phase * taps;
                for (std::uint32_t t = 0; t < taps; ++t)
                    c[(ahead + t) * kRun + i] = row[t];
                phase += r;
                ahead += q;
                if (phase >= l) {
                    phase -= l;
                    ++ahead;
                }
            }
        }
        for (std::uint64_t p = 0; p < l; ++p) {
            LaneTable::Group f{};
            std::uint32_t phase = std::uint32_t(p), at = 0;
            f.common = lanes->span[phase];
            for (std::size_t g = 0; g < kGroup; ++g) {
                f.at[g] = at;
                f.offset[g] = std::uint32_t(lanes->offset[phase]);
                f.span[g] = lanes->span[phase];
                f.common = std::min(f.common, f.span[g]);
                f.reach[g] = at + lanes->last[phase];
                at += lanes->step[phase];
                phase = lanes->nextPhase[phase];
                if (g + 1 == kGroup / 2) {
                    f.halfStep = at;
                    f.halfNextPhase = phase;
                }
            }
            f.step = at;
            f.nextPhase = phase;
            lanes->groups.push_back(f);
        }
        return lanes;
    });
}

// An exact table l/m going up (m < l < 2m: one or two outputs complete on each
// input) laid out by input: for each phase p < m of a first output on an input, the
// rows of p and of p + m (zero where p + m >= l), their taps paired, two by two
// side by side; the rows have zeros ahead of the oldest tap up to an even number
// (the same filter, completing on the same input). A vector of an input pair
// broadcast to both halves then feeds both outputs of its input at once, and one
// table holds each row once: at 147/80 a quarter of the turned table, within the
// first-level cache, where the turned one streams from the second.
struct PairTable {
    // Four inputs from each phase of the first output on the first of them.
    struct Group {
        std::uint32_t entry[4];   // of each input's pairs in `coefficients`
        std::uint32_t position[5]; // of each input's first output after the group's first, then the count
        std::uint32_t phase[5];    // of each input's first output, then of the input after the four
    };
    std::uint32_t taps = 0;
    AlignedBuffer<double> coefficients;
    std::vector<Group> groups; // per phase p < m
};

ProcessCache<const StageTable*, std::shared_ptr<const PairTable>> gPairTables;

std::shared_ptr<const PairTable> pairTable(const std::shared_ptr<const StageTable>& table, std::uint64_t l,
                                           std::uint64_t m)
{
    return gPairTables.get(table.get(), [&]() -> std::shared_ptr<const PairTable> {
        auto pairs = std::make_shared<PairTable>();
        const std::uint32_t taps = table->taps, padded = (taps + 1) / 2 * 2;
        const std::size_t entry = std::size_t(padded) * 2; // doubles per phase: padded/2 vectors of four
        pairs->taps = padded;
        pairs->coefficients = AlignedBuffer<double>(std::size_t(m) * entry);
        for (std::uint64_t p = 0; p < m; ++p)
            for (std::uint64_t half = 0; half < 2; ++half) {
                const std::uint64_t phase = p + half * m;
                if (phase >= l)
                    continue;
                const double* row = table->rows.data() + phase * taps;
                for (std::uint32_t t = 0; t < taps; ++t) {
                    const std::uint32_t k = t + (padded - taps);
                    pairs->coefficients[p * entry + (k / 2) * 4 + half * 2 + k % 2] = row[t];
                }
            }
        for (std::uint64_t p = 0; p < m; ++p) {
            PairTable::Group g{};
            std::uint64_t phase = p;
            std::uint32_t position = 0;
            for (std::size_t j = 0; j < 4; ++j) {
                g.entry[j] = std::uint32_t(phase * entry);
                g.position[j] = position;
                g.phase[j] = std::uint32_t(phase);
                const std::uint32_t count = phase + m < l ? 2 : 1;
                position += count;
                phase = phase + count * m - l;
            }
            g.position[4] = position;
            g.phase[4] = std::uint32_t(phase);
            pairs->groups.push_back(g);
        }
        return pairs;
    });
}

// The steep stage: ratio l/m, polyphase. Output k is the filter centred c input
// samples before input time k·m/l; it is complete once input floor(k·m/l) is in.
// With at most kMaxExactPhases phases every position has its own row; otherwise a
// bank of kBankPhases + 1 rows is interpolated linearly. The relaxed stages are
// exact and run from a turned table (LaneTable) several outputs at a time.
class SteepStage final : public Stage {
public:
    SteepStage(std::shared_ptr<const StageTable> table, std::uint64_t l, std::uint64_t m, bool bank,
               std::size_t maxIn, std::shared_ptr<const LaneTable> lanes = nullptr,
               std::shared_ptr<const PairTable> pairs = nullptr)
        : table_(std::move(table)), lanes_(std::move(lanes)), pairs_(std::move(pairs)), l_(l), m_(m),
          mQuotient_(m / l), mRemainder_(m % l), bank_(bank), taps_(pairs_ ? pairs_->taps : table_->taps),
          padding_(pairs_ ? 4 : tailPadding(lanes_.get())), history_(taps_ - 1 + maxIn + padding_)
    {
    }

    std::size_t run(const double* in, std::size_t n, double* out) noexcept override
    {
        double* h = history_.data();
        if (in != h + taps_ - 1)
            std::memcpy(h + taps_ - 1, in, n * sizeof(double));
        const std::uint64_t total = consumed_ + n;
        const double* rows = table_->rows.data();
        std::size_t produced = 0;
        if (lanes_ || pairs_) {
            produced = lanes_ ? runLanes(h, total, out) : runPairs(h, total, out);
            std::memmove(h, h + n, (taps_ - 1) * sizeof(double));
            consumed_ = total;
            return produced;
        }
        while (next_ < total) {
            const double* window = h + (next_ - consumed_);
            if (bank_) {
                const std::uint64_t position = phase_ * kBankPhases;
                const std::uint64_t row = position / l_;
                const double fraction = double(position % l_) / double(l_);
                double left, right;
                dotPair<true>(rows + row * taps_, rows + (row + 1) * taps_, window, window, taps_, left, right);
                out[produced++] = left + fraction * (right - left);
                advance();
                continue;
            }
            // The output after this one: with the same window (up) or the same row (whole-factor down),
            // both are formed in one pass.
            std::uint64_t nextPhase = phase_ + mRemainder_;
            std::uint64_t following = next_ + mQuotient_;
            if (nextPhase >= l_) {
                nextPhase -= l_;
                ++following;
            }
            if (following < total && (following == next_ || nextPhase == phase_)) {
                if (following == next_)
                    dotPair<true>(rows + phase_ * taps_, rows + nextPhase * taps_, window, window, taps_,
                                  out[produced], out[produced + 1]);
                else
                    dotPair<false>(rows + phase_ * taps_, nullptr, window, h + (following - consumed_), taps_,
                                   out[produced], out[produced + 1]);
                produced += 2;
                advance();
                advance();
                continue;
            }
            out[produced++] = dot(rows + phase_ * taps_, window, taps_);
            advance();
        }
        std::memmove(h, h + n, (taps_ - 1) * sizeof(double));
        consumed_ = total;
        return produced;
    }

    void clear() noexcept override
    {
        std::fill(history_.begin(), history_.end(), 0.0);
        consumed_ = next_ = phase_ = 0;
    }

    double* inputSlot() noexcept override { return history_.data() + taps_ - 1; }

private:
    // Runs of kRun outputs, a group or half a group of runs at a time while they are
    // complete, then the outputs left from half a group more over zeros; all sum in
    // tap order.
    std::size_t runLanes(const double* h, std::uint64_t total, double* out) noexcept
    {
        const LaneTable& lt = *lanes_;
        const double* coefficients = lt.coefficients.data();
        std::size_t produced = 0;
        if (lt.nextPhase[phase_] == phase_) {
            // Every run starts at this phase (few phases): the runs share each coefficient load, as many
            // at once as the registers hold.
            constexpr std::size_t kRuns = kLanes == 4 ? 8 : 4;
            const std::uint32_t span = lt.span[phase_];
            const std::size_t d = lt.step[phase_];
            const double* c = coefficients + lt.offset[phase_];
            while (next_ + (kRuns - 1) * d + lt.last[phase_] < total) {
                const double* x = h + (next_ - consumed_);
                Quad a0{}, a1{}, a2{}, a3{}, a4{}, a5{}, a6{}, a7{};
                for (std::size_t s = 0; s < span; ++s) {
                    const double* k = c + s * kRun;
                    const double* xs = x + s;
                    a0 = multiplyAdd(k, broadcastLanes(xs), a0);
                    a1 = multiplyAdd(k, broadcastLanes(xs + d), a1);
                    a2 = multiplyAdd(k, broadcastLanes(xs + 2 * d), a2);
                    a3 = multiplyAdd(k, broadcastLanes(xs + 3 * d), a3);
                    if constexpr (kRuns == 8) {
                        a4 = multiplyAdd(k, broadcastLanes(xs + 4 * d), a4);
                        a5 = multiplyAdd(k, broadcastLanes(xs + 5 * d), a5);
                        a6 = multiplyAdd(k, broadcastLanes(xs + 6 * d), a6);
                        a7 = multiplyAdd(k, broadcastLanes(xs + 7 * d), a7);
                    }
                }
                double* y = out + produced;
                store(y, a0);
                store(y + kRun, a1);
                store(y + 2 * kRun, a2);
                store(y + 3 * kRun, a3);
                if constexpr (kRuns == 8) {
                    store(y + 4 * kRun, a4);
                    store(y + 5 * kRun, a5);
                    store(y + 6 * kRun, a6);
                    store(y + 7 * kRun, a7);
                }
                produced += kRuns * kRun;
                next_ += kRuns * d;
            }
        }
        // The first G runs of the group from the phase of the next output, into y.
        // Where the first G runs of a group find their coefficients and their inputs.
        auto runStarts = [&]<std::size_t G>(const LaneTable::Group& f, const double* (&c)[G], const double* (&xs)[G]) {
            const double* x = h + (next_ - consumed_);
            for (std::size_t g = 0; g < G; ++g) {
                c[g] = coefficients + f.offset[g];
                xs[g] = x + f.at[g];
            }
        };
        auto groupRuns = [&]<std::size_t G>(const LaneTable::Group& f, double* y) {
            const double* c[G];
            const double* xs[G];
            runStarts(f, c, xs);
            const std::size_t common = f.common;
            Quad a[G] = {};
            std::size_t s = 0;
#if defined(__AVX__)
            // Every multiply-add takes a load of its coefficients. Its input comes either from a load of
            // four inputs spread lane by lane in registers (a shuffle each) or from a broadcast load of
            // its own: every other run takes each way, so that neither the loads nor the shuffles alone
            // set the pace (one way for all runs was a fifth slower at 80/147).
            for (; s + 4 <= common; s += 4) {
#pragma GCC unroll 8
                for (std::size_t g = 0; g < G; ++g) {
                    if (g % 2 == 0) {
                        const Lanes v = loadLanes(xs[g] + s);
                        a[g] = multiplyAdd(c[g] + s * kRun, laneOf<0>(v), a[g]);
                        a[g] = multiplyAdd(c[g] + (s + 1) * kRun, laneOf<1>(v), a[g]);
                        a[g] = multiplyAdd(c[g] + (s + 2) * kRun, laneOf<2>(v), a[g]);
                        a[g] = multiplyAdd(c[g] + (s + 3) * kRun, laneOf<3>(v), a[g]);
                    } else {
                        a[g] = multiplyAdd(c[g] + s * kRun, broadcastLanes(xs[g] + s), a[g]);
                        a[g] = multiplyAdd(c[g] + (s + 1) * kRun, broadcastLanes(xs[g] + s + 1), a[g]);
                        a[g] = multiplyAdd(c[g] + (s + 2) * kRun, broadcastLanes(xs[g] + s + 2), a[g]);
                        a[g] = multiplyAdd(c[g] + (s + 3) * kRun, broadcastLanes(xs[g] + s + 3), a[g]);
                    }
                }
            }
#endif
            for (; s < common; ++s) {
#pragma GCC unroll 8
                for (std::size_t g = 0; g < G; ++g)
                    a[g] = multiplyAdd(c[g] + s * kRun, broadcastLanes(xs[g] + s), a[g]);
            }
            // Spans differ by at most one input between phases.
#pragma GCC unroll 8
            for (std::size_t g = 0; g < G; ++g) {
                for (std::size_t s = common; s < f.span[g]; ++s)
                    a[g] = multiplyAdd(c[g] + s * kRun, broadcastLanes(xs[g] + s), a[g]);
                store(y + g * kRun, a[g]);
            }
        };
#if defined(__AVX__)
        // Outputs a whole number of periods apart have the same phases: a group's runs and the same runs
        // `apart` inputs on share every load of their coefficients, and side by side keep eight chains of
        // multiply-adds in flight, where one group's four leave half the adders waiting on their latency.
        auto twinRuns = [&](const LaneTable::Group& f, std::size_t apart, double* y, double* twin) {
            const double* c[kGroup];
            const double* xs[kGroup];
            runStarts(f, c, xs);
            const std::size_t common = f.common;
            Lanes a[kGroup], b[kGroup];
            for (std::size_t g = 0; g < kGroup; ++g)
                a[g] = b[g] = splatLanes(0.0);
            auto step = [&](std::size_t g, std::size_t s) {
                Lanes k = loadLanes(c[g] + s * kRun);
                // One load for both: left alone, the compiler folds it into each multiply-add.
                asm("" : "+x"(k));
                a[g] = multiplyAdd(k, broadcastLanes(xs[g] + s), a[g]);
                b[g] = multiplyAdd(k, broadcastLanes(xs[g] + apart + s), b[g]);
            };
            // Two inputs of a run from one load of the pair, spread by in-lane shuffles: the loads of
            // the inputs stay fewer than those of the coefficients.
            auto pairStep = [&](std::size_t g, std::size_t s) {
                Lanes k0 = loadLanes(c[g] + s * kRun), k1 = loadLanes(c[g] + (s + 1) * kRun);
                asm("" : "+x"(k0), "+x"(k1));
                Lanes x0, x1;
                pairLanes(xs[g] + s, x0, x1);
                a[g] = multiplyAdd(k0, x0, a[g]);
                a[g] = multiplyAdd(k1, x1, a[g]);
                b[g] = multiplyAdd(k0, broadcastLanes(xs[g] + apart + s), b[g]);
                b[g] = multiplyAdd(k1, broadcastLanes(xs[g] + apart + s + 1), b[g]);
            };
            std::size_t s = 0;
            for (; s + 2 <= common; s += 2) {
#pragma GCC unroll 8
                for (std::size_t g = 0; g < kGroup; ++g)
                    pairStep(g, s);
            }
            for (; s < common; ++s) {
#pragma GCC unroll 8
                for (std::size_t g = 0; g < kGroup; ++g)
                    step(g, s);
            }
#pragma GCC unroll 8
            for (std::size_t g = 0; g < kGroup; ++g) {
                for (std::size_t s = common; s < f.span[g]; ++s)
                    step(g, s);
                storeLanes(y + g * kRun, a[g]);
                storeLanes(twin + g * kRun, b[g]);
            }
        };
        // Stretches of twice the shortest whole number of periods that is a whole number of groups: the
        // first half's groups with their twins in the second half, as many of them as are complete; the
        // rest of the first half alone, then on past the twins.
        const std::uint64_t groupOutputs = kGroup * kRun;
        const std::uint64_t apartOutputs = std::lcm(l_, groupOutputs);
        const std::size_t apart = std::size_t(apartOutputs / l_ * m_);
        while (apartOutputs <= kMaxTwinOutputs) {
            std::uint64_t twins = 0, twinsStep = 0;
            for (; twins < apartOutputs / groupOutputs; ++twins) {
                const LaneTable::Group& f = lt.groups[phase_];
                if (next_ + apart + f.reach[kGroup - 1] >= total)
                    break;
                twinRuns(f, apart, out + produced + twins * groupOutputs,
                         out + produced + apartOutputs + twins * groupOutputs);
                next_ += f.step;
                twinsStep += f.step;
                phase_ = f.nextPhase;
            }
            if (twins == 0)
                break;
            const std::uint64_t twinsPhase = phase_;
            for (std::uint64_t k = twins; k < apartOutputs / groupOutputs; ++k) {
                const LaneTable::Group& f = lt.groups[phase_];
                groupRuns.template operator()<kGroup>(f, out + produced + k * groupOutputs);
                next_ += f.step;
                phase_ = f.nextPhase;
            }
            // A whole number of periods on: the same phase, `apart` inputs later.
            next_ += twinsStep;
            phase_ = twinsPhase;
            produced += apartOutputs + twins * groupOutputs;
            if (twins < apartOutputs / groupOutputs)
                break;
        }
#endif
        for (;;) {
            const LaneTable::Group& f = lt.groups[phase_];
            if (next_ + f.reach[kGroup - 1] < total) {
                groupRuns.template operator()<kGroup>(f, out + produced);
                produced += kGroup * kRun;
                next_ += f.step;
                phase_ = f.nextPhase;
            } else if (next_ + f.reach[kGroup / 2 - 1] < total) {
                groupRuns.template operator()<kGroup / 2>(f, out + produced);
                produced += kGroup / 2 * kRun;
                next_ += f.halfStep;
                phase_ = f.halfNextPhase;
            } else {
                break;
            }
        }
        if (next_ < total) {
            // The outputs left, fewer than half a group's worth, come from that many runs over the inputs in
            // and zeros beyond them: a run's lanes read inputs outside their own windows only with zero
            // coefficients, so the complete outputs keep their bits, and runs side by side cost less than
            // the same outputs one run or one output at a time.
            double* beyond = history_.data() + (total - consumed_) + taps_ - 1;
            std::fill(beyond, beyond + padding_, 0.0);
            alignas(32) double y[kGroup / 2 * kRun];
            groupRuns.template operator()<kGroup / 2>(lt.groups[phase_], y);
            for (std::size_t i = 0; next_ < total; ++i) {
                out[produced++] = y[i];
                advance();
            }
        }
        return produced;
    }

#if defined(__AVX__)
    // Four inputs at a time from a PairTable. Of each output, one lane sums its even taps
    // and one its odd taps, each in tap order, and the two are added: its bits do not
    // depend on the outputs beside it. Each input's second position takes a copy where it
    // has one output only, and the next input's first output overwrites it: so the groups
    // run while another input follows, and the last few from a group over the inputs in
    // and zeros beyond them, into a buffer.
    std::size_t runPairs(const double* h, std::uint64_t total, double* out) noexcept
    {
        const PairTable& pt = *pairs_;
        const double* coefficients = pt.coefficients.data();
        const std::size_t pairs = taps_ / 2;
        auto fused = [](const double* c, __m256d x, __m256d a) {
            return __m256d(multiplyAdd(loadLanes(c), Lanes(x), Lanes(a)));
        };
        auto group = [&](const PairTable::Group& g, double* y) {
            const double* x = h + (next_ - consumed_);
            const double* e0 = coefficients + g.entry[0];
            const double* e1 = coefficients + g.entry[1];
            const double* e2 = coefficients + g.entry[2];
            const double* e3 = coefficients + g.entry[3];
            // Inputs 0 and 2 take the pairs from even positions, 1 and 3 from odd ones: input 2's pair t
            // is input 0's pair t + 1.
            // Each output's pairs alternate between two sums, which halves the chains of dependent
            // multiply-adds; the two are added at the end.
            __m256d a0 = _mm256_setzero_pd(), a1 = a0, a2 = a0, a3 = a0, b0 = a0, b1 = a0, b2 = a0, b3 = a0;
            auto pairAt = [&](std::size_t k) { return _mm256_broadcast_pd(reinterpret_cast<const __m128d*>(x + k)); };
            __m256d even = pairAt(0), odd = pairAt(1);
            std::size_t t = 0;
            for (; t + 2 <= pairs; t += 2) {
                const __m256d even1 = pairAt(2 * t + 2), odd1 = pairAt(2 * t + 3);
                const __m256d even2 = pairAt(2 * t + 4), odd2 = pairAt(2 * t + 5);
                a0 = fused(e0 + 4 * t, even, a0);
                a1 = fused(e1 + 4 * t, odd, a1);
                a2 = fused(e2 + 4 * t, even1, a2);
                a3 = fused(e3 + 4 * t, odd1, a3);
                b0 = fused(e0 + 4 * t + 4, even1, b0);
                b1 = fused(e1 + 4 * t + 4, odd1, b1);
                b2 = fused(e2 + 4 * t + 4, even2, b2);
                b3 = fused(e3 + 4 * t + 4, odd2, b3);
                even = even2;
                odd = odd2;
            }
            if (t < pairs) {
                a0 = fused(e0 + 4 * t, even, a0);
                a1 = fused(e1 + 4 * t, odd, a1);
                a2 = fused(e2 + 4 * t, pairAt(2 * t + 2), a2);
                a3 = fused(e3 + 4 * t, pairAt(2 * t + 3), a3);
            }
            a0 = _mm256_add_pd(a0, b0);
            a1 = _mm256_add_pd(a1, b1);
            a2 = _mm256_add_pd(a2, b2);
            a3 = _mm256_add_pd(a3, b3);
            // [0 first, 1 first, 0 second, 1 second] and the same of 2 and 3.
            const __m256d h01 = _mm256_hadd_pd(a0, a1), h23 = _mm256_hadd_pd(a2, a3);
            const __m128d l01 = _mm256_castpd256_pd128(h01), u01 = _mm256_extractf128_pd(h01, 1);
            const __m128d l23 = _mm256_castpd256_pd128(h23), u23 = _mm256_extractf128_pd(h23, 1);
            _mm_storel_pd(y + g.position[0], l01);
            _mm_storel_pd(y + g.position[0] + 1, u01);
            _mm_storeh_pd(y + g.position[1], l01);
            _mm_storeh_pd(y + g.position[1] + 1, u01);
            _mm_storel_pd(y + g.position[2], l23);
            _mm_storel_pd(y + g.position[2] + 1, u23);
            _mm_storeh_pd(y + g.position[3], l23);
            _mm_storeh_pd(y + g.position[3] + 1, u23);
        };
        std::size_t produced = 0;
        while (next_ + 4 < total) {
            const PairTable::Group& g = pt.groups[phase_];
            group(g, out + produced);
            produced += g.position[4];
            next_ += 4;
            phase_ = g.phase[4];
        }
        if (next_ < total) {
            double* beyond = history_.data() + (total - consumed_) + taps_ - 1;
            std::fill(beyond, beyond + padding_, 0.0);
            const PairTable::Group& g = pt.groups[phase_];
            alignas(32) double y[10];
            group(g, y);
            const std::size_t inputs = std::size_t(total - next_); // at most 4
            const std::size_t count = g.position[inputs];
            std::memcpy(out + produced, y, count * sizeof(double));
            produced += count;
            next_ += inputs;
            phase_ = g.phase[inputs];
        }
        return produced;
    }
#else
    std::size_t runPairs(const double*, std::uint64_t, double*) noexcept { return 0; }
#endif

    // The inputs beyond the last one in that the runs of the last outputs may read.
    static std::size_t tailPadding(const LaneTable* lanes) noexcept
    {
        std::size_t widest = 0;
        if (lanes)
            for (const LaneTable::Group& f : lanes->groups)
                widest = std::max<std::size_t>(widest, f.reach[kGroup / 2 - 1] + 1);
        return widest;
    }

    void advance() noexcept
    {
        phase_ += mRemainder_;
        next_ += mQuotient_;
        if (phase_ >= l_) {
            phase_ -= l_;
            ++next_;
        }
    }

public:

    std::size_t maxOutput(std::size_t maxIn) const noexcept override
    {
        return std::size_t((unsigned __int128)maxIn * l_ / m_) + 2;
    }

private:
    std::shared_ptr<const StageTable> table_;
    std::shared_ptr<const LaneTable> lanes_; // exact stages with a turned table run outputs side by side
    std::shared_ptr<const PairTable> pairs_; // or the outputs of four inputs at a time (AVX2 build only)
    std::uint64_t l_, m_;
    std::uint64_t mQuotient_, mRemainder_; // m = q·l + r: a step of m/l inputs without dividing
    bool bank_;
    std::uint32_t taps_;
    std::size_t padding_;            // zeros the last runs of a call may read beyond the inputs
    AlignedBuffer<double> history_;
    std::uint64_t consumed_ = 0; // inputs taken
    std::uint64_t next_ = 0;     // input index the next output completes on
    std::uint64_t phase_ = 0;    // (k·m) mod l of the next output k
};

// Half-band ×2: output 2j is the filter over the window of a + 1 inputs, output
// 2j+1 the input (a − 1)/2 samples back (the centre tap, 1); a delay of a output
// samples. The table holds the (a + 1)/2 taps of the window's older half; the
// newer half mirrors them.
class HalfBandUpStage final : public Stage {
public:
    HalfBandUpStage(std::shared_ptr<const StageTable> table, std::uint32_t a, std::size_t maxIn)
        : table_(std::move(table)), a_(a), history_(a + maxIn)
    {
    }

    std::size_t run(const double* in, std::size_t n, double* out) noexcept override
    {
        double* h = history_.data();
        if (in != h + a_)
            std::memcpy(h + a_, in, n * sizeof(double));
        // Each filtered output goes out beside the input it follows.
        const double* centre = h + (a_ - (a_ - 1) / 2);
        firRunSymmetric(table_->rows.data(), table_->taps, h, n, [&](std::size_t j, auto y) {
            if constexpr (std::is_same_v<decltype(y), double>) {
                out[2 * j] = y;
                out[2 * j + 1] = centre[j];
            } else {
                const Lanes x = loadLanes(centre + j);
                storeLanes(out + 2 * j, zipLow(y, x));
                storeLanes(out + 2 * j + kLanes, zipHigh(y, x));
            }
        });
        std::memmove(h, h + n, a_ * sizeof(double));
        return 2 * n;
    }

    void clear() noexcept override { std::fill(history_.begin(), history_.end(), 0.0); }
    std::size_t maxOutput(std::size_t maxIn) const noexcept override { return 2 * maxIn; }
    double* inputSlot() noexcept override { return history_.data() + a_; }

private:
    std::shared_ptr<const StageTable> table_;
    std::uint32_t a_;
    AlignedBuffer<double> history_;  // the a inputs before this call's, then its own
};

// Half-band ÷2: output j = ½·(x[2j − a] + the filter over the a + 1 even inputs up
// to x[2j]), complete once x[2j] is in; a delay of a input samples. Even and odd
// inputs are kept apart. The table holds half the taps, as for ×2.
class HalfBandDownStage final : public Stage {
public:
    HalfBandDownStage(std::shared_ptr<const StageTable> table, std::uint32_t a, std::size_t maxIn)
        : table_(std::move(table)), a_(a), oddKeep_((a + 1) / 2), even_(a + maxIn / 2 + 1),
          odd_(oddKeep_ + maxIn / 2 + 1)
    {
    }

    std::size_t run(const double* in, std::size_t n, double* out) noexcept override
    {
        double* e = even_.data();
        double* o = odd_.data();
        const std::size_t lead = evenCount_ - oddCount_; // 0 or 1
        if (n == 0)
            return 0;
        std::size_t newEven = 0, newOdd = 0, k = 0;
        if (!nextIsEven_)
            o[oddKeep_ + newOdd++] = in[k++];
        const std::size_t pairs = (n - k) / 2;
        splitPairs(in + k, pairs, e + a_, o + oddKeep_ + newOdd);
        newEven += pairs;
        newOdd += pairs;
        k += 2 * pairs;
        nextIsEven_ = k == n;
        if (k < n)
            e[a_ + newEven++] = in[k];
        const double* odd = o + lead;
        firRunSymmetric(table_->rows.data(), table_->taps, e, newEven, [&](std::size_t j, auto y) {
            if constexpr (std::is_same_v<decltype(y), double>)
                out[j] = 0.5 * (odd[j] + y);
            else
                storeLanes(out + j, splatLanes(0.5) * (loadLanes(odd + j) + y));
        });
        std::memmove(e, e + newEven, a_ * sizeof(double));
        std::memmove(o, o + newOdd, oddKeep_ * sizeof(double));
        evenCount_ += newEven;
        oddCount_ += newOdd;
        return newEven;
    }

    void clear() noexcept override
    {
        std::fill(even_.begin(), even_.end(), 0.0);
        std::fill(odd_.begin(), odd_.end(), 0.0);
        evenCount_ = oddCount_ = 0;
        nextIsEven_ = true;
    }

    std::size_t maxOutput(std::size_t maxIn) const noexcept override { return maxIn / 2 + 1; }

private:
    std::shared_ptr<const StageTable> table_;
    std::uint32_t a_;
    std::size_t oddKeep_;
    AlignedBuffer<double> even_;
    AlignedBuffer<double> odd_;
    std::uint64_t evenCount_ = 0, oddCount_ = 0;
    bool nextIsEven_ = true;
};

// ---- the steep ×2 and ÷2 stages by blocks ----

// The spectra of one steep filter at one transform size, shared like the taps.
struct BlockKernel {
    std::size_t n = 0;     // complex transform size at the lower rate
    std::size_t taps = 0;  // taps per polyphase branch at the lower rate
    std::size_t block = 0; // lower-rate samples per block, at most n − taps + 1
    std::shared_ptr<const DoubleFft> full, half; // sizes n and n/2
    // ×2: the spectrum of branch 0 + i·branch 1 over n bins, laid out by
    // full->realProductFilter in product. ÷2: for bins 0 … n/2, −i·(E + i·O)/2 as a
    // and i·(E − i·O)/2 as b, E and O the even and odd taps' spectra (for the input
    // packed odd sample first; see BlockDownStage), laid out by half->pairFilter in
    // pair. Both carry the transforms' scale 1/n.
    AlignedBuffer<double> product, pair;
};

ProcessCache<std::size_t, std::shared_ptr<const DoubleFft>> gFfts;

std::shared_ptr<const DoubleFft> fftOfSize(std::size_t n)
{
    return gFfts.get(n, [n] { return std::make_shared<const DoubleFft>(n); });
}

ProcessCache<const StageTable*, std::shared_ptr<const BlockKernel>> gBlockKernels;

// The kernel of a steep table with two rows (×2) or one row (÷2): branch r's tap j
// is the coefficient of the lower-rate input j samples back.
std::shared_ptr<const BlockKernel> blockKernel(const std::shared_ptr<const StageTable>& table, bool up,
                                               std::size_t n)
{
    return gBlockKernels.get(table.get(), [&]() -> std::shared_ptr<const BlockKernel> {
        auto kernel = std::make_shared<BlockKernel>();
        const std::uint32_t taps = table->taps;
        kernel->taps = up ? taps : taps / 2;
        kernel->block = n - kernel->taps + 1;
        kernel->n = n;
        kernel->full = fftOfSize(n);
        kernel->half = fftOfSize(n / 2);
        AlignedBuffer<double> re(n), im(n), work(2 * n);
        const double scale = 1.0 / double(n);
        if (up) {
            const double* row0 = table->rows.data();
            const double* row1 = row0 + taps;
            for (std::uint32_t j = 0; j < taps; ++j) {
                re[j] = row0[taps - 1 - j];
                im[j] = row1[taps - 1 - j];
            }
            kernel->full->forward(re.data(), im.data(), work.data());
            for (std::size_t k = 0; k < n; ++k) {
                re[k] *= scale;
                im[k] *= scale;
            }
            kernel->product = kernel->full->realProductFilter(re.data(), im.data());
        } else {
            // Even taps as real parts, odd taps as imaginary parts: one transform gives both spectra.
            const double* row = table->rows.data();
            for (std::uint32_t j = 0; j < taps / 2; ++j) {
                re[j] = row[taps - 1 - 2 * j];
                im[j] = row[taps - 2 - 2 * j];
            }
            kernel->full->forward(re.data(), im.data(), work.data());
            AlignedBuffer<double> ar(n / 2 + 1), ai(n / 2 + 1), br(n / 2 + 1), bi(n / 2 + 1);
            for (std::size_t k = 0; k <= n / 2; ++k) {
                const std::size_t j = (n - k) % n;
                // E = (S[k] + conj S[n − k])/2, O = (S[k] − conj S[n − k])/(2i).
                const double er = 0.5 * (re[k] + re[j]), ei = 0.5 * (im[k] - im[j]);
                const double orr = 0.5 * (im[k] + im[j]), oi = 0.5 * (re[j] - re[k]);
                // For z = x[2i] + i·x[2i − 1]: (E − i·O)/2 on Z[k] and (E + i·O)/2 on conj Z[n − k]. The
                // window packs w = i·conj(z), whose spectrum W gives Z[k] = i·conj W[n − k]: the two swap
                // and turn by ∓i, exactly.
                const double pr = 0.5 * (er + oi) * scale, pi = 0.5 * (ei - orr) * scale;
                const double qr = 0.5 * (er - oi) * scale, qi = 0.5 * (ei + orr) * scale;
                ar[k] = qi;
                ai[k] = -qr;
                br[k] = -pi;
                bi[k] = pr;
            }
            kernel->pair = kernel->half->pairFilter(ar.data(), ai.data(), br.data(), bi.data());
        }
        return kernel;
    });
}

// A silent block stays bit-silent: −0 from the transforms becomes +0.
inline double positiveZero(double x) noexcept { return x + 0.0; }

// A stage by blocks keeps its window in a buffer this many blocks longer than the
// window and its caller's room: after each block the window slides on by a block
// over the samples already there, and only at the buffer's end do its tail and the
// samples waiting behind it move down to the front. That move sweeps memory the
// transforms have long left (about 4 % of ÷2 when it came every block); once in
// four blocks it costs a quarter of that, for three blocks more of memory.
constexpr std::size_t kSlideBlocks = 3;

// ×2 by blocks: y[2n + r] = Σ branch_r[j]·x[n − j]. The two branches ride as the
// real and imaginary parts of one complex filter over the real input.
//
// ×4 by blocks (Pairs = 2): the steep ×2 filter and the half-band ×2 after it as
// one filter at four times the input rate, y[4n + r] = Σ branch_r[j]·x[n − j]:
// branches 0 and 1 ride as one complex filter, 2 and 3 as another, over one
// transform of the input. A second product and backward transform cost less than
// the half-band they replace, which filters every other output at twice the input
// rate.
//
// The caller may write its samples straight into the window (inputSlot), as into
// the ÷2 stage's by blocks: samples past the end of a block wait behind it and
// move down with the block's tail.
template <std::size_t Pairs>
class BlockUpStage final : public Stage {
    static constexpr std::size_t kOutputs = 2 * Pairs; // per input

public:
    // slotInputs: the most samples a caller writes into the window at once.
    BlockUpStage(std::array<std::shared_ptr<const BlockKernel>, Pairs> kernels, std::size_t slotInputs)
        : kernels_(std::move(kernels)), n_(kernels_[0]->n), taps_(kernels_[0]->taps), block_(kernels_[0]->block),
          span_(taps_ - 1 + block_), room_(slotInputs), window_(n_ + slotInputs + kSlideBlocks * block_), re_(n_),
          im_(n_), work_(2 * n_)
    {
        for (AlignedBuffer<double>& y : y_)
            y = AlignedBuffer<double>(n_);
        clear();
    }

    // Input i of a block gives the outputs at i + 1 of the block before; its last
    // input gives the first outputs of its own block, transformed as it comes in.
    std::size_t run(const double* in, std::size_t n, double* out) noexcept override
    {
        const bool inPlace = in == window_.data() + start_ + fill_;
        std::size_t produced = 0;
        while (n > 0) {
            const std::size_t c = std::min(n, span_ - fill_);
            if (!inPlace)
                std::memcpy(window_.data() + start_ + fill_, in, c * sizeof(double));
            fill_ += c;
            in += c;
            n -= c;
            if (fill_ == span_) {
                emit(out + produced, c - 1);
                convolve(inPlace ? n : 0);
                emit(out + produced + kOutputs * (c - 1), 1);
            } else {
                emit(out + produced, c);
            }
            produced += kOutputs * c;
        }
        return produced;
    }

    void clear() noexcept override
    {
        std::fill(window_.begin(), window_.end(), 0.0);
        for (AlignedBuffer<double>& y : y_)
            std::fill(y.begin(), y.end(), 0.0);
        start_ = 0;
        fill_ = taps_ - 1;
        next_ = 1; // the silence ahead: a block before the first, all zeros
    }

    std::size_t maxOutput(std::size_t maxIn) const noexcept override { return kOutputs * maxIn; }
    std::size_t extraDelay() const noexcept { return block_ - 1; }
    double* inputSlot() noexcept override { return window_.data() + start_ + fill_; }

private:
    // Transforms the full window; then the window slides on by a block, or, at the end of the buffer, its tail
    // and the `waiting` samples behind it move down to the front.
    void convolve(std::size_t waiting) noexcept
    {
        double* re = re_.data();
        double* im = im_.data();
        kernels_[0]->half->packedForward(window_.data() + start_, re, im, work_.data());
        // The split of the spectrum and its product with the filter's ride in the backward transform's
        // first pass.
        for (std::size_t p = 0; p < Pairs; ++p)
            kernels_[p]->full->backwardOfRealProduct(re, im, kernels_[p]->product.data(), y_[2 * p].data(),
                                                     y_[2 * p + 1].data(), work_.data());
        next_ = 0;
        start_ += block_;
        if (start_ + span_ + room_ > window_.size()) {
            std::memmove(window_.data(), window_.data() + start_, (taps_ - 1 + waiting) * sizeof(double));
            start_ = 0;
        }
        fill_ = taps_ - 1;
    }

    // The next `count` outputs of every branch of the last block transformed, interleaved.
    void emit(double* out, std::size_t count) noexcept
    {
        std::array<const double*, kOutputs> y;
        for (std::size_t r = 0; r < kOutputs; ++r)
            y[r] = y_[r].data() + taps_ - 1 + next_;
        std::size_t i = 0;
        const Lanes zero = splatLanes(0.0);
        for (; i + kLanes <= count; i += kLanes) {
            std::array<Lanes, kOutputs> v;
            for (std::size_t r = 0; r < kOutputs; ++r)
                v[r] = loadLanes(y[r] + i) + zero;
            double* o = out + kOutputs * i;
            if constexpr (Pairs == 1) {
                storeLanes(o, zipLow(v[0], v[1]));
                storeLanes(o + kLanes, zipHigh(v[0], v[1]));
            } else {
#if defined(__AVX__)
                // Output 4i + r is lane i of branch r: a 4×4 transpose, in-lane pairs first.
                const Lanes t0 = __builtin_shufflevector(v[0], v[1], 0, 4, 2, 6);
                const Lanes t1 = __builtin_shufflevector(v[0], v[1], 1, 5, 3, 7);
                const Lanes t2 = __builtin_shufflevector(v[2], v[3], 0, 4, 2, 6);
                const Lanes t3 = __builtin_shufflevector(v[2], v[3], 1, 5, 3, 7);
                storeLanes(o, __builtin_shufflevector(t0, t2, 0, 1, 4, 5));
                storeLanes(o + 4, __builtin_shufflevector(t1, t3, 0, 1, 4, 5));
                storeLanes(o + 8, __builtin_shufflevector(t0, t2, 2, 3, 6, 7));
                storeLanes(o + 12, __builtin_shufflevector(t1, t3, 2, 3, 6, 7));
#else
                const Lanes ab0 = zipLow(v[0], v[1]), ab1 = zipHigh(v[0], v[1]);
                const Lanes cd0 = zipLow(v[2], v[3]), cd1 = zipHigh(v[2], v[3]);
                storeLanes(o, ab0);
                storeLanes(o + 2, cd0);
                storeLanes(o + 4, ab1);
                storeLanes(o + 6, cd1);
#endif
            }
        }
        for (; i < count; ++i)
            for (std::size_t r = 0; r < kOutputs; ++r)
                out[kOutputs * i + r] = positiveZero(y[r][i]);
        next_ += count;
    }

    std::array<std::shared_ptr<const BlockKernel>, Pairs> kernels_; // branches 0 and 1, then 2 and 3
    std::size_t n_, taps_, block_, span_;
    std::size_t room_;               // the most samples the caller writes at once
    AlignedBuffer<double> window_;   // from start_: the last span_ inputs (the first taps_ − 1 from the block before),
                                     // zeros; then the room for the caller's samples past the block's end
    AlignedBuffer<double> re_, im_, work_;
    std::array<AlignedBuffer<double>, kOutputs> y_; // the last block's outputs of each branch from taps_ − 1 on
    std::size_t start_ = 0;          // where the window begins in window_
    std::size_t fill_ = 0;
    std::size_t next_ = 0;           // outputs of the last block already given
};

// The steep ×2 filter (two rows, oldest input first) and the half-band ×2 of order a
// after it (halfBandTable) as one filter at four times the input rate, in two
// tables of two rows: branches 0 and 1, and 2 and 3, as the ×2 block kernel takes
// them. The half-band over its zero-stuffed input has the taps g(2s − a) at the
// even places 0 … 2a, both halves, and 1 at the odd place a; the steep filter's
// prototype at twice the input rate has tap 2j + r = branch r's tap j. The
// combined taps are the one convolved with the other stuffed to the higher rate,
// summed in long double.
std::array<std::shared_ptr<const StageTable>, 2> combineQuad(const StageTable& steep, const StageTable& halfBand,
                                                             std::uint32_t a)
{
    const std::size_t t2 = steep.taps;
    std::vector<long double> h2(2 * t2);
    for (std::size_t r = 0; r < 2; ++r)
        for (std::size_t j = 0; j < t2; ++j)
            h2[2 * j + r] = steep.rows[r * t2 + t2 - 1 - j];
    std::vector<long double> hb(2 * std::size_t(a) + 1, 0.0L);
    for (std::uint32_t t = 0; t <= a; ++t)
        hb[2 * t] = halfBand.rows[std::min(t, a - t)];
    hb[a] = 1.0L;
    const std::size_t length = hb.size() + 2 * (h2.size() - 1);
    std::vector<long double> h4(length, 0.0L);
    for (std::size_t k = 0; k < h2.size(); ++k)
        for (std::size_t i = 0; i < hb.size(); ++i)
            h4[2 * k + i] += h2[k] * hb[i];
    const std::uint32_t taps = std::uint32_t((length + 3) / 4);
    std::array<std::shared_ptr<const StageTable>, 2> tables;
    for (std::size_t pair = 0; pair < 2; ++pair) {
        auto table = std::make_shared<StageTable>();
        table->phases = 2;
        table->taps = taps;
        table->rows = AlignedBuffer<double>(2 * std::size_t(taps));
        for (std::size_t r = 0; r < 2; ++r)
            for (std::size_t j = 0; j < taps; ++j) {
                const std::size_t k = 4 * j + 2 * pair + r;
                table->rows[r * taps + taps - 1 - j] = k < length ? double(h4[k]) : 0.0;
            }
        tables[pair] = std::move(table);
    }
    return tables;
}

ProcessCache<std::pair<const StageTable*, const StageTable*>, std::array<std::shared_ptr<const StageTable>, 2>>
    gQuadTables;

// combineQuad, built once per pair of tables and kept (the block kernels are cached by table).
std::array<std::shared_ptr<const StageTable>, 2> quadTables(const std::shared_ptr<const StageTable>& steep,
                                                            const std::shared_ptr<const StageTable>& halfBand,
                                                            std::uint32_t a)
{
    return gQuadTables.get({steep.get(), halfBand.get()}, [&] { return combineQuad(*steep, *halfBand, a); });
}

// ÷2 by blocks: y[n] = Σ even[j]·x[2(n − j)] + Σ odd[j]·x[2(n − j) − 1]. The
// input rides as the complex z[i] = x[2i] + i·x[2i − 1], one transform for both;
// the window holds the plain stream from x[2i − 1] on, which the transform reads
// packed as w[i] = x[2i − 1] + i·x[2i] = i·conj z[i] (the kernel is turned to
// match).
//
// The stage before it, or the kit's caller, writes its samples straight into the
// window (inputSlot): the samples past the end of a block wait behind it and move
// down with the block's tail, so nothing is copied in.
class BlockDownStage final : public Stage {
public:
    // slotInputs: the most samples the stage before it or the caller writes at once.
    BlockDownStage(std::shared_ptr<const StageTable> table, std::shared_ptr<const BlockKernel> kernel,
                   std::size_t slotInputs)
        : table_(std::move(table)), kernel_(std::move(kernel)), n_(kernel_->n), taps_(kernel_->taps),
          block_(kernel_->block), span_(taps_ - 1 + block_), slotInputs_(slotInputs),
          window_(2 * n_ + slotInputs + kSlideBlocks * 2 * block_), y_(n_), work_(4 * n_ + 8)
    {
        clear();
    }

    std::size_t run(const double* in, std::size_t n, double* out) noexcept override
    {
        const bool inPlace = slotInputs_ != 0 && in == window_.data() + start_ + fill_;
        std::size_t produced = 0;
        while (n > 0) {
            // Samples up to the end of the block; each even one (at an odd place) completes a pair.
            const std::size_t c = std::min(n, 2 * span_ - fill_);
            if (!inPlace)
                std::memcpy(window_.data() + start_ + fill_, in, c * sizeof(double));
            const std::size_t pairs = (fill_ + c) / 2 - fill_ / 2;
            fill_ += c;
            in += c;
            n -= c;
            // As ×2 by blocks: pair i of a block gives output i + 1 of the block before, its last pair
            // the first output of its own.
            if (fill_ == 2 * span_) {
                emit(out + produced, pairs - 1);
                convolve(inPlace ? n : 0);
                if (inPlace)
                    in = window_.data() + start_ + fill_;
                emit(out + produced + pairs - 1, 1);
            } else {
                emit(out + produced, pairs);
            }
            produced += pairs;
        }
        return produced;
    }

    double* inputSlot() noexcept override { return slotInputs_ != 0 ? window_.data() + start_ + fill_ : nullptr; }

    void clear() noexcept override
    {
        std::fill(window_.begin(), window_.end(), 0.0);
        std::fill(y_.begin(), y_.end(), 0.0);
        start_ = 0;
        fill_ = 2 * (taps_ - 1) + 1; // x[−1], a zero, is in; x[0] comes next
        next_ = 1;
    }

    std::size_t maxOutput(std::size_t maxIn) const noexcept override { return maxIn / 2 + 1; }
    std::size_t extraDelay() const noexcept { return block_ - 1; }

private:
    // Transforms the full window; then the window slides on by a block, or, at the end of the buffer, its tail
    // and the `waiting` samples behind it move down to the front.
    void convolve(std::size_t waiting) noexcept
    {
        kernel_->half->realBackwardOfPairProductOfPacked(*kernel_->full, window_.data() + start_, kernel_->pair.data(),
                                                         y_.data(), work_.data());
        next_ = 0;
        start_ += 2 * block_;
        if (start_ + 2 * span_ + slotInputs_ > window_.size()) {
            std::memmove(window_.data(), window_.data() + start_, (2 * (taps_ - 1) + waiting) * sizeof(double));
            start_ = 0;
        }
        fill_ = 2 * (taps_ - 1);
    }

    // The next `count` outputs of the last block transformed.
    void emit(double* out, std::size_t count) noexcept
    {
        const double* y = y_.data() + taps_ - 1 + next_;
        for (std::size_t i = 0; i < count; ++i)
            out[i] = positiveZero(y[i]);
        next_ += count;
    }

    std::shared_ptr<const StageTable> table_;
    std::shared_ptr<const BlockKernel> kernel_;
    std::size_t n_, taps_, block_, span_;
    std::size_t slotInputs_;         // room behind the window for a stage before it to write into
    AlignedBuffer<double> window_;   // the samples of the last span_ pairs (the first taps_ − 1 pairs from the block
                                     // before), odd sample first, zeros behind; then the room for the stage before
    AlignedBuffer<double> y_, work_; // y_: the last block's outputs from taps_ − 1 on
    std::size_t start_ = 0;          // where the window begins in window_
    std::size_t fill_ = 0;           // samples in the window
    std::size_t next_ = 0;           // outputs of the last block already given
};

// The half-band's taps g(2s − a), s = 0 … (a − 1)/2 (the older half of the
// window, oldest first; tap a − s equals tap s), g the windowed sinc of cutoff ¼
// over ±a; the whole window sums to 1.
std::shared_ptr<const StageTable> halfBandTable(std::uint32_t a, double attenuation)
{
    return cached({1, a, 0, attenuation, 0.0}, [&] {
        auto table = std::make_shared<StageTable>();
        table->phases = 1;
        table->taps = (a + 1) / 2;
        table->rows = AlignedBuffer<double>(table->taps);
        const WindowedSinc g(0.25, double(a), kaiserBeta(attenuation));
        for (std::uint32_t s = 0; s < table->taps; ++s)
            table->rows[s] = g(2.0 * double(s) - double(a));
        normaliseRow(table->rows.data(), table->taps, 0.5);
        return std::shared_ptr<const StageTable>(std::move(table));
    });
}

// The half-band's half-length a (odd) for a passband to fp over the stage's high rate.
std::uint32_t halfBandOrder(double passbandOverHighRate, double attenuation)
{
    const double transition = 0.5 - 2.0 * passbandOverHighRate;
    const double length = kaiserLength(attenuation, transition);
    std::uint32_t a = std::uint32_t(std::ceil((length - 1.0) / 2.0));
    if (a % 2 == 0)
        ++a;
    return std::max<std::uint32_t>(a, 3);
}

Fraction reduce(Fraction f)
{
    __int128 a = f.p < 0 ? -f.p : f.p, b = f.q;
    while (b != 0) {
        const __int128 t = a % b;
        a = b;
        b = t;
    }
    if (a > 1) {
        f.p /= a;
        f.q /= a;
    }
    return f;
}

Fraction add(Fraction x, Fraction y) { return reduce({x.p * y.q + y.p * x.q, x.q * y.q}); }

}  // namespace

}  // namespace sinckit

using namespace sinckit;

SincResamplerKit::SincResamplerKit(double sourceRate, double destinationRate, int maxInputLength,
                                   double bandPercent, double attenuationDb)
{
    const auto whole = [](double rate) {
        return rate >= 1.0 && rate <= 4294967295.0 && std::floor(rate) == rate;
    };
    if (!whole(sourceRate) || !whole(destinationRate))
        throw std::invalid_argument("resampler rates must be positive whole numbers of hertz");
    if (maxInputLength < 1)
        throw std::invalid_argument("resampler maximal input length must be at least 1");
    if (!(bandPercent > 0.0 && bandPercent <= 50.0) || !(attenuationDb >= 20.0 && attenuationDb <= 250.0))
        throw std::invalid_argument("resampler transition band or attenuation out of range");

    const std::uint64_t in = std::uint64_t(sourceRate), out = std::uint64_t(destinationRate);
    const std::uint64_t g = std::gcd(in, out);
    l_ = out / g;
    m_ = in / g;
    maxInput_ = std::size_t(maxInputLength);

    // The cascade. With fN the lower rate's Nyquist frequency, one steep stage runs
    // between the rates 2·fN and 4·fN (×2 at the input going up, ÷2 to the output
    // going down) and leaves nothing between fN and 3·fN at the rate 4·fN. A relaxed
    // polyphase stage takes the rest of the ratio at that rate: it passes the band
    // and stops from 3·fN, where the first image of the band (going up) or the first
    // frequency that folds into it (going down) begins. Half-band stages cover the
    // powers of two beyond, at the higher rates.
    const double band = bandPercent / 100.0;
    const bool up = l_ > m_;
    const double steepAttenuation = attenuationDb + kSteepMarginDb;
    const double relaxedAttenuation = attenuationDb + kRelaxedMarginDb;
    const double halfBandAttenuation = attenuationDb + kHalfBandMarginDb;

    Fraction delay; // in kit input samples
    std::size_t stageInput = maxInput_;
    // rate: the stage's input rate over the kit's; stageDelay: in the stage's input samples.
    auto append = [&](std::unique_ptr<Stage> stage, Fraction rate, Fraction stageDelay) {
        delay = add(delay, reduce({stageDelay.p * rate.q, stageDelay.q * rate.p}));
        stageInput = stage->maxOutput(stageInput);
        stages_.push_back(std::move(stage));
    };

    // The steep stage, sl/sm one of 2/1, 1/2 and 1/1: passband to fN·(1 − band), stopband from fN.
    // Going up straight into a half-band of order `fuse` (0: none), a steep stage by blocks takes
    // that half-band in; returns whether it did.
    auto steep = [&](std::uint64_t sl, std::uint64_t sm, Fraction rate, std::uint32_t fuse = 0) {
        const double lowerNyquist = 0.5 * std::min(1.0, double(sl) / double(sm));
        const double cutoff = lowerNyquist * (1.0 - band / 2.0);
        const double transition = lowerNyquist * band;
        // Equiripple where the design is made and costs less (see kBlockMinimumTaps), else the window's.
        const std::uint32_t windowTaps = roundUp4(std::max(kaiserLength(steepAttenuation, transition), 4.0));
        const auto branchOf = [&](std::uint32_t taps) { return std::size_t(sl == 2 ? taps : taps / 2); };
        const std::size_t windowBranch = branchOf(windowTaps);
        std::size_t transform = usualTransform(windowBranch);
        std::shared_ptr<const StageTable> table;
        if (sl != sm && double(sl) * windowTaps <= double(kMaxEquirippleLength))
            table = equirippleTable(sl, sm, band, steepAttenuation);
        if (table && branchOf(table->taps) >= windowBranch) {
            table = nullptr;
        } else if (table && branchOf(table->taps) >= kBlockMinimumTaps) {
            // Both convolve by blocks (the equiripple branch is the shorter).
            const std::size_t branch = branchOf(table->taps);
            const double delayLimit = 1.125 * blockDelay(transform, windowBranch);
            double best = blockCost(transform, windowBranch);
            std::size_t chosen = 0;
            for (std::size_t n = usualTransform(branch); n <= 4 * usualTransform(branch); n *= 2)
                if (blockDelay(n, branch) <= delayLimit && blockCost(n, branch) < best) {
                    best = blockCost(n, branch);
                    chosen = n;
                }
            if (chosen == 0)
                table = nullptr;
            else
                transform = chosen;
        }
        const std::uint32_t taps = table ? table->taps : windowTaps;
        steepTaps_ = taps;
        const Fraction centre = reduce(Fraction{__int128(taps) * sl - 1, __int128(2) * sl});
        if (!table)
            table = polyphaseTable(0, sl, sm, band, steepAttenuation, cutoff, taps, centre, false, true);
        const std::size_t branch = sl == 2 ? taps : taps / 2; // taps per branch at the lower rate
        if (sl == sm || branch < kBlockMinimumTaps) {
            append(std::make_unique<SteepStage>(table, sl, sm, false, stageInput), rate, centre);
            return false;
        }
        if (sl == 2 && fuse != 0) {
            const auto tables = quadTables(table, halfBandTable(fuse, halfBandAttenuation), fuse);
            auto stage = std::make_unique<BlockUpStage<2>>(
                std::array<std::shared_ptr<const BlockKernel>, 2>{blockKernel(tables[0], true, transform),
                                                                  blockKernel(tables[1], true, transform)},
                stageInput);
            // The steep filter's centre and the half-band's (a samples at four times the rate).
            const Fraction combined = add(centre, Fraction{fuse, 4});
            const __int128 extra = __int128(stage->extraDelay());
            append(std::move(stage), rate, add(combined, Fraction{extra, 1}));
            return true;
        }
        auto kernel = blockKernel(table, sl == 2, transform);
        if (sl == 2) {
            auto stage =
                std::make_unique<BlockUpStage<1>>(std::array<std::shared_ptr<const BlockKernel>, 1>{kernel}, stageInput);
            const __int128 extra = __int128(stage->extraDelay());
            append(std::move(stage), rate, add(centre, Fraction{extra, 1}));
        } else {
            auto stage = std::make_unique<BlockDownStage>(table, kernel, stageInput);
            const __int128 extra = __int128(stage->extraDelay());
            append(std::move(stage), rate, add(centre, Fraction{2 * extra, 1}));
        }
        return false;
    };

    // The relaxed stage rl/rm; fp and fs in cycles per stage input sample.
    auto relaxed = [&](int kind, std::uint64_t rl, std::uint64_t rm, double fp, double fs, Fraction rate) {
        fs = std::min(fs, 0.5 * double(rl));
        const double length = std::max(kaiserLength(relaxedAttenuation, fs - fp), 4.0);
        const bool bank = rl > kMaxExactPhases;
        // A turned table takes any number of taps; the one-at-a-time products want multiples of 4.
        const bool turned = !bank && fitsLaneTable(rl, rm, std::uint32_t(std::ceil(length)));
        std::uint32_t taps = turned ? std::uint32_t(std::ceil(length)) : roundUp4(length);
        // A turned stage takes the equiripple design where it is shorter: at these wide transitions the
        // window spends a third of its taps on a passband far flatter than the promise.
        std::shared_ptr<const StageTable> table;
        if (turned && fs < 0.5 * double(rl)) {
            table = relaxedEquirippleTable(kind, rl, rm, band, relaxedAttenuation, fp, fs, fs <= 1.0);
            if (table && (table->taps >= taps || !fitsLaneTable(rl, rm, table->taps)))
                table = nullptr;
            if (table)
                taps = table->taps;
        }
        const Fraction centre = bank ? Fraction{taps, 2} : reduce(Fraction{__int128(taps) * rl - 1, __int128(2) * rl});
        if (!table)
            table = polyphaseTable(kind, rl, rm, band, relaxedAttenuation, 0.5 * (fp + fs), taps, centre, bank,
                                   fs <= 1.0);
        // Going up by less than 2 (an odd rl may leave more), a turned table larger than a first-level cache
        // gives way to the pairs of its rows where the lanes are four.
        const bool byPairs = kLanes == 4 && turned && rl > rm && rl < 2 * rm &&
                             laneTableDoubles(rl, rm, taps) * sizeof(double) > kFirstLevelCacheBytes;
        append(std::make_unique<SteepStage>(table, rl, rm, bank, stageInput,
                                            turned && !byPairs ? laneTable(table, rl, rm) : nullptr,
                                            byPairs ? pairTable(table, rl, rm) : nullptr),
               rate, centre);
    };

    if (l_ == m_) {
        steep(1, 1, Fraction{1, 1});
    } else if (up) {
        const Fraction rest = reduce(Fraction{__int128(l_), __int128(2) * m_});
        std::uint64_t rl = std::uint64_t(rest.p), rm = std::uint64_t(rest.q);
        while (rl % 2 == 0 && rl / 2 >= rm) {
            rl /= 2;
            ++halfBandStages_;
        }
        // Input rate in·2·(rl/rm)·2^j; passband to in/2 over the stage's high rate.
        const auto halfBandOrderOf = [&](int j) {
            return halfBandOrder(0.5 * double(rm) / (double(rl) * double(std::uint64_t(4) << j)), halfBandAttenuation);
        };
        // Straight from the steep stage into a half-band, the two run as one by blocks.
        const bool fused =
            steep(2, 1, Fraction{1, 1}, rl == rm && halfBandStages_ > 0 ? halfBandOrderOf(0) : 0);
        if (rl != rm)
            relaxed(2, rl, rm, 0.25 * (1.0 - band), 0.75, Fraction{2, 1});
        for (int j = fused ? 1 : 0; j < halfBandStages_; ++j) {
            const std::uint32_t a = halfBandOrderOf(j);
            append(std::make_unique<HalfBandUpStage>(halfBandTable(a, halfBandAttenuation), a, stageInput),
                   reduce(Fraction{__int128(2 * rl) << j, __int128(rm)}), Fraction{a, 2});
        }
    } else {
        std::uint64_t ml = l_, mm = m_;
        while (mm % 2 == 0 && 2 * ml <= mm / 2) {
            mm /= 2;
            ++halfBandStages_;
        }
        for (int j = 0; j < halfBandStages_; ++j) {
            // Input rate in/2^j; passband to out/2 = in·l/(2m) over it.
            const double passband = 0.5 * double(l_) / double(m_) * double(std::uint64_t(1) << j);
            const std::uint32_t a = halfBandOrder(passband, halfBandAttenuation);
            append(std::make_unique<HalfBandDownStage>(halfBandTable(a, halfBandAttenuation), a, stageInput),
                   Fraction{1, __int128(1) << j}, Fraction{a, 1});
        }
        // From in/2^h to twice the output rate; fN over the stage's input rate is ml/(2·mm).
        const Fraction rest = reduce(Fraction{__int128(2) * ml, __int128(mm)});
        const double nyquist = 0.5 * double(ml) / double(mm);
        if (rest.p != rest.q)
            relaxed(3, std::uint64_t(rest.p), std::uint64_t(rest.q), nyquist * (1.0 - band), 3.0 * nyquist,
                    Fraction{1, __int128(1) << halfBandStages_});
        steep(1, 2, reduce(Fraction{__int128(2) * l_, __int128(m_)}));
    }
    for (std::size_t s = 0, n = maxInput_; s + 1 < stages_.size(); ++s) {
        n = stages_[s]->maxOutput(n);
        // A stage that keeps its inputs in place takes them straight from the stage before.
        scratch_.emplace_back(stages_[s + 1]->inputSlot() != nullptr ? 0 : n);
    }

    // A whole delay d admits a head Q whose first output comes with input d + 1 only when
    // some whole number lies in (d·L/M, (d+1)·L/M]; where it does not, feed zeros first.
    const __int128 L = l_, M = m_;
    const __int128 d0 = delay.p / delay.q;
    for (std::uint64_t extra = 0;; ++extra) {
        const __int128 d = d0 + extra;
        const __int128 first = (d + 1) * L / M; // floor
        if (first * M > d * L) {
            prefeed_ = extra;
            q_ = std::uint64_t(first - 1);
            latency_ = int(d);
            latencyFraction_ = double(delay.p - d0 * delay.q) / double(delay.q);
            break;
        }
    }

    const std::size_t lead = std::size_t((unsigned __int128)(prefeed_ + 4) * l_ / m_) + (std::size_t(4) << halfBandStages_);
    pending_ = AlignedBuffer<double>(2 * (stageInput + lead) + 64);
    zeros_ = AlignedBuffer<double>(std::size_t(std::min<std::uint64_t>(prefeed_, maxInput_)));
    if (stages_.front()->inputSlot() == nullptr)
        entry_ = AlignedBuffer<double>(maxInput_);
    clear();
}

SincResamplerKit::~SincResamplerKit() = default;

int SincResamplerKit::getMaxOutputLength(int maxInputLength) const noexcept
{
    const unsigned __int128 total = (unsigned __int128)std::uint64_t(maxInputLength) * l_;
    return int(total / m_ + (total % m_ != 0 ? 1 : 0));
}

std::size_t SincResamplerKit::runCascade(const double* input, std::size_t length) noexcept
{
    const double* in = input;
    std::size_t n = length;
    for (std::size_t s = 0; s + 1 < stages_.size(); ++s) {
        double* next = stages_[s + 1]->inputSlot();
        double* out = next != nullptr ? next : scratch_[s].data();
        n = stages_[s]->run(in, n, out);
        in = out;
    }
    const std::size_t produced = stages_.back()->run(in, n, pending_.data() + pendingLength_);
    pendingLength_ += produced;
    return produced;
}

namespace {

// Drops the stream samples below `index` from the pending buffer.
void discardBelow(std::uint64_t index, double* pending, std::uint64_t& start, std::size_t& length) noexcept
{
    if (index <= start)
        return;
    const std::size_t drop = std::size_t(std::min<std::uint64_t>(index - start, length));
    // Mostly everything was delivered: then there is nothing to move, and no call to make.
    if (drop < length)
        std::memmove(pending, pending + drop, (length - drop) * sizeof(double));
    length -= drop;
    start += drop;
}

}  // namespace

double* SincResamplerKit::inputSlot() noexcept
{
    double* slot = stages_.front()->inputSlot();
    return slot != nullptr ? slot : entry_.data();
}

int SincResamplerKit::process(const double* input, int length, double*& output) noexcept
{
    assert(length >= 0 && std::size_t(length) <= maxInput_);
    discardBelow(delivered_ + q_, pending_.data(), pendingStart_, pendingLength_);
    runCascade(input, std::size_t(length));
    discardBelow(delivered_ + q_, pending_.data(), pendingStart_, pendingLength_);

    // The rates are below 2^32 and length below 2^31, so the sum stays below 2^64: a 64-bit division, not a
    // call to the 128-bit one.
    const std::uint64_t total = remainder_ + std::uint64_t(length) * l_;
    dueCount_ += total / m_;
    remainder_ = total % m_;
    inputCount_ += std::uint64_t(length);

    const std::uint64_t target = dueCount_ > q_ ? dueCount_ - q_ : 0;
    const int count = int(target - delivered_);
    output = pending_.data() + (delivered_ + q_ - pendingStart_);
    delivered_ = target;
    return count;
}

void SincResamplerKit::clear() noexcept
{
    for (auto& stage : stages_)
        stage->clear();
    inputCount_ = remainder_ = dueCount_ = delivered_ = 0;
    pendingStart_ = 0;
    pendingLength_ = 0;
    std::fill(pending_.begin(), pending_.end(), 0.0);
    // The zeros that move the delay to a whole count with a usable head.
    std::uint64_t left = prefeed_;
    while (left > 0) {
        const std::size_t n = std::size_t(std::min<std::uint64_t>(left, maxInput_));
        runCascade(zeros_.data(), n);
        discardBelow(q_, pending_.data(), pendingStart_, pendingLength_);
        left -= n;
    }
}

}  // namespace dsp
