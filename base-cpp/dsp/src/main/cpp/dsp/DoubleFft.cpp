#include "dsp/DoubleFft.h"

#include "DoubleLanes.h"

#include <immintrin.h>

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <complex>
#include <cstring>
#include <numbers>
#include <tuple>
#include <stdexcept>
#include <type_traits>
#include <utility>

namespace dsp {

namespace {

constexpr std::size_t W = kLanes;
using vd = Lanes;

// a·b − c: fused in the AVX2 build (a·b + c is `multiplyAdd`).
inline vd msub(vd a, vd b, vd c) noexcept
{
#if defined(__FMA__)
    return vd(_mm256_fmsub_pd(__m256d(a), __m256d(b), __m256d(c)));
#else
    return a * b - c;
#endif
}

// c − a·b: fused in the AVX2 build.
inline vd nmadd(vd a, vd b, vd c) noexcept
{
#if defined(__FMA__)
    return vd(_mm256_fnmadd_pd(__m256d(a), __m256d(b), __m256d(c)));
#else
    return c - a * b;
#endif
}
inline double msub(double a, double b, double c) noexcept { return a * b - c; }
inline double nmadd(double a, double b, double c) noexcept { return c - a * b; }
inline double madd(double a, double b, double c) noexcept { return a * b + c; }
inline vd madd(vd a, vd b, vd c) noexcept { return multiplyAdd(a, b, c); }

template <class V>
inline V splat(double d) noexcept
{
    if constexpr (std::is_same_v<V, double>)
        return d;
    else
        return splatLanes(d);
}

// (r + i·m)·(wr + i·wi), into r, m.
// The backward join of the bins k and N − k (both halves' values, V lanes of
// each): E = X[k] + conj X[N − k], O = e^(iπk/N)·(X[k] − conj X[N − k]);
// gives Z[k] = E + i·O and Z[N − k] = conj(E − i·O), doubled.
// The forward split of the bins k and N − k of Z = E + i·O (V lanes of each):
// E = (Z[k] + conj Z[N − k])/2, O = (Z[k] − conj Z[N − k])/(2i); gives
// X[k] = E + e^(−iπk/N)·O and X[N − k] = conj(E − e^(−iπk/N)·O).
template <class V>
inline void splitPair(V zkr, V zki, V zjr, V zji, V c, V s, V& xkr, V& xki, V& xjr, V& xji) noexcept
{
    const V half = splat<V>(0.5);
    const V er = half * (zkr + zjr), ei = half * (zki - zji);
    const V orr = half * (zki + zji), oi = half * (zjr - zkr);
    const V tr = c * orr + s * oi, ti = c * oi - s * orr;
    xkr = er + tr;
    xki = ei + ti;
    xjr = er - tr;
    xji = ti - ei;
}

// The same split with its halves taken where they cost nothing: in the tables (c and s
// are cos/2 and sin/2) and in fused sums. The same bits as splitPair.
template <class V>
inline void splitPairHalved(V zkr, V zki, V zjr, V zji, V c, V s, V& xkr, V& xki, V& xjr, V& xji) noexcept
{
    const V half = splat<V>(0.5);
    const V er = zkr + zjr, ei = zki - zji; // twice E
    const V orr = zki + zji, oi = zjr - zkr; // twice O
    const V tr = c * orr + s * oi, ti = c * oi - s * orr;
    xkr = madd(half, er, tr);
    xki = madd(half, ei, ti);
    xjr = msub(half, er, tr);
    xji = nmadd(half, ei, ti);
}

template <class V>
inline void joinPair(V xkr, V xki, V xjr, V xji, V c, V s, V& zkr, V& zki, V& zjr, V& zji) noexcept
{
    const V er = xkr + xjr, ei = xki - xji;
    const V dr = xkr - xjr, di = xki + xji;
    const V orr = c * dr - s * di, oi = c * di + s * dr;
    zkr = er - oi;
    zki = ei + orr;
    zjr = er + oi;
    zji = orr - ei;
}

template <class V>
inline void twiddle(V& r, V& m, V wr, V wi) noexcept
{
    const V t = r * wi;
    r = msub(r, wr, m * wi);
    m = madd(m, wr, t);
}

// The forward DFT of R points in place (R = 2, 4 or 8), r/i holding real and
// imaginary parts in natural order in and out.
template <class V>
inline __attribute__((always_inline)) void butterfly(V (&r)[2], V (&i)[2]) noexcept
{
    const V r1 = r[1], i1 = i[1];
    r[1] = r[0] - r1;
    i[1] = i[0] - i1;
    r[0] = r[0] + r1;
    i[0] = i[0] + i1;
}

template <class V>
inline __attribute__((always_inline)) void butterfly(V (&r)[4], V (&i)[4]) noexcept
{
    const V apcR = r[0] + r[2], apcI = i[0] + i[2], amcR = r[0] - r[2], amcI = i[0] - i[2];
    const V bpdR = r[1] + r[3], bpdI = i[1] + i[3], bmdR = r[1] - r[3], bmdI = i[1] - i[3];
    r[0] = apcR + bpdR;
    i[0] = apcI + bpdI;
    r[2] = apcR - bpdR;
    i[2] = apcI - bpdI;
    r[1] = amcR + bmdI;
    i[1] = amcI - bmdR;
    r[3] = amcR - bmdI;
    i[3] = amcI + bmdR;
}

// Eight points as two four-point DFTs of the even and odd inputs, the odd ones
// turned by e^(−iπj/4) on the way into the last sums (fused where the build has it).
template <class V>
inline __attribute__((always_inline)) void butterfly(V (&r)[8], V (&i)[8]) noexcept
{
    V er[4] = {r[0], r[2], r[4], r[6]}, ei[4] = {i[0], i[2], i[4], i[6]};
    V orr[4] = {r[1], r[3], r[5], r[7]}, oi[4] = {i[1], i[3], i[5], i[7]};
    butterfly(er, ei);
    butterfly(orr, oi);
    const V c = splat<V>(std::numbers::sqrt2 / 2);
    r[0] = er[0] + orr[0];
    i[0] = ei[0] + oi[0];
    r[4] = er[0] - orr[0];
    i[4] = ei[0] - oi[0];
    const V u1 = orr[1] + oi[1], v1 = oi[1] - orr[1];
    r[1] = madd(u1, c, er[1]);
    i[1] = madd(v1, c, ei[1]);
    r[5] = nmadd(u1, c, er[1]);
    i[5] = nmadd(v1, c, ei[1]);
    r[2] = er[2] + oi[2];
    i[2] = ei[2] - orr[2];
    r[6] = er[2] - oi[2];
    i[6] = ei[2] + orr[2];
    const V u3 = oi[3] - orr[3], v3 = oi[3] + orr[3];
    r[3] = madd(u3, c, er[3]);
    i[3] = nmadd(v3, c, ei[3]);
    r[7] = nmadd(u3, c, er[3]);
    i[7] = madd(v3, c, ei[3]);
}

// f(0), f(1), … f(R − 1) with each index a constant, so arrays indexed by it stay
// in registers.
template <std::size_t... K, class F>
inline __attribute__((always_inline)) void unrolled(std::index_sequence<K...>, F&& f) noexcept
{
    (f(std::integral_constant<std::size_t, K>{}), ...);
}
template <std::size_t R, class F>
inline __attribute__((always_inline)) void forEach(F&& f) noexcept
{
    unrolled(std::make_index_sequence<R>{}, f);
}

// Half of a radix-8 butterfly whose input k input(k, re, im) gives: the even
// outputs (Odd false) as a radix-4 butterfly over the sums of inputs k and k + 4,
// or the odd ones over their differences turned by e^(−iπk/4); output 2l (+ 1) in
// r[l], i[l].
template <bool Odd, class V, class Input>
inline __attribute__((always_inline)) void radix8Half(Input input, V (&r)[4], V (&i)[4]) noexcept
{
    const V c = splat<V>(std::numbers::sqrt2 / 2);
    forEach<4>([&](auto k) __attribute__((always_inline)) {
        V xr, xi, yr, yi;
        input(k, xr, xi);
        input(k + 4, yr, yi);
        if constexpr (!Odd) {
            r[k] = xr + yr;
            i[k] = xi + yi;
        } else {
            const V dr = xr - yr, di = xi - yi;
            if constexpr (k == 0) {
                r[k] = dr;
                i[k] = di;
            } else if constexpr (k == 1) {
                r[k] = (dr + di) * c;
                i[k] = (di - dr) * c;
            } else if constexpr (k == 2) {
                r[k] = di;
                i[k] = -dr;
            } else {
                r[k] = (di - dr) * c;
                i[k] = -((dr + di) * c);
            }
        }
    });
    butterfly(r, i);
}

// Stores the lanes of a, b, c, d as rows: lane l goes to y + row(l)·stride as
// a_l b_l c_l d_l, row(l) = l, or sampleLane(l) where the lanes hold values in
// the order readSamples leaves them.
template <bool SampleOrder = false>
inline void storeRows(double* y, std::size_t stride, vd a, vd b, vd c, vd d) noexcept
{
#if defined(__AVX__)
    const vd t0 = __builtin_shufflevector(a, b, 0, 4, 2, 6);
    const vd t1 = __builtin_shufflevector(a, b, 1, 5, 3, 7);
    const vd t2 = __builtin_shufflevector(c, d, 0, 4, 2, 6);
    const vd t3 = __builtin_shufflevector(c, d, 1, 5, 3, 7);
    constexpr std::size_t one = SampleOrder ? 2 : 1, two = SampleOrder ? 1 : 2;
    storeLanes(y, __builtin_shufflevector(t0, t2, 0, 1, 4, 5));
    storeLanes(y + one * stride, __builtin_shufflevector(t1, t3, 0, 1, 4, 5));
    storeLanes(y + two * stride, __builtin_shufflevector(t0, t2, 2, 3, 6, 7));
    storeLanes(y + 3 * stride, __builtin_shufflevector(t1, t3, 2, 3, 6, 7));
#else
    storeLanes(y, __builtin_shufflevector(a, b, 0, 2));
    storeLanes(y + 2, __builtin_shufflevector(c, d, 0, 2));
    storeLanes(y + stride, __builtin_shufflevector(a, b, 1, 3));
    storeLanes(y + stride + 2, __builtin_shufflevector(c, d, 1, 3));
#endif
}

// The W complex values packed as samples at x (real, imaginary, real, …) as split
// lanes, each kept within its 128-bit half: lane l holds value sampleLane(l) —
// 0, 2, 1, 3 in the AVX2 build (one shuffle a vector where natural order takes
// two), 0, 1 in the SSE4.1 build.
inline void readSamples(const double* x, vd& re, vd& im) noexcept
{
    const vd a = loadLanes(x), b = loadLanes(x + W);
#if defined(__AVX__)
    re = __builtin_shufflevector(a, b, 0, 4, 2, 6);
    im = __builtin_shufflevector(a, b, 1, 5, 3, 7);
#else
    re = __builtin_shufflevector(a, b, 0, 2);
    im = __builtin_shufflevector(a, b, 1, 3);
#endif
}
constexpr std::size_t sampleLane(std::size_t l) noexcept
{
    return W == 4 && (l == 1 || l == 2) ? 3 - l : l;
}

// What a pass reads or writes besides split arrays: the first pass of a real
// forward transform reads the samples themselves (even ones as real parts, odd
// ones as imaginary parts), and the last pass of a real backward transform, which
// runs the forward passes on swapped parts, writes them (its imaginary parts to
// the even samples, its real parts to the odd ones). Written in lane order, the last
// pass takes its lanes as the first pass of realBackwardOfPairProduct left them:
// in each four along the stride, the values sampleLane(0 … 3), which the passes
// between carry along; the samples then leave with in-lane shuffles alone.
enum class Ends { split, samplesIn, samplesOut, samplesOutInLaneOrder };

// Stores a0 b0 a1 b1 … at y.
inline void storePairs(double* y, vd a, vd b) noexcept
{
    storeLanes(y, zipLow(a, b));
    storeLanes(y + W, zipHigh(a, b));
}

// The same for lanes holding the values sampleLane(0 … W − 1).
inline void storePairsOfLaneOrder(double* y, vd a, vd b) noexcept
{
#if defined(__AVX__)
    storeLanes(y, vd(_mm256_unpacklo_pd(__m256d(a), __m256d(b))));
    storeLanes(y + W, vd(_mm256_unpackhi_pd(__m256d(a), __m256d(b))));
#else
    storePairs(y, a, b);
#endif
}

constexpr bool writesSamples(Ends e) noexcept { return e == Ends::samplesOut || e == Ends::samplesOutInLaneOrder; }

// A radix-R Stockham pass over sub-transforms of length n at stride s (m = n/R):
// y[q + s(R·p + j)] = w^(jp) · (DFT_R of x[q + s(p + k·m)], k = 0 … R − 1)_j,
// w = e^(−2πi/n). The twiddles of j are at tw + 2(j − 1)·m (real parts) and
// tw + (2j − 1)·m (imaginary parts), indexed by p.
template <std::size_t R, std::size_t FixedN = 0, std::size_t FixedS = 0, Ends E = Ends::split>
void pass(std::size_t runN, std::size_t runS, const double* xr, const double* xi, double* yr, double* yi,
          const double* tw) noexcept
{
    const std::size_t n = FixedN != 0 ? FixedN : runN;
    const std::size_t s = FixedN != 0 ? FixedS : runS;
    const std::size_t m = n / R;
    if (s % W == 0) {
        // Vectors along the stride; the twiddles of one p are the same in every lane.
        const std::size_t ms = m * s;
        // The butterflies of one p; p = 0 has no twiddles.
        auto column = [&](std::size_t p, auto turned) __attribute__((always_inline)) {
            const double* ar = xr + s * p;
            const double* ai = xi + s * p;
            double* br = yr + R * s * p;
            double* bi = yi + R * s * p;
            const double* w = tw + p;
            // All twiddles of p from one base: left to itself, the compiler gives each its own running
            // pointer, and their updates cost more than the loads.
            asm("" : "+r"(w));
            constexpr bool withTwiddles = decltype(turned)::value;
            for (std::size_t q = 0; q < s; q += W) {
                // Output j of the butterfly, twiddled, to its place.
                auto put = [&](auto j, vd r, vd i) __attribute__((always_inline)) {
                    if constexpr (withTwiddles && decltype(j)::value != 0)
                        twiddle(r, i, broadcastLanes(w + 2 * (j - 1) * m), broadcastLanes(w + (2 * j - 1) * m));
                    if constexpr (E == Ends::samplesOut) {
                        storePairs(yr + 2 * (R * s * p + j * s + q), i, r);
                    } else if constexpr (E == Ends::samplesOutInLaneOrder) {
                        storePairsOfLaneOrder(yr + 2 * (R * s * p + j * s + q), i, r);
                    } else {
                        storeLanes(br + j * s + q, r);
                        storeLanes(bi + j * s + q, i);
                    }
                };
                if constexpr (R == 8) {
                    // In two halves, read again for the second: the sixteen vectors of all eight values
                    // at once do not fit the registers with the twiddles, and their spills cost more than
                    // the loads.
                    auto input = [&](std::size_t k, vd& r, vd& i) __attribute__((always_inline)) {
                        r = loadLanes(ar + k * ms + q);
                        i = loadLanes(ai + k * ms + q);
                    };
                    vd r[4], i[4];
                    radix8Half<false>(input, r, i);
                    forEach<4>([&](auto l) __attribute__((always_inline)) {
                        put(std::integral_constant<std::size_t, 2 * l>{}, r[l], i[l]);
                    });
                    radix8Half<true>(input, r, i);
                    forEach<4>([&](auto l) __attribute__((always_inline)) {
                        put(std::integral_constant<std::size_t, 2 * l + 1>{}, r[l], i[l]);
                    });
                } else {
                    vd r[R], i[R];
                    forEach<R>([&](auto k) __attribute__((always_inline)) {
                        r[k] = loadLanes(ar + k * ms + q);
                        i[k] = loadLanes(ai + k * ms + q);
                    });
                    butterfly(r, i);
                    forEach<R>([&](auto j) __attribute__((always_inline)) { put(j, r[j], i[j]); });
                }
            }
        };
        column(0, std::false_type{});
        for (std::size_t p = 1; p < m; ++p)
            column(p, std::true_type{});
        return;
    }
    if (R >= 4 && s == 1 && m % W == 0) {
        // The first pass: vectors along p, each lane its own twiddles; the outputs of a
        // lane are neighbours, so they leave transposed. Read from samples, the lanes
        // keep readSamples' order, and so do the twiddles given for that pass (see
        // DoubleFft::DoubleFft).
        for (std::size_t p = 0; p < m; p += W) {
            vd r[R], i[R];
            forEach<R>([&](auto k) __attribute__((always_inline)) {
                if constexpr (E == Ends::samplesIn) {
                    readSamples(xr + 2 * (k * m + p), r[k], i[k]);
                } else {
                    r[k] = loadLanes(xr + k * m + p);
                    i[k] = loadLanes(xi + k * m + p);
                }
            });
            butterfly(r, i);
            forEach<R - 1>([&](auto k) __attribute__((always_inline)) {
                twiddle(r[k + 1], i[k + 1], loadLanes(tw + 2 * k * m + p), loadLanes(tw + (2 * k + 1) * m + p));
            });
            forEach<R / 4>([&](auto h) __attribute__((always_inline)) {
                constexpr std::size_t j = 4 * h;
                storeRows<E == Ends::samplesIn>(yr + R * p + j, R, r[j], r[j + 1], r[j + 2], r[j + 3]);
                storeRows<E == Ends::samplesIn>(yi + R * p + j, R, i[j], i[j + 1], i[j + 2], i[j + 3]);
            });
        }
        return;
    }
    // Small sizes: one value at a time.
    for (std::size_t p = 0; p < m; ++p) {
        for (std::size_t q = 0; q < s; ++q) {
            double r[R], i[R];
            for (std::size_t k = 0; k < R; ++k) {
                const std::size_t t = q + s * (p + k * m);
                r[k] = E == Ends::samplesIn ? xr[2 * t] : xr[t];
                i[k] = E == Ends::samplesIn ? xr[2 * t + 1] : xi[t];
            }
            butterfly(r, i);
            if (p != 0) {
                for (std::size_t j = 1; j < R; ++j)
                    twiddle(r[j], i[j], tw[(2 * j - 2) * m + p], tw[(2 * j - 1) * m + p]);
            }
            for (std::size_t j = 0; j < R; ++j) {
                const std::size_t t = q + s * (R * p + j);
                if constexpr (writesSamples(E)) {
                    yr[2 * t] = i[j];
                    yr[2 * t + 1] = r[j];
                } else {
                    yr[t] = r[j];
                    yi[t] = i[j];
                }
            }
        }
    }
}

// The radix-4 butterflies p … p + W − 1 of a first pass at stride 1 (inputs at
// p, p + m, p + 2m, p + 3m), twiddled (their twiddles at w as roundTwiddles_ lays
// them out) and stored as `pass` stores them, or with
// the outputs of each butterfly in the order sampleLane(0 … 3) for a last pass
// writing samples in lane order (Ends::samplesOutInLaneOrder).
template <bool LaneOrder = false>
inline __attribute__((always_inline)) void firstPassOutputs(vd (&r)[4], vd (&i)[4], const double* w, std::size_t p,
                                                            double* yr, double* yi) noexcept
{
    forEach<3>([&](auto k) __attribute__((always_inline)) {
        twiddle(r[k + 1], i[k + 1], loadLanes(w + 2 * k * W), loadLanes(w + (2 * k + 1) * W));
    });
    constexpr std::size_t one = LaneOrder ? sampleLane(1) : 1, two = LaneOrder ? sampleLane(2) : 2;
    storeRows(yr + 4 * p, 4, r[0], r[one], r[two], r[3]);
    storeRows(yi + 4 * p, 4, i[0], i[one], i[two], i[3]);
}

template <bool LaneOrder = false>
inline __attribute__((always_inline)) void firstPassButterflies(vd (&r)[4], vd (&i)[4], const double* w,
                                                                std::size_t p, double* yr, double* yi) noexcept
{
    butterfly(r, i);
    firstPassOutputs<LaneOrder>(r, i, w, p, yr, yi);
}

// The first pass of a backward transform (the forward passes on swapped parts) of
// Y[k] = X[k]·g[k] over N bins, X the spectrum of N real samples given as their
// packed transform Z (N/2 + 1 values, the last repeating the first; see
// packedForward), with the split of the spectrum and the product taken as it reads
// Z, so neither takes a trip through memory of its own. The split is linear in Z
// and conj Z: X[k] = Z[k]·(1 − i·w^k)/2 + conj(Z[N/2 − k])·(1 + i·w^k)/2,
// w = e^(−2πi/N), indices of Z taken mod N/2, for every k. With g folded in,
// Y[k] = Z[k]·P[k] + conj(Z[N/2 − k])·Q[k]: two complex products a bin and no
// split twiddles. Butterfly p reads the bins p + j·m (m = N/4), whose Z and mirrors
// are the four runs from p, m + p, m − p and 2m − p: the bins p and p + 2m take
// the same two, as do p + m and p + 3m, so the filter holds P and Q of their sums
// and differences, and the butterfly's first layer of adds is made in the
// products. Butterfly m − p reads the same four runs (swapped, and each the other
// way round), so one round loads them for both. p = 0 stands alone (its bins are
// the ends and the middle bin m, a pair with itself) and takes the scalar path,
// realForward's split bin for bin. Radix 4 at stride 1, vectors along p as in
// `pass` (m a multiple of 2·W). The filter comes as realProductFilter lays it out,
// and the twiddles as roundTwiddles_: the values each round takes in the order it
// takes them, one stream each.
//
// Without fused multiply-adds (the SSE4.1 build) the folded products cost more than
// they save; there the butterflies split the bins they need out of Z first, as
// realForward does, and take the product with g after: X[p] and, for p + 2m,
// X[2m − p] from the split pair p, X[m + p] and, for p + 3m, X[m − p] from the pair
// m − p, both pairs shared with butterfly m − p.
template <std::size_t FixedN = 0>
void productPass(std::size_t runN, const double* zr, const double* zi, const double* cs, const double* sn,
                 const double* filter, double* yr, double* yi, const double* tw) noexcept
{
    const std::size_t n = FixedN != 0 ? FixedN : runN;
    const std::size_t m = n / 4;
#if defined(__FMA__)
    // Z·P + conj(C)·Q, P and Q (real, imaginary, real, imaginary) at f, each part one chain of fused
    // products; the passes see imaginary parts as real.
    auto product = [](vd ar, vd ai, vd cr, vd ci, const double* f, vd& r, vd& i) __attribute__((always_inline)) {
        const vd pr = loadLanes(f), pi = loadLanes(f + W), qr = loadLanes(f + 2 * W), qi = loadLanes(f + 3 * W);
        i = madd(ar, pr, nmadd(ai, pi, madd(cr, qr, ci * qi)));
        r = madd(ar, pi, madd(ai, pr, nmadd(ci, qr, cr * qi)));
    };
    // Butterflies p … p + W − 1: Z at the bins p + l and p + m + l in (er, ei) and (orr, oi), their mirrors
    // in (fr, fi) and (hr, hi).
    auto butterflies = [&](std::size_t p, vd er, vd ei, vd fr, vd fi, vd orr, vd oi, vd hr, vd hi, const double* f,
                           const double* w) __attribute__((always_inline)) {
        vd s[4], t[4]; // the sum and difference of outputs 0 and 2, then of 1 and 3
        product(er, ei, fr, fi, f, s[0], t[0]);
        product(er, ei, fr, fi, f + 4 * W, s[1], t[1]);
        product(orr, oi, hr, hi, f + 8 * W, s[2], t[2]);
        product(orr, oi, hr, hi, f + 12 * W, s[3], t[3]);
        vd r[4] = {s[0] + s[2], s[1] + t[3], s[0] - s[2], s[1] - t[3]};
        vd i[4] = {t[0] + t[2], t[1] - s[3], t[0] - t[2], t[1] + s[3]};
        firstPassOutputs(r, i, w, p, yr, yi);
    };
    const double* f = filter;
    for (std::size_t p = 1; p + W <= m / 2 + 1; p += W) {
        const std::size_t q = m - p - (W - 1);
        const vd ar = loadLanes(zr + p), ai = loadLanes(zi + p);
        const vd br = loadLanes(zr + m + p), bi = loadLanes(zi + m + p);
        const vd cr = loadLanes(zr + q), ci = loadLanes(zi + q);
        const vd dr = loadLanes(zr + m + q), di = loadLanes(zi + m + q);
        butterflies(p, ar, ai, reversed(dr), reversed(di), br, bi, reversed(cr), reversed(ci), f, tw);
        butterflies(q, cr, ci, reversed(br), reversed(bi), dr, di, reversed(ar), reversed(ai), f + 16 * W, tw + 6 * W);
        f += 32 * W;
        tw += 12 * W;
    }
#else
    // Lane l of (xkr, xki) is X[k + l], of (xjr, xji) X[2m − k − l].
    auto split = [&](std::size_t k, vd& xkr, vd& xki, vd& xjr, vd& xji) __attribute__((always_inline)) {
        const std::size_t j = 2 * m - k - (W - 1);
        splitPairHalved<vd>(loadLanes(zr + k), loadLanes(zi + k), reversed(loadLanes(zr + j)),
                            reversed(loadLanes(zi + j)), loadLanes(cs + k), loadLanes(sn + k), xkr, xki, xjr, xji);
    };
    // Butterflies p … p + W − 1 from X at their bins p and p + m, and X[N − b] for the bins p + 2m and p + 3m:
    // Y[b] = X[b]·g[b] and conj(X[N − b])·g[b]; the passes see imaginary parts as real.
    auto butterflies = [&](std::size_t p, const vd (&xr)[4], const vd (&xi)[4], const double* g, const double* w)
                           __attribute__((always_inline)) {
        vd r[4], i[4];
        forEach<4>([&](auto k) __attribute__((always_inline)) {
            const vd ar = xr[k], ai = xi[k], hr = loadLanes(g + 2 * k * W), hi = loadLanes(g + (2 * k + 1) * W);
            if constexpr (k < 2) {
                i[k] = ar * hr - ai * hi;
                r[k] = ar * hi + ai * hr;
            } else {
                i[k] = ar * hr + ai * hi;
                r[k] = ar * hi - ai * hr;
            }
        });
        firstPassButterflies(r, i, w, p, yr, yi);
    };
    const double* f = filter;
    for (std::size_t p = 1; p + W <= m / 2 + 1; p += W) {
        vd akr, aki, ajr, aji, bkr, bki, bjr, bji;
        const std::size_t q = m - p - (W - 1);
        split(p, akr, aki, ajr, aji);
        split(q, bkr, bki, bjr, bji);
        butterflies(p, {akr, reversed(bjr), ajr, reversed(bkr)}, {aki, reversed(bji), aji, reversed(bki)}, f, tw);
        butterflies(q, {bkr, reversed(ajr), bjr, reversed(akr)}, {bki, reversed(aji), bji, reversed(aki)},
                    f + 8 * W, tw + 6 * W);
        f += 16 * W;
        tw += 12 * W;
    }
#endif
    // Butterfly 0: X[0] and X[2m] from Z[0] alone, the middle bin m as realForward's split leaves it.
    double xr[4], xi[4];
    xr[0] = zr[0] + zi[0];
    xi[0] = 0.0;
    xr[2] = zr[0] - zi[0];
    xi[2] = 0.0;
    double unusedR = 0.0, unusedI = 0.0;
    splitPairHalved<double>(zr[m], zi[m], zr[m], zi[m], cs[m], sn[m], unusedR, unusedI, xr[1], xi[1]);
    xr[3] = xr[1];
    xi[3] = xi[1];
    double r[4], i[4];
    for (std::size_t k = 0; k < 4; ++k) {
        const double ar = xr[k], ai = xi[k], hr = f[2 * k], hi = f[2 * k + 1];
        if (k < 2) {
            i[k] = ar * hr - ai * hi;
            r[k] = ar * hi + ai * hr;
        } else {
            i[k] = ar * hr + ai * hi;
            r[k] = ar * hi - ai * hr;
        }
    }
    butterfly(r, i); // its twiddles are all 1
    for (std::size_t j = 0; j < 4; ++j) {
        yr[j] = r[j];
        yi[j] = i[j];
    }
}

// The filter values one joinedPairProduct takes, in the order it takes them: a and b (real,
// imaginary, real, imaginary) at the W bins from k on, then the same at the W bins down from
// N − k, lanes reversed (lane l is bin N − k − l).
constexpr std::size_t kPairFilterVectors = 8;

inline void loadPairFilter(std::size_t n, std::size_t k, const double* ar, const double* ai, const double* br,
                           const double* bi, vd (&f)[kPairFilterVectors]) noexcept
{
    const std::size_t j = n - k - (W - 1);
    f[0] = loadLanes(ar + k);
    f[1] = loadLanes(ai + k);
    f[2] = loadLanes(br + k);
    f[3] = loadLanes(bi + k);
    f[4] = reversed(loadLanes(ar + j));
    f[5] = reversed(loadLanes(ai + j));
    f[6] = reversed(loadLanes(br + j));
    f[7] = reversed(loadLanes(bi + j));
}

// Y[k] = Z[k]·a[k] + conj(Z[2N − k])·b[k] for the W bins from k on, and the same
// for the W bins down from N − k (lanes reversed, so that lane l is bin N − k − l),
// joined as realBackward joins bins k and N − k: lane l of (zkr, zki) is the joined
// bin k + l, lane l of (zjr, zji) the joined bin N − k − l. f holds a and b as
// loadPairFilter leaves them; the Z values come as (Z[k + l], Z[2N − k − l],
// Z[N − k − l], Z[N + k + l]) in lane l, real parts in zr, imaginary parts in zi.
inline __attribute__((always_inline)) void joinedPairProductOf(std::size_t k, const vd (&zr)[4], const vd (&zi)[4],
                                                               const vd (&f)[kPairFilterVectors], const double* cs,
                                                               const double* sn, vd& zkr, vd& zki, vd& zjr,
                                                               vd& zji) noexcept
{
    // Each part one chain of fused products; the conjugate's sign is taken in the chain (cki and cji are
    // the negated imaginary parts).
    const vd pkr = zr[0], pki = zi[0];
    const vd ckr = zr[1], cki = zi[1];
    const vd akr = f[0], aki = f[1], bkr = f[2], bki = f[3];
    const vd ykr = madd(pkr, akr, nmadd(pki, aki, madd(ckr, bkr, cki * bki)));
    const vd yki = madd(pkr, aki, madd(pki, akr, nmadd(cki, bkr, ckr * bki)));
    const vd pjr = zr[2], pji = zi[2];
    const vd cjr = zr[3], cji = zi[3];
    const vd ajr = f[4], aji = f[5], bjr = f[6], bji = f[7];
    const vd yjr = madd(pjr, ajr, nmadd(pji, aji, madd(cjr, bjr, cji * bji)));
    const vd yji = madd(pjr, aji, madd(pji, ajr, nmadd(cji, bjr, cjr * bji)));
    joinPair<vd>(ykr, yki, yjr, yji, loadLanes(cs + k), loadLanes(sn + k), zkr, zki, zjr, zji);
}

// The same with Z read from zr/zi (2N values each).
inline __attribute__((always_inline)) void joinedPairProduct(std::size_t n, std::size_t k, const double* zr,
                                                             const double* zi, const vd (&f)[kPairFilterVectors],
                                                             const double* cs, const double* sn, vd& zkr, vd& zki,
                                                             vd& zjr, vd& zji) noexcept
{
    const std::size_t j = n - k - (W - 1), u = 2 * n - k - (W - 1), v = n + k;
    const vd r[4] = {loadLanes(zr + k), reversed(loadLanes(zr + u)), reversed(loadLanes(zr + j)), loadLanes(zr + v)};
    const vd i[4] = {loadLanes(zi + k), reversed(loadLanes(zi + u)), reversed(loadLanes(zi + j)), loadLanes(zi + v)};
    joinedPairProductOf(k, r, i, f, cs, sn, zkr, zki, zjr, zji);
}

// Y[k] = Z[k]·a[k] + conj(Z[(2N − k) mod 2N])·b[k] for one bin k < 2N; a[k] and b[k] (real,
// imaginary, real, imaginary) at f, f + step, f + 2·step and f + 3·step.
inline void pairProductBin(std::size_t n, std::size_t k, const double* zr, const double* zi, const double* f,
                           std::size_t step, double& yr, double& yi) noexcept
{
    const std::size_t c = (2 * n - k) % (2 * n);
    const double xr = zr[k], xi = zi[k], cr = zr[c], ci = -zi[c];
    const double ar = f[0], ai = f[step], br = f[2 * step], bi = f[3 * step];
    yr = xr * ar - xi * ai + (cr * br - ci * bi);
    yi = xr * ai + xi * ar + (cr * bi + ci * br);
}

// The bins of J that butterflies p … p + W − 1 and m − p − (W − 1) … m − p read: the lower bins of the
// joined pairs p and p + m, the upper bins of the pairs 2m − p − (W − 1) and m − p − (W − 1), in the
// order pairProductPass makes them.
inline std::array<std::size_t, 4> pairProductBins(std::size_t m, std::size_t p) noexcept
{
    return {p, p + m, 2 * m - p - (W - 1), m - p - (W - 1)};
}

// The bins pairProductPass takes one at a time, for butterfly 0: the ends, the pair m and the middle.
inline std::array<std::size_t, 5> pairProductLoneBins(std::size_t n) noexcept
{
    return {0, n, n / 4, n - n / 4, n / 2};
}

// Butterfly 0 of pairProductPass: the end bins, the pair m and the middle bin 2m
// (joined with itself), from the lone bins' filter values at f. Z[k] for those bins
// is at zr[k / unit], zi[k / unit] (unit divides N/4).
inline void pairProductLoneButterfly(std::size_t n, const double* zr, const double* zi, std::size_t unit,
                                     const double* f, const double* cs, const double* sn, double* yr,
                                     double* yi) noexcept
{
    const std::size_t m = n / 4;
    auto bin = [&](std::size_t t, double& pr, double& pi) {
        pairProductBin(n / unit, pairProductLoneBins(n)[t] / unit, zr, zi, f + 4 * t, 1, pr, pi);
    };
    double y0r = 0.0, y0i = 0.0, ynr = 0.0, yni = 0.0;
    bin(0, y0r, y0i);
    bin(1, ynr, yni);
    double jr[4], ji[4];
    jr[0] = y0r + ynr;
    ji[0] = y0r - ynr;
    double xkr = 0.0, xki = 0.0, xjr = 0.0, xji = 0.0;
    bin(2, xkr, xki);
    bin(3, xjr, xji);
    joinPair<double>(xkr, xki, xjr, xji, cs[m], sn[m], jr[1], ji[1], jr[3], ji[3]);
    bin(4, xkr, xki);
    double unused0 = 0.0, unused1 = 0.0;
    joinPair<double>(xkr, xki, xkr, xki, cs[2 * m], sn[2 * m], unused0, unused1, jr[2], ji[2]);
    butterfly(ji, jr); // its twiddles are all 1
    for (std::size_t j = 0; j < 4; ++j) {
        yr[j] = ji[sampleLane(j)];
        yi[j] = jr[sampleLane(j)];
    }
}

// The first pass of realBackwardOfPairProduct (the forward passes on swapped parts of
// the joined spectrum J), making J as it goes. Butterfly p reads J at p, p + m,
// p + 2m and p + 3m (m = N/4): the first two are the lower bins of the joined pairs
// p and p + m, the others the upper bins of the pairs 2m − p and m − p; those four
// pairs are all that butterfly m − p reads too, so both are made from one set. p = 0
// stands alone (its pairs are the ends and the middle) and takes the scalar path.
// The filter comes as DoubleFft::pairFilter lays it out: the vectors of every
// joinedPairProduct in the order of the loop, then the lone bins' values, so it is
// read as one stream with no lanes to reverse.
template <std::size_t FixedN = 0>
void pairProductPass(std::size_t runN, const double* zr, const double* zi, const double* filter, const double* cs,
                     const double* sn, double* yr, double* yi, const double* tw) noexcept
{
    const std::size_t n = FixedN != 0 ? FixedN : runN;
    const std::size_t m = n / 4;
// Radix 4 over the four joined bins of butterflies p … p + W − 1 (real parts jr, imaginary parts ji).
    auto butterflies = [&](std::size_t p, vd (&ji)[4], vd (&jr)[4], const double* w) __attribute__((always_inline)) {
        firstPassButterflies<true>(ji, jr, w, p, yr, yi);
    };
    const double* f = filter;
    for (std::size_t p = 1; p + W <= m / 2 + 1; p += W) {
        vd a[4], b[4], c[4], d[4]; // lower real, lower imaginary, upper real, upper imaginary
        const std::array<std::size_t, 4> bins = pairProductBins(m, p);
        auto make = [&](std::size_t k, vd(&y)[4]) __attribute__((always_inline)) {
            vd g[kPairFilterVectors];
            forEach<kPairFilterVectors>([&](auto v) __attribute__((always_inline)) { g[v] = loadLanes(f + v * W); });
            f += kPairFilterVectors * W;
            joinedPairProduct(n, k, zr, zi, g, cs, sn, y[0], y[1], y[2], y[3]);
        };
        make(bins[0], a);
        make(bins[1], b);
        make(bins[2], c);
        make(bins[3], d);
        vd ji[4] = {a[1], b[1], reversed(c[3]), reversed(d[3])};
        vd jr[4] = {a[0], b[0], reversed(c[2]), reversed(d[2])};
        butterflies(p, ji, jr, tw);
        vd ki[4] = {d[1], c[1], reversed(b[3]), reversed(a[3])};
        vd kr[4] = {d[0], c[0], reversed(b[2]), reversed(a[2])};
        butterflies(m - p - (W - 1), ki, kr, tw + 6 * W);
        tw += 12 * W;
    }
    pairProductLoneButterfly(n, zr, zi, 1, f, cs, sn, yr, yi);
}

// The last pass of packedForward over 2N points (radix 8 at stride m = N/4, no
// twiddles) and pairProductPass as one, so the spectrum Z takes no trip through
// memory. The forward butterfly q makes Z[q + m·j], j = 0 … 7; the four joined
// pairs that butterflies p and m − p − (W − 1) read (see pairProductPass) take Z
// only at p + m·j and its mirrors, all of them outputs of the forward butterflies
// p … p + W − 1 and m − p − (W − 1) … m − p, so one round makes both from its own
// forward vectors, lanes reversed where the pair product meets a bin with its
// mirror. Each forward vector runs in its two halves (radix8Half): the even outputs
// of one with the odd ones of the other feed two of the four pairs, which keeps
// fewer vectors live than all sixteen. Butterfly 0 comes from the forward butterfly
// 0, one value at a time. The same operations on the same values as the two
// passes, so the same bits. ur/ui hold what the forward pass before the last left
// (2N values each).
template <std::size_t FixedN = 0>
void packedPairProductPass(std::size_t runN, const double* ur, const double* ui, const double* filter,
                           const double* cs, const double* sn, double* yr, double* yi, const double* tw) noexcept
{
    const std::size_t n = FixedN != 0 ? FixedN : runN;
    const std::size_t m = n / 4;
    // Outputs 2l (Odd false) or 2l + 1 of the forward butterflies q … q + W − 1 in r[l], i[l].
    auto forward = [&](std::size_t q, auto odd, vd (&r)[4], vd (&i)[4]) __attribute__((always_inline)) {
        auto input = [&](std::size_t k, vd& xr, vd& xi) __attribute__((always_inline)) {
            xr = loadLanes(ur + k * m + q);
            xi = loadLanes(ui + k * m + q);
        };
        radix8Half<decltype(odd)::value>(input, r, i);
    };
    const double* f = filter;
    for (std::size_t p = 1; p + W <= m / 2 + 1; p += W) {
        const std::size_t q = m - p - (W - 1);
        const std::array<std::size_t, 4> bins = pairProductBins(m, p);
        // Pair t from the even outputs (er, ei) of one forward butterfly and the odd ones (or, oi) of the
        // other: the pairs p and m − p − (W − 1) take the first's outputs 0 and 4 with the second's 7 and 3
        // reversed, the pairs 2m − p − (W − 1) and p + m the second's 1 and 5 with the first's 6 and 2.
        auto make = [&](std::size_t t, bool fromEven, const vd (&er)[4], const vd (&ei)[4], const vd (&orr)[4],
                        const vd (&oi)[4], vd (&y)[4]) __attribute__((always_inline)) {
            vd g[kPairFilterVectors];
            forEach<kPairFilterVectors>(
                [&](auto v) __attribute__((always_inline)) { g[v] = loadLanes(f + (t * kPairFilterVectors + v) * W); });
            if (fromEven) {
                const vd zr[4] = {er[0], reversed(orr[3]), reversed(orr[1]), er[2]};
                const vd zi[4] = {ei[0], reversed(oi[3]), reversed(oi[1]), ei[2]};
                joinedPairProductOf(bins[t], zr, zi, g, cs, sn, y[0], y[1], y[2], y[3]);
            } else {
                const vd zr[4] = {orr[0], reversed(er[3]), reversed(er[1]), orr[2]};
                const vd zi[4] = {oi[0], reversed(ei[3]), reversed(ei[1]), oi[2]};
                joinedPairProductOf(bins[t], zr, zi, g, cs, sn, y[0], y[1], y[2], y[3]);
            }
        };
        vd a[4], b[4], c[4], d[4]; // the joined pairs p, p + m, 2m − p − (W − 1), m − p − (W − 1)
        {
            vd er[4], ei[4], orr[4], oi[4];
            forward(p, std::false_type{}, er, ei);
            forward(q, std::true_type{}, orr, oi);
            make(0, true, er, ei, orr, oi, a);
            make(2, false, er, ei, orr, oi, c);
        }
        {
            vd er[4], ei[4], orr[4], oi[4];
            forward(q, std::false_type{}, er, ei);
            forward(p, std::true_type{}, orr, oi);
            make(1, false, er, ei, orr, oi, b);
            make(3, true, er, ei, orr, oi, d);
        }
        f += 4 * kPairFilterVectors * W;
        vd ji[4] = {a[1], b[1], reversed(c[3]), reversed(d[3])};
        vd jr[4] = {a[0], b[0], reversed(c[2]), reversed(d[2])};
        firstPassButterflies<true>(ji, jr, tw, p, yr, yi);
        vd ki[4] = {d[1], c[1], reversed(b[3]), reversed(a[3])};
        vd kr[4] = {d[0], c[0], reversed(b[2]), reversed(a[2])};
        firstPassButterflies<true>(ki, kr, tw + 6 * W, q, yr, yi);
        tw += 12 * W;
    }
    // Z[m·j] from the forward butterfly 0.
    double zr[8], zi[8];
    auto input = [&](std::size_t k, double& xr, double& xi) {
        xr = ur[k * m];
        xi = ui[k * m];
    };
    double r[4], i[4];
    radix8Half<false>(input, r, i);
    for (std::size_t l = 0; l < 4; ++l) {
        zr[2 * l] = r[l];
        zi[2 * l] = i[l];
    }
    radix8Half<true>(input, r, i);
    for (std::size_t l = 0; l < 4; ++l) {
        zr[2 * l + 1] = r[l];
        zi[2 * l + 1] = i[l];
    }
    pairProductLoneButterfly(n, zr, zi, m, f, cs, sn, yr, yi);
}

// The radices of the passes for a size, in order: radix 4, with one radix-8 pass
// last when log2 N is odd (its butterflies need no twiddles there), so no pass
// is spent on a lone bit. At 1024 points (the steep resampling filters' blocks)
// 4, 8, 4, 8: one trip through memory fewer than five radix-4 passes, whose data
// and work area together fill the first-level cache, for about as many
// instructions. From 8192 points on, the eight inputs of a radix-8
// butterfly lie a multiple of 8 KiB apart, as do their imaginary parts: sixteen
// streams in one set of the first-level cache, more than it has ways. There the
// AVX2 build ends with a radix-2 pass instead (about a fifth faster at 8192); in
// the SSE4.1 build, with twice the loop trips per pass, radix 8 stays ahead.
#if defined(__AVX__)
constexpr std::size_t kRadix8LastBelow = 8192;
#else
constexpr std::size_t kRadix8LastBelow = std::size_t(1) << 25;
#endif
struct Radices {
    int count = 0;
    std::size_t radix[12] = {};
};

constexpr Radices radicesOf(std::size_t size) noexcept
{
    int bits = 0;
    while ((std::size_t(1) << bits) < size)
        ++bits;
    Radices plan;
    if (bits == 10) {
        for (const std::size_t radix : {4, 8, 4, 8})
            plan.radix[plan.count++] = radix;
        return plan;
    }
    const bool eight = bits % 2 != 0 && size < kRadix8LastBelow;
    for (int k = 0; k < bits / 2 - (eight ? 1 : 0); ++k)
        plan.radix[plan.count++] = 4;
    if (bits % 2 != 0)
        plan.radix[plan.count++] = eight ? 8 : 2;
    return plan;
}

using PassFunction = decltype(&pass<4>);

// The passes of the sizes block convolution uses, with their lengths and strides
// as constants: every address is then a base and a fixed offset, where variable
// strides leave the compiler more running pointers than it has registers.
template <std::size_t Size, Ends E, int K = 0>
PassFunction fixedPass(int k) noexcept
{
    constexpr Radices plan = radicesOf(Size);
    if constexpr (K == plan.count) {
        return nullptr;
    } else if constexpr ((E == Ends::samplesIn && K != 0) || (writesSamples(E) && K != plan.count - 1)) {
        return fixedPass<Size, E, K + 1>(k);
    } else {
        constexpr std::size_t s = [] {
            std::size_t s = 1;
            for (int j = 0; j < K; ++j)
                s *= radicesOf(Size).radix[j];
            return s;
        }();
        if (k == K)
            return &pass<plan.radix[K], Size / s, s, E>;
        return fixedPass<Size, E, K + 1>(k);
    }
}

// Calls pick with the size as a constant where passes of that size are
// compiled (see fixedPass), with 0 for every other size.
template <class Pick>
auto withFixedSize(std::size_t size, Pick pick) noexcept
{
    using std::integral_constant;
    switch (size) {
    case 64: return pick(integral_constant<std::size_t, 64>{});
    case 128: return pick(integral_constant<std::size_t, 128>{});
    case 256: return pick(integral_constant<std::size_t, 256>{});
    case 512: return pick(integral_constant<std::size_t, 512>{});
    case 1024: return pick(integral_constant<std::size_t, 1024>{});
    case 2048: return pick(integral_constant<std::size_t, 2048>{});
    case 4096: return pick(integral_constant<std::size_t, 4096>{});
    case 8192: return pick(integral_constant<std::size_t, 8192>{});
    default: return pick(integral_constant<std::size_t, 0>{});
    }
}

template <Ends E>
PassFunction passFunction(std::size_t size, std::size_t radix, int k) noexcept
{
    const PassFunction f = withFixedSize(size, [k](auto n) -> PassFunction {
        if constexpr (decltype(n)::value == 0) {
            return nullptr;
        } else {
            return fixedPass<decltype(n)::value, E>(k);
        }
    });
    if (f != nullptr)
        return f;
    if (radix == 2)
        return &pass<2, 0, 0, E>;
    return radix == 8 ? &pass<8, 0, 0, E> : &pass<4, 0, 0, E>;
}

using ProductPassFunction = decltype(&productPass<>);

using PairProductPassFunction = decltype(&pairProductPass<>);

PairProductPassFunction pairProductPassFunction(std::size_t size) noexcept
{
    return withFixedSize(size, [](auto n) -> PairProductPassFunction { return &pairProductPass<decltype(n)::value>; });
}

PairProductPassFunction packedPairProductPassFunction(std::size_t size) noexcept
{
    return withFixedSize(size,
                         [](auto n) -> PairProductPassFunction { return &packedPairProductPass<decltype(n)::value>; });
}

ProductPassFunction productPassFunction(std::size_t size) noexcept
{
    return withFixedSize(size, [](auto n) -> ProductPassFunction { return &productPass<decltype(n)::value>; });
}

}  // namespace

DoubleFft::DoubleFft(std::size_t size) : n_(size)
{
    if (size < 4 || size > (std::size_t(1) << 24) || (size & (size - 1)) != 0)
        throw std::invalid_argument("double FFT size must be a power of two from 4 to 2^24");
    const Radices plan = radicesOf(size);
    std::size_t total = 0;
    std::size_t n = size, s = 1;
    for (int k = 0; k < plan.count; ++k) {
        const std::size_t radix = plan.radix[k];
        passes_.push_back({n, s, radix, total, passFunction<Ends::split>(size, radix, k)});
        // The next pass starts on a multiple of 4 doubles, for aligned vector loads.
        total += 2 * (radix - 1) * ((n / radix + 3) / 4 * 4);
        n /= radix;
        s *= radix;
    }
    fromSamples_ = passFunction<Ends::samplesIn>(size, passes_.front().radix, 0);
    // Where the first pass reads samples a vector at a time, its lanes come in readSamples' order, and
    // so must its twiddles: a copy of the first pass's, in that order.
    const std::size_t firstM = size / passes_.front().radix;
    const bool sampleOrder = W == 4 && passes_.front().radix >= 4 && firstM % W == 0;
    sampleTwiddles_ = sampleOrder ? total : passes_.front().twiddles;
    if (sampleOrder)
        total += 2 * (passes_.front().radix - 1) * firstM;
    toSamples_ = passFunction<Ends::samplesOut>(size, passes_.back().radix, plan.count - 1);
    if (passes_.size() >= 2 && passes_.front().radix == 4 && (size / 4) % (2 * W) == 0)
        productPass_ = productPassFunction(size);
    if (passes_.size() >= 2 && passes_.front().radix == 4 && (size / 4) % (2 * W) == 0) {
        pairProductPass_ = pairProductPassFunction(size);
        packedPairProductPass_ = packedPairProductPassFunction(size);
        toSamplesOfLaneOrder_ = passFunction<Ends::samplesOutInLaneOrder>(size, passes_.back().radix, plan.count - 1);
    }
    twiddles_ = AlignedBuffer<double>(total);
    for (Pass& pass : passes_) {
        const std::size_t m = pass.n / pass.radix;
        double* tw = twiddles_.data() + pass.twiddles;
        for (std::size_t p = 0; p < m; ++p) {
            for (std::size_t j = 1; j < pass.radix; ++j) {
                const long double angle = -2.0L * std::numbers::pi_v<long double> * (long double)(j * p % pass.n) /
                                          (long double)pass.n;
                tw[(2 * j - 2) * m + p] = double(std::cos(angle));
                tw[(2 * j - 1) * m + p] = double(std::sin(angle));
            }
        }
    }
    if (sampleOrder) {
        const double* tw = twiddles_.data() + passes_.front().twiddles;
        double* ordered = twiddles_.data() + sampleTwiddles_;
        for (std::size_t t = 0; t < 2 * (passes_.front().radix - 1) * firstM; ++t)
            ordered[t] = tw[t - t % W + sampleLane(t % W)];
    }
    if (productPass_ != nullptr || pairProductPass_ != nullptr) {
        // The first pass's twiddles in the order the product passes' rounds take them (see roundTwiddles_).
        const std::size_t m = size / 4;
        const double* tw = twiddles_.data() + passes_.front().twiddles;
        roundTwiddles_ = AlignedBuffer<double>(6 * m);
        double* w = roundTwiddles_.data();
        for (std::size_t p = 1; p + W <= m / 2 + 1; p += W)
            for (const std::size_t base : {p, m - p - (W - 1)})
                for (std::size_t t = 0; t < 6; ++t) {
                    std::copy(tw + t * m + base, tw + t * m + base + W, w);
                    w += W;
                }
    }
    // The split of a real signal of `size` samples packed into a transform of size / 2.
    packedCos_ = AlignedBuffer<double>(size / 4 + 1);
    packedSin_ = AlignedBuffer<double>(size / 4 + 1);
    for (std::size_t k = 0; k <= size / 4; ++k) {
        const long double angle = std::numbers::pi_v<long double> * (long double)k / (long double)(size / 2);
        packedCos_[k] = 0.5 * double(std::cos(angle));
        packedSin_[k] = 0.5 * double(std::sin(angle));
    }
    splitCos_ = AlignedBuffer<double>(size / 2 + 1);
    splitSin_ = AlignedBuffer<double>(size / 2 + 1);
    for (std::size_t k = 0; k <= size / 2; ++k) {
        const long double angle = std::numbers::pi_v<long double> * (long double)k / (long double)size;
        splitCos_[k] = double(std::cos(angle));
        splitSin_[k] = double(std::sin(angle));
    }
}

// The passes alternate between the output and a scratch pair, starting where an odd
// or even count of passes ends in the output. The input is only read by the first
// pass, so it may be the scratch pair itself (when the count is odd) or the output
// (when it is even). first and last, where given, take the place of the first and
// the last pass. From pass `from` on, the input being what the pass before it wrote,
// and up to pass `to` (not included) where given.
void DoubleFft::run(const double* inRe, const double* inIm, double* outRe, double* outIm, double* scratchRe,
                    double* scratchIm, PassFunction first, PassFunction last, std::size_t from,
                    std::size_t to) const noexcept
{
    const std::size_t end = std::min(to, passes_.size());
    bool toOutput = (end - from) % 2 == 1;
    const double* xr = inRe;
    const double* xi = inIm;
    for (std::size_t k = from; k < end; ++k) {
        const Pass& pass = passes_[k];
        double* yr = toOutput ? outRe : scratchRe;
        double* yi = toOutput ? outIm : scratchIm;
        const double* tw = twiddles_.data() + pass.twiddles;
        PassFunction function = pass.function;
        if (k == 0 && first != nullptr) {
            function = first;
            if (first == fromSamples_)
                tw = twiddles_.data() + sampleTwiddles_;
        } else if (k + 1 == end && last != nullptr)
            function = last;
        function(pass.n, pass.s, xr, xi, yr, yi, tw);
        xr = yr;
        xi = yi;
        toOutput = !toOutput;
    }
}

// The backward transform is the forward one with real and imaginary parts swapped
// on the way in and out: swap(z) = i·conj(z), and F(i·conj(x)) = i·conj(F⁻(x)).
void DoubleFft::transform(const double* inRe, const double* inIm, double* outRe, double* outIm,
                          double* work) const noexcept
{
    if (passes_.size() % 2 == 1 && inRe == outRe) {
        // In place with an odd count: through the work area, then back.
        std::memcpy(work, inRe, n_ * sizeof(double));
        std::memcpy(work + n_, inIm, n_ * sizeof(double));
        run(work, work + n_, outRe, outIm, work, work + n_);
        return;
    }
    run(inRe, inIm, outRe, outIm, work, work + n_);
}

void DoubleFft::forward(double* re, double* im, double* work) const noexcept
{
    transform(re, im, re, im, work);
}

void DoubleFft::backward(double* re, double* im, double* work) const noexcept
{
    transform(im, re, im, re, work);
}

void DoubleFft::forward(const double* inRe, const double* inIm, double* outRe, double* outIm,
                        double* work) const noexcept
{
    transform(inRe, inIm, outRe, outIm, work);
}

void DoubleFft::backward(const double* inRe, const double* inIm, double* outRe, double* outIm,
                         double* work) const noexcept
{
    transform(inIm, inRe, outIm, outRe, work);
}

void DoubleFft::realForward(const double* x, double* re, double* im, double* work) const noexcept
{
    const std::size_t n = n_;
    // The first pass reads the even samples as real parts and the odd ones as imaginary parts.
    run(x, x, re, im, work, work + n, fromSamples_, nullptr);
    // Z = E + i·O with E, O the spectra of the even and odd samples; X[k] = E[k] + e^(−iπk/N)·O[k],
    // and X[N − k] = conj(E[k] − e^(−iπk/N)·O[k]).
    const double z0r = re[0], z0i = im[0];
    re[0] = z0r + z0i;
    im[0] = 0.0;
    re[n] = z0r - z0i;
    im[n] = 0.0;
    // The bins k and N − k together, W at a time while the two runs stay apart, then one at a time.
    std::size_t k = 1;
    for (; k + W <= n / 2; k += W) {
        const std::size_t j = n - k - (W - 1);
        vd xkr, xki, xjr, xji;
        splitPair<vd>(loadLanes(re + k), loadLanes(im + k), reversed(loadLanes(re + j)), reversed(loadLanes(im + j)),
                      loadLanes(splitCos_.data() + k), loadLanes(splitSin_.data() + k), xkr, xki, xjr, xji);
        storeLanes(re + k, xkr);
        storeLanes(im + k, xki);
        storeLanes(re + j, reversed(xjr));
        storeLanes(im + j, reversed(xji));
    }
    for (; k <= n / 2; ++k) {
        const std::size_t j = n - k;
        splitPair<double>(re[k], im[k], re[j], im[j], splitCos_[k], splitSin_[k], re[k], im[k], re[j], im[j]);
    }
}

void DoubleFft::realBackward(double* re, double* im, double* x, double* work) const noexcept
{
    const std::size_t n = n_;
    // Undo the split, doubled: E = X[k] + conj X[N − k], O = e^(iπk/N)·(X[k] − conj X[N − k]), Z = E + i·O.
    const double x0 = re[0], xn = re[n];
    re[0] = x0 + xn;
    im[0] = x0 - xn;
    std::size_t k = 1;
    for (; k + W <= n / 2; k += W) {
        const std::size_t j = n - k - (W - 1);
        vd zkr, zki, zjr, zji;
        joinPair<vd>(loadLanes(re + k), loadLanes(im + k), reversed(loadLanes(re + j)), reversed(loadLanes(im + j)),
                     loadLanes(splitCos_.data() + k), loadLanes(splitSin_.data() + k), zkr, zki, zjr, zji);
        storeLanes(re + k, zkr);
        storeLanes(im + k, zki);
        storeLanes(re + j, reversed(zjr));
        storeLanes(im + j, reversed(zji));
    }
    for (; k <= n / 2; ++k) {
        const std::size_t j = n - k;
        joinPair<double>(re[k], im[k], re[j], im[j], splitCos_[k], splitSin_[k], re[k], im[k], re[j], im[j]);
    }
    // The passes on swapped parts (backward as forward), between x as a split pair and the work
    // area; the last one writes the samples.
    run(im, re, x, x + n, work, work + n, nullptr, toSamples_);
}

AlignedBuffer<double> DoubleFft::pairFilter(const double* ar, const double* ai, const double* br,
                                            const double* bi) const
{
    const std::size_t n = n_;
    if (pairProductPass_ == nullptr) {
        // Sizes too small for the vector pass: the four arrays one after the other.
        AlignedBuffer<double> filter(4 * (n + 1));
        for (std::size_t k = 0; k <= n; ++k) {
            filter[k] = ar[k];
            filter[(n + 1) + k] = ai[k];
            filter[2 * (n + 1) + k] = br[k];
            filter[3 * (n + 1) + k] = bi[k];
        }
        return filter;
    }
    // The vectors of every joinedPairProduct in pairProductPass's order, then its lone bins.
    const std::size_t m = n / 4;
    std::size_t loops = 0;
    for (std::size_t p = 1; p + W <= m / 2 + 1; p += W)
        ++loops;
    constexpr std::size_t lone = std::tuple_size_v<decltype(pairProductLoneBins(0))>;
    AlignedBuffer<double> filter(loops * 4 * kPairFilterVectors * W + 4 * lone);
    double* f = filter.data();
    for (std::size_t p = 1; p + W <= m / 2 + 1; p += W) {
        for (const std::size_t k : pairProductBins(m, p)) {
            vd g[kPairFilterVectors];
            loadPairFilter(n, k, ar, ai, br, bi, g);
            for (const vd v : g) {
                storeLanes(f, v);
                f += W;
            }
        }
    }
    for (const std::size_t k : pairProductLoneBins(n)) {
        *f++ = ar[k];
        *f++ = ai[k];
        *f++ = br[k];
        *f++ = bi[k];
    }
    return filter;
}

void DoubleFft::realBackwardOfPairProduct(const double* zr, const double* zi, const double* filter, double* x,
                                          double* work) const noexcept
{
    const std::size_t n = n_;
    if (pairProductPass_ != nullptr) {
        // The first pass makes the joined spectrum as it reads it, and writes where run would have it write.
        double* yr = passes_.size() % 2 == 1 ? x : work;
        double* yi = yr + n;
        pairProductPass_(n, zr, zi, filter, splitCos_.data(), splitSin_.data(), yr, yi, roundTwiddles_.data());
        run(yr, yi, x, x + n, work, work + n, nullptr, toSamplesOfLaneOrder_, 1);
        return;
    }
    // The filter's four arrays one after the other (see pairFilter).
    const std::size_t step = n + 1;
    const double *ar = filter, *ai = filter + step, *br = filter + 2 * step, *bi = filter + 3 * step;
    // The joined spectrum goes where the passes may read their input: the scratch pair when their
    // count is odd, the output pair when it is even (see run).
    double* jr = passes_.size() % 2 == 1 ? work : x;
    double* ji = jr + n;
    auto bin = [&](std::size_t k, double& pr, double& pi) { pairProductBin(n, k, zr, zi, ar + k, step, pr, pi); };
    double y0r = 0.0, y0i = 0.0, ynr = 0.0, yni = 0.0;
    bin(0, y0r, y0i);
    bin(n, ynr, yni);
    jr[0] = y0r + ynr;
    ji[0] = y0r - ynr;
    // Then the join of realBackward on the bins k and N − k, each made as it is needed: Y[k] from
    // Z[k] and Z[2N − k], Y[N − k] from Z[N − k] and Z[N + k].
    std::size_t k = 1;
    for (; k + W <= n / 2; k += W) {
        const std::size_t j = n - k - (W - 1);
        vd g[kPairFilterVectors];
        loadPairFilter(n, k, ar, ai, br, bi, g);
        vd zkr, zki, zjr, zji;
        joinedPairProduct(n, k, zr, zi, g, splitCos_.data(), splitSin_.data(), zkr, zki, zjr, zji);
        storeLanes(jr + k, zkr);
        storeLanes(ji + k, zki);
        storeLanes(jr + j, reversed(zjr));
        storeLanes(ji + j, reversed(zji));
    }
    for (; k <= n / 2; ++k) {
        const std::size_t j = n - k;
        double xkr = 0.0, xki = 0.0, xjr = 0.0, xji = 0.0;
        bin(k, xkr, xki);
        bin(j, xjr, xji);
        joinPair<double>(xkr, xki, xjr, xji, splitCos_[k], splitSin_[k], jr[k], ji[k], jr[j], ji[j]);
    }
    run(ji, jr, x, x + n, work, work + n, nullptr, toSamples_);
}

void DoubleFft::realBackwardOfPairProductOfPacked(const DoubleFft& packed, const double* x, const double* filter,
                                                  double* y, double* work) const noexcept
{
    const std::size_t n = n_, f = 2 * n;
    if (packedPairProductPass_ != nullptr && packed.n_ == f && packed.passes_.size() >= 2 &&
        packed.passes_.back().radix == 8) {
        // The forward passes but the last into u, then the two middle passes as one into where run would
        // have the first backward pass write (see realBackwardOfPairProduct).
        double* u = work;
        double* v = work + 2 * f;
        packed.run(x, x, u, u + f, v, v + f, packed.fromSamples_, nullptr, 0, packed.passes_.size() - 1);
        double* yr = passes_.size() % 2 == 1 ? y : v;
        double* yi = yr + n;
        packedPairProductPass_(n, u, u + f, filter, splitCos_.data(), splitSin_.data(), yr, yi,
                               roundTwiddles_.data());
        run(yr, yi, y, y + n, v, v + n, nullptr, toSamplesOfLaneOrder_, 1);
        return;
    }
    double* zr = work;
    double* zi = work + f + 4;
    double* rest = work + 2 * f + 8;
    packed.packedForward(x, zr, zi, rest);
    realBackwardOfPairProduct(zr, zi, filter, y, rest);
}

void DoubleFft::packedForward(const double* x, double* zr, double* zi, double* work) const noexcept
{
    run(x, x, zr, zi, work, work + n_, fromSamples_, nullptr);
    zr[n_] = zr[0];
    zi[n_] = zi[0];
}

AlignedBuffer<double> DoubleFft::realProductFilter(const double* gr, const double* gi) const
{
    const std::size_t n = n_;
#if defined(__FMA__)
    AlignedBuffer<double> filter(productPass_ == nullptr ? 2 * n : 4 * n + 8);
#else
    AlignedBuffer<double> filter(2 * n + 8);
#endif
    if (productPass_ == nullptr) {
        // Sizes too small for the vector pass: the two arrays one after the other.
        std::copy(gr, gr + n, filter.data());
        std::copy(gi, gi + n, filter.data() + n);
        return filter;
    }
#if defined(__FMA__)
    // Per round of productPass, for the butterflies p … p + W − 1 and then m − p − (W − 1) … m − p: P and Q
    // (real, imaginary, real, imaginary; W lanes each) of the sum and the difference of the bins b and
    // b + 2m, then of b + m and b + 3m; then g at butterfly 0's bins. Made in long double from g and rounded
    // once.
    using cld = std::complex<long double>;
    auto pq = [&](std::size_t k, cld& pk, cld& qk) {
        const long double angle = 2.0L * std::numbers::pi_v<long double> * (long double)k / (long double)n;
        const cld iw(std::sin(angle), std::cos(angle)); // i·e^(−iθ)
        const cld g(gr[k], gi[k]);
        pk = g * (1.0L - iw) * 0.5L;
        qk = g * (1.0L + iw) * 0.5L;
    };
    const std::size_t m = n / 4;
    double* f = filter.data();
    for (std::size_t p = 1; p + W <= m / 2 + 1; p += W) {
        for (const std::size_t base : {p, m - p - (W - 1)}) {
            for (const std::size_t k : {std::size_t(0), std::size_t(1)}) {
                for (const long double sign : {1.0L, -1.0L}) {
                    double v[4][W];
                    for (std::size_t l = 0; l < W; ++l) {
                        cld p0, q0, p2, q2;
                        pq(base + l + k * m, p0, q0);
                        pq(base + l + (k + 2) * m, p2, q2);
                        const cld ps = p0 + sign * p2, qs = q0 + sign * q2;
                        v[0][l] = double(ps.real());
                        v[1][l] = double(ps.imag());
                        v[2][l] = double(qs.real());
                        v[3][l] = double(qs.imag());
                    }
                    for (const auto& lanes : v) {
                        std::copy(lanes, lanes + W, f);
                        f += W;
                    }
                }
            }
        }
    }
#else
    // Per round of productPass, for the butterflies p … p + W − 1 and then m − p − (W − 1) … m − p: the real
    // and imaginary parts of g at their bins b, b + m, b + 2m and b + 3m (W lanes each); then butterfly 0's.
    const std::size_t m = n / 4;
    double* f = filter.data();
    for (std::size_t p = 1; p + W <= m / 2 + 1; p += W) {
        for (const std::size_t base : {p, m - p - (W - 1)}) {
            for (std::size_t k = 0; k < 4; ++k) {
                for (const double* g : {gr, gi}) {
                    std::copy(g + k * m + base, g + k * m + base + W, f);
                    f += W;
                }
            }
        }
    }
#endif
    for (std::size_t k = 0; k < 4; ++k) {
        *f++ = gr[k * m];
        *f++ = gi[k * m];
    }
    return filter;
}

void DoubleFft::backwardOfRealProduct(const double* zr, const double* zi, const double* filter, double* outRe,
                                      double* outIm, double* work) const noexcept
{
    const std::size_t n = n_, h = n / 2;
    if (productPass_ == nullptr) {
        const double* gr = filter;
        const double* gi = filter + n;
        // Sizes too small for the vector pass: the split into the lower half of the output (as realForward),
        // the product from the top down (each upper bin reads a lower one not yet overwritten), then the
        // transform.
        outRe[0] = zr[0] + zi[0];
        outIm[0] = 0.0;
        outRe[h] = zr[0] - zi[0];
        outIm[h] = 0.0;
        for (std::size_t k = 1; k <= h / 2; ++k) {
            const std::size_t j = h - k;
            splitPairHalved<double>(zr[k], zi[k], zr[j], zi[j], packedCos_[k], packedSin_[k], outRe[k], outIm[k],
                                    outRe[j], outIm[j]);
        }
        for (std::size_t k = n - 1; k > h; --k) {
            const double ar = outRe[n - k], ai = outIm[n - k];
            outRe[k] = ar * gr[k] + ai * gi[k];
            outIm[k] = ar * gi[k] - ai * gr[k];
        }
        for (std::size_t k = 0; k <= h; ++k) {
            const double ar = outRe[k], ai = outIm[k];
            outRe[k] = ar * gr[k] - ai * gi[k];
            outIm[k] = ar * gi[k] + ai * gr[k];
        }
        backward(outRe, outIm, work);
        return;
    }
    // Backward as forward on swapped parts: the passes end in (outIm, outRe); the first one writes where
    // run would have it write.
    double* yr = passes_.size() % 2 == 1 ? outIm : work;
    double* yi = passes_.size() % 2 == 1 ? outRe : work + n;
    productPass_(n, zr, zi, packedCos_.data(), packedSin_.data(), filter, yr, yi, roundTwiddles_.data());
    run(yr, yi, outIm, outRe, work, work + n, nullptr, nullptr, 1);
}

}  // namespace dsp
