#include "dsp/DoubleFft.h"

#include "DoubleLanes.h"

#include <immintrin.h>

#include <bit>
#include <cmath>
#include <cstring>
#include <numbers>
#include <stdexcept>
#include <utility>

namespace dsp {

namespace {

constexpr std::size_t W = kLanes;
using vd = Lanes;
using vmask = LaneMask;

// a·b − c: fused in the AVX2 build (a·b + c is `multiplyAdd`).
inline vd msub(vd a, vd b, vd c) noexcept
{
#if defined(__FMA__)
    return vd(_mm256_fmsub_pd(__m256d(a), __m256d(b), __m256d(c)));
#else
    return a * b - c;
#endif
}

// (r + i·m)·(wr + i·wi), into r, m.
template <class V>
inline void twiddle(V& r, V& m, V wr, V wi) noexcept
{
    const V t = r * wi;
    r = msub(r, wr, m * wi);
    m = multiplyAdd(m, wr, t);
}
template <>
inline void twiddle<double>(double& r, double& m, double wr, double wi) noexcept
{
    const double t = r * wi;
    r = r * wr - m * wi;
    m = m * wr + t;
}

// One radix-4 butterfly on a, b, c, d (real and imaginary parts), leaving the four
// outputs before their twiddles in a, b, c, d: a + b + c + d, (a − c) ∓ j(b − d),
// (a + c) − (b + d), (a − c) ± j(b − d) (upper signs forward).
template <bool Backward, class V>
inline void butterfly4(V& ar, V& ai, V& br, V& bi, V& cr, V& ci, V& dr, V& di) noexcept
{
    const V apcR = ar + cr, apcI = ai + ci, amcR = ar - cr, amcI = ai - ci;
    const V bpdR = br + dr, bpdI = bi + di, bmdR = br - dr, bmdI = bi - di;
    ar = apcR + bpdR;
    ai = apcI + bpdI;
    cr = apcR - bpdR;
    ci = apcI - bpdI;
    if constexpr (!Backward) {
        br = amcR + bmdI;
        bi = amcI - bmdR;
        dr = amcR - bmdI;
        di = amcI + bmdR;
    } else {
        br = amcR - bmdI;
        bi = amcI + bmdR;
        dr = amcR + bmdI;
        di = amcI - bmdR;
    }
}

// Stores the outputs a, b, c, d of W neighbouring butterflies interleaved:
// a0 b0 c0 d0 a1 b1 c1 d1 …
inline void storeInterleaved(double* y, vd a, vd b, vd c, vd d) noexcept
{
#if defined(__AVX__)
    const vd t0 = __builtin_shuffle(a, b, vmask{0, 4, 2, 6});
    const vd t1 = __builtin_shuffle(a, b, vmask{1, 5, 3, 7});
    const vd t2 = __builtin_shuffle(c, d, vmask{0, 4, 2, 6});
    const vd t3 = __builtin_shuffle(c, d, vmask{1, 5, 3, 7});
    storeLanes(y, __builtin_shuffle(t0, t2, vmask{0, 1, 4, 5}));
    storeLanes(y + 4, __builtin_shuffle(t1, t3, vmask{0, 1, 4, 5}));
    storeLanes(y + 8, __builtin_shuffle(t0, t2, vmask{2, 3, 6, 7}));
    storeLanes(y + 12, __builtin_shuffle(t1, t3, vmask{2, 3, 6, 7}));
#else
    storeLanes(y, __builtin_shuffle(a, b, vmask{0, 2}));
    storeLanes(y + 2, __builtin_shuffle(c, d, vmask{0, 2}));
    storeLanes(y + 4, __builtin_shuffle(a, b, vmask{1, 3}));
    storeLanes(y + 6, __builtin_shuffle(c, d, vmask{1, 3}));
#endif
}

// A radix-4 Stockham pass over sub-transforms of length n at stride s:
// y[q + s(4p + j)] = w^(jp) · (butterfly j of x[q + s(p + k·n/4)], k = 0 … 3).
template <bool Backward>
void radix4(std::size_t n, std::size_t s, const double* xr, const double* xi, double* yr, double* yi,
            const double* tw) noexcept
{
    const std::size_t m = n / 4;
    const double* w1r = tw;
    const double* w1i = tw + m;
    const double* w2r = tw + 2 * m;
    const double* w2i = tw + 3 * m;
    const double* w3r = tw + 4 * m;
    const double* w3i = tw + 5 * m;
    const double sign = Backward ? -1.0 : 1.0;
    if (s % 4 == 0) {
        for (std::size_t p = 0; p < m; ++p) {
            const vd v1r = splatLanes(w1r[p]), v1i = splatLanes(sign * w1i[p]);
            const vd v2r = splatLanes(w2r[p]), v2i = splatLanes(sign * w2i[p]);
            const vd v3r = splatLanes(w3r[p]), v3i = splatLanes(sign * w3i[p]);
            const std::size_t in = s * p, out = 4 * s * p, ms = m * s;
            for (std::size_t q = 0; q < s; q += W) {
                vd ar = loadLanes(xr + in + q), ai = loadLanes(xi + in + q);
                vd br = loadLanes(xr + in + ms + q), bi = loadLanes(xi + in + ms + q);
                vd cr = loadLanes(xr + in + 2 * ms + q), ci = loadLanes(xi + in + 2 * ms + q);
                vd dr = loadLanes(xr + in + 3 * ms + q), di = loadLanes(xi + in + 3 * ms + q);
                butterfly4<Backward>(ar, ai, br, bi, cr, ci, dr, di);
                if (p != 0) {
                    twiddle(br, bi, v1r, v1i);
                    twiddle(cr, ci, v2r, v2i);
                    twiddle(dr, di, v3r, v3i);
                }
                storeLanes(yr + out + q, ar);
                storeLanes(yi + out + q, ai);
                storeLanes(yr + out + s + q, br);
                storeLanes(yi + out + s + q, bi);
                storeLanes(yr + out + 2 * s + q, cr);
                storeLanes(yi + out + 2 * s + q, ci);
                storeLanes(yr + out + 3 * s + q, dr);
                storeLanes(yi + out + 3 * s + q, di);
            }
        }
        return;
    }
    if (s == 1 && m % 4 == 0) {
        const vd vs = splatLanes(sign);
        for (std::size_t p = 0; p < m; p += W) {
            vd ar = loadLanes(xr + p), ai = loadLanes(xi + p);
            vd br = loadLanes(xr + m + p), bi = loadLanes(xi + m + p);
            vd cr = loadLanes(xr + 2 * m + p), ci = loadLanes(xi + 2 * m + p);
            vd dr = loadLanes(xr + 3 * m + p), di = loadLanes(xi + 3 * m + p);
            butterfly4<Backward>(ar, ai, br, bi, cr, ci, dr, di);
            twiddle(br, bi, loadLanes(w1r + p), vs * loadLanes(w1i + p));
            twiddle(cr, ci, loadLanes(w2r + p), vs * loadLanes(w2i + p));
            twiddle(dr, di, loadLanes(w3r + p), vs * loadLanes(w3i + p));
            storeInterleaved(yr + 4 * p, ar, br, cr, dr);
            storeInterleaved(yi + 4 * p, ai, bi, ci, di);
        }
        return;
    }
    // Small sizes: one value at a time.
    for (std::size_t p = 0; p < m; ++p) {
        for (std::size_t q = 0; q < s; ++q) {
            double ar = xr[q + s * p], ai = xi[q + s * p];
            double br = xr[q + s * (p + m)], bi = xi[q + s * (p + m)];
            double cr = xr[q + s * (p + 2 * m)], ci = xi[q + s * (p + 2 * m)];
            double dr = xr[q + s * (p + 3 * m)], di = xi[q + s * (p + 3 * m)];
            butterfly4<Backward>(ar, ai, br, bi, cr, ci, dr, di);
            if (p != 0) {
                twiddle(br, bi, w1r[p], sign * w1i[p]);
                twiddle(cr, ci, w2r[p], sign * w2i[p]);
                twiddle(dr, di, w3r[p], sign * w3i[p]);
            }
            const std::size_t out = q + s * 4 * p;
            yr[out] = ar;
            yi[out] = ai;
            yr[out + s] = br;
            yi[out + s] = bi;
            yr[out + 2 * s] = cr;
            yi[out + 2 * s] = ci;
            yr[out + 3 * s] = dr;
            yi[out + 3 * s] = di;
        }
    }
}

// The last pass when log2 N is odd: sub-transforms of length 2 at stride s = N/2.
void radix2(std::size_t s, const double* xr, const double* xi, double* yr, double* yi) noexcept
{
    std::size_t q = 0;
    if (s % 4 == 0) {
        for (; q < s; q += W) {
            const vd ar = loadLanes(xr + q), ai = loadLanes(xi + q), br = loadLanes(xr + s + q), bi = loadLanes(xi + s + q);
            storeLanes(yr + q, ar + br);
            storeLanes(yi + q, ai + bi);
            storeLanes(yr + s + q, ar - br);
            storeLanes(yi + s + q, ai - bi);
        }
        return;
    }
    for (; q < s; ++q) {
        const double ar = xr[q], ai = xi[q], br = xr[s + q], bi = xi[s + q];
        yr[q] = ar + br;
        yi[q] = ai + bi;
        yr[s + q] = ar - br;
        yi[s + q] = ai - bi;
    }
}

}  // namespace

DoubleFft::DoubleFft(std::size_t size) : n_(size)
{
    if (size < 4 || size > (std::size_t(1) << 24) || (size & (size - 1)) != 0)
        throw std::invalid_argument("double FFT size must be a power of two from 4 to 2^24");
    std::size_t total = 0;
    for (std::size_t n = size, s = 1; n >= 4; n /= 4, s *= 4) {
        passes_.push_back({n, s, total});
        total += 6 * ((n / 4 + 3) / 4 * 4);
    }
    radix2Last_ = (std::countr_zero(size) % 2) != 0;
    twiddles_ = AlignedBuffer<double>(total);
    for (Pass& pass : passes_) {
        const std::size_t m = pass.n / 4;
        double* tw = twiddles_.data() + pass.twiddles;
        // The arrays of one pass are packed at m apart; the next pass starts on a multiple of 4.
        for (std::size_t p = 0; p < m; ++p) {
            for (std::size_t j = 1; j <= 3; ++j) {
                const long double angle = -2.0L * std::numbers::pi_v<long double> * (long double)(j * p % pass.n) /
                                          (long double)pass.n;
                tw[(2 * j - 2) * m + p] = double(std::cos(angle));
                tw[(2 * j - 1) * m + p] = double(std::sin(angle));
            }
        }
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
// (when it is even).
template <bool Backward>
void DoubleFft::run(const double* inRe, const double* inIm, double* outRe, double* outIm, double* scratchRe,
                    double* scratchIm) const noexcept
{
    const std::size_t count = passes_.size() + (radix2Last_ ? 1 : 0);
    bool toOutput = count % 2 == 1;
    const double* xr = inRe;
    const double* xi = inIm;
    for (const Pass& pass : passes_) {
        double* yr = toOutput ? outRe : scratchRe;
        double* yi = toOutput ? outIm : scratchIm;
        radix4<Backward>(pass.n, pass.s, xr, xi, yr, yi, twiddles_.data() + pass.twiddles);
        xr = yr;
        xi = yi;
        toOutput = !toOutput;
    }
    if (radix2Last_)
        radix2(n_ / 2, xr, xi, outRe, outIm);
}

template <bool Backward>
void DoubleFft::transform(const double* inRe, const double* inIm, double* outRe, double* outIm,
                          double* work) const noexcept
{
    const bool odd = (passes_.size() + (radix2Last_ ? 1 : 0)) % 2 == 1;
    if (odd && inRe == outRe) {
        // In place with an odd count: through the work area, then back.
        std::memcpy(work, inRe, n_ * sizeof(double));
        std::memcpy(work + n_, inIm, n_ * sizeof(double));
        run<Backward>(work, work + n_, outRe, outIm, work, work + n_);
        return;
    }
    run<Backward>(inRe, inIm, outRe, outIm, work, work + n_);
}

void DoubleFft::forward(double* re, double* im, double* work) const noexcept
{
    transform<false>(re, im, re, im, work);
}

void DoubleFft::backward(double* re, double* im, double* work) const noexcept
{
    transform<true>(re, im, re, im, work);
}

void DoubleFft::forward(const double* inRe, const double* inIm, double* outRe, double* outIm,
                        double* work) const noexcept
{
    transform<false>(inRe, inIm, outRe, outIm, work);
}

void DoubleFft::backward(const double* inRe, const double* inIm, double* outRe, double* outIm,
                         double* work) const noexcept
{
    transform<true>(inRe, inIm, outRe, outIm, work);
}

void DoubleFft::realForward(const double* x, double* re, double* im, double* work) const noexcept
{
    const std::size_t n = n_;
    // Even samples as real parts, odd ones as imaginary parts, laid out where the passes end in re/im.
    const bool odd = (passes_.size() + (radix2Last_ ? 1 : 0)) % 2 == 1;
    double* zr = odd ? work : re;
    double* zi = odd ? work + n : im;
    for (std::size_t k = 0; k < n; ++k) {
        zr[k] = x[2 * k];
        zi[k] = x[2 * k + 1];
    }
    run<false>(zr, zi, re, im, work, work + n);
    // Z = E + i·O with E, O the spectra of the even and odd samples; X[k] = E[k] + e^(−iπk/N)·O[k],
    // and X[N − k] = conj(E[k] − e^(−iπk/N)·O[k]).
    const double z0r = re[0], z0i = im[0];
    re[0] = z0r + z0i;
    im[0] = 0.0;
    re[n] = z0r - z0i;
    im[n] = 0.0;
    // The bins k and N − k together, W at a time while the two runs stay apart, then one at a time.
    std::size_t k = 1;
    const vd half = splatLanes(0.5);
    for (; k + W <= n / 2; k += W) {
        const std::size_t j = n - k - (W - 1);
        const vd zkr = loadLanes(re + k), zki = loadLanes(im + k), zjr = reversed(loadLanes(re + j)), zji = reversed(loadLanes(im + j));
        const vd er = half * (zkr + zjr), ei = half * (zki - zji);
        const vd orr = half * (zki + zji), oi = half * (zjr - zkr);
        const vd c = loadLanes(splitCos_.data() + k), s = loadLanes(splitSin_.data() + k);
        const vd tr = c * orr + s * oi, ti = c * oi - s * orr;
        storeLanes(re + k, er + tr);
        storeLanes(im + k, ei + ti);
        storeLanes(re + j, reversed(er - tr));
        storeLanes(im + j, reversed(ti - ei));
    }
    for (; k <= n / 2; ++k) {
        const std::size_t j = n - k;
        const double zkr = re[k], zki = im[k], zjr = re[j], zji = im[j];
        const double er = 0.5 * (zkr + zjr), ei = 0.5 * (zki - zji);
        const double orr = 0.5 * (zki + zji), oi = 0.5 * (zjr - zkr);
        const double c = splitCos_[k], s = splitSin_[k];
        const double tr = c * orr + s * oi, ti = c * oi - s * orr;
        re[k] = er + tr;
        im[k] = ei + ti;
        re[j] = er - tr;
        im[j] = ti - ei;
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
        const vd xkr = loadLanes(re + k), xki = loadLanes(im + k), xjr = reversed(loadLanes(re + j)), xji = reversed(loadLanes(im + j));
        const vd er = xkr + xjr, ei = xki - xji;
        const vd dr = xkr - xjr, di = xki + xji;
        const vd c = loadLanes(splitCos_.data() + k), s = loadLanes(splitSin_.data() + k);
        const vd orr = c * dr - s * di, oi = c * di + s * dr;
        storeLanes(re + k, er - oi);
        storeLanes(im + k, ei + orr);
        storeLanes(re + j, reversed(er + oi));
        storeLanes(im + j, reversed(orr - ei));
    }
    for (; k <= n / 2; ++k) {
        const std::size_t j = n - k;
        const double xkr = re[k], xki = im[k], xjr = re[j], xji = im[j];
        const double er = xkr + xjr, ei = xki - xji;
        const double dr = xkr - xjr, di = xki + xji;
        const double c = splitCos_[k], s = splitSin_[k];
        const double orr = c * dr - s * di, oi = c * di + s * dr;
        re[k] = er - oi;
        im[k] = ei + orr;
        re[j] = er + oi;
        im[j] = orr - ei;
    }
    // The passes end in the work area when their count is odd, in re/im when it is even.
    const bool odd = (passes_.size() + (radix2Last_ ? 1 : 0)) % 2 == 1;
    double* zr = odd ? work : re;
    double* zi = odd ? work + n : im;
    run<true>(re, im, zr, zi, odd ? re : work, odd ? im : work + n);
    for (std::size_t k = 0; k < n; ++k) {
        x[2 * k] = zr[k];
        x[2 * k + 1] = zi[k];
    }
}

}  // namespace dsp
