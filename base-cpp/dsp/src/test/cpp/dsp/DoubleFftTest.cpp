// The double-precision FFT against the definition (computed in long double), at
// every pass layout: the scalar passes of the smallest sizes, even and odd
// log2 N (radix-4 passes alone, or a radix-8 or radix-2 pass last), the passes
// compiled for fixed sizes (64 … 8192) and the general ones below and above
// them; then the real-signal split and join, the join with a filter product
// folded in (also run straight from a packed transform's samples), and the split
// with a filter product folded into a backward transform's first pass.

#include "dsp/DoubleFft.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <cstddef>
#include <cstring>
#include <numbers>
#include <random>
#include <stdexcept>
#include <vector>

namespace dsp {
namespace {

using cld = std::complex<long double>;

// Bin k of the transform of x by the definition.
cld dftBin(const std::vector<cld>& x, const std::vector<cld>& roots, std::size_t k)
{
    const std::size_t n = x.size();
    cld sum = 0.0L;
    for (std::size_t t = 0; t < n; ++t)
        sum += x[t] * roots[k * t % n];
    return sum;
}

std::vector<cld> rootsOfUnity(std::size_t n, int sign)
{
    std::vector<cld> roots(n);
    for (std::size_t j = 0; j < n; ++j) {
        const long double a = sign * 2.0L * std::numbers::pi_v<long double> * (long double)j / (long double)n;
        roots[j] = cld(std::cos(a), std::sin(a));
    }
    return roots;
}

// Random values in [−1, 1].
std::vector<double> noise(std::size_t n, unsigned seed)
{
    std::mt19937_64 rng(seed);
    std::uniform_real_distribution<double> u(-1.0, 1.0);
    std::vector<double> v(n);
    for (double& x : v)
        x = u(rng);
    return v;
}

// Round-off of a transform of n values of size ≤ 1 grows like √n·log n; 180 dB
// filtering needs far less than this bound.
double tolerance(std::size_t n) { return 4e-16 * std::sqrt(double(n)) * std::log2(double(n)) * std::sqrt(double(n)); }

TEST(DoubleFftTest, ComplexTransformsMatchTheDefinitionAtEveryPassLayout)
{
    for (std::size_t n : {4, 8, 16, 32, 64, 128, 256, 512, 1024, 2048, 4096, 8192, 16384, 32768}) {
        SCOPED_TRACE(n);
        const DoubleFft fft(n);
        const std::vector<double> r = noise(n, unsigned(n)), i = noise(n, unsigned(n) + 1);
        std::vector<cld> x(n);
        for (std::size_t k = 0; k < n; ++k)
            x[k] = cld(r[k], i[k]);
        for (int sign : {-1, 1}) {
            AlignedBuffer<double> re(n), im(n), work(2 * n);
            std::copy(r.begin(), r.end(), re.begin());
            std::copy(i.begin(), i.end(), im.begin());
            if (sign < 0)
                fft.forward(re.data(), im.data(), work.data());
            else
                fft.backward(re.data(), im.data(), work.data());
            // Every bin up to 8192 points; above, the first and last bins and a spread of others.
            const std::vector<cld> roots = rootsOfUnity(n, sign);
            const std::size_t step = n <= 8192 ? 1 : 97;
            double worst = 0.0;
            for (std::size_t k = 0; k < n; k = (k < 4 || k + 4 >= n) ? k + 1 : std::min(k + step, n - 4))
                worst = std::max(worst, double(std::abs(dftBin(x, roots, k) - cld(re[k], im[k]))));
            EXPECT_LE(worst, tolerance(n)) << "sign " << sign;

            // Out of place: the same bits, the input kept.
            AlignedBuffer<double> inRe(n), inIm(n), outRe(n), outIm(n);
            std::copy(r.begin(), r.end(), inRe.begin());
            std::copy(i.begin(), i.end(), inIm.begin());
            if (sign < 0)
                fft.forward(inRe.data(), inIm.data(), outRe.data(), outIm.data(), work.data());
            else
                fft.backward(inRe.data(), inIm.data(), outRe.data(), outIm.data(), work.data());
            EXPECT_TRUE(std::equal(re.begin(), re.end(), outRe.begin()));
            EXPECT_TRUE(std::equal(im.begin(), im.end(), outIm.begin()));
            EXPECT_TRUE(std::equal(r.begin(), r.end(), inRe.begin()));
            EXPECT_TRUE(std::equal(i.begin(), i.end(), inIm.begin()));
        }
    }
    EXPECT_THROW(DoubleFft(2), std::invalid_argument);
    EXPECT_THROW(DoubleFft(48), std::invalid_argument);
}

TEST(DoubleFftTest, RealSplitAndJoinMatchTheDefinition)
{
    // One to seven passes, the passes compiled for fixed sizes and the general ones, every kind
    // of last pass.
    for (std::size_t n : {4, 8, 16, 32, 64, 256, 512, 1024, 8192}) {
        SCOPED_TRACE(n);
        const DoubleFft fft(n);
        const std::vector<double> x = noise(2 * n, unsigned(n) + 7);
        const std::vector<cld> xc(x.begin(), x.end());
        const std::vector<cld> roots = rootsOfUnity(2 * n, -1);
        AlignedBuffer<double> re(n + 1), im(n + 1), work(2 * n), back(2 * n);
        fft.realForward(x.data(), re.data(), im.data(), work.data());
        // Every bin up to 1024; above, the first and last bins and a spread of others.
        const std::size_t step = n <= 1024 ? 1 : 97;
        double worst = 0.0;
        for (std::size_t k = 0; k <= n; k = (k < 4 || k + 4 >= n) ? k + 1 : std::min(k + step, n - 4))
            worst = std::max(worst, double(std::abs(dftBin(xc, roots, k) - cld(re[k], im[k]))));
        EXPECT_LE(worst, tolerance(2 * n));

        fft.realBackward(re.data(), im.data(), back.data(), work.data());
        worst = 0.0;
        for (std::size_t k = 0; k < 2 * n; ++k)
            worst = std::max(worst, std::abs(back[k] / double(2 * n) - x[k]));
        EXPECT_LE(worst, tolerance(2 * n) / double(n));
    }
}

TEST(DoubleFftTest, PairProductFoldedIntoTheJoinMatchesTheDefinition)
{
    // The vector loops, their scalar tails and the middle bin N/2, on every kind of pass layout.
    for (std::size_t n : {4, 8, 16, 32, 64, 128, 512, 2048, 8192}) {
        SCOPED_TRACE(n);
        const std::size_t n2 = 2 * n;
        const DoubleFft fft(n);
        const std::vector<cld> backRoots = rootsOfUnity(n2, 1);
        const std::size_t step = n <= 512 ? 1 : 37;
        auto next = [&](std::size_t k, std::size_t end) { return (k < 4 || k + 4 >= end) ? k + 1 : std::min(k + step, end - 4); };

        // The real signal whose bins 0 … N are Z[k]·a[k] + conj(Z[2N − k])·b[k].
        const std::vector<double> zr = noise(n2, unsigned(n) + 14), zi = noise(n2, unsigned(n) + 15),
                                  ar = noise(n + 1, unsigned(n) + 16), ai = noise(n + 1, unsigned(n) + 17),
                                  br = noise(n + 1, unsigned(n) + 18), bi = noise(n + 1, unsigned(n) + 19);
        std::vector<cld> y(n2);
        for (std::size_t k = 0; k <= n; ++k) {
            const cld z(zr[k], zi[k]), c = std::conj(cld(zr[(n2 - k) % n2], zi[(n2 - k) % n2]));
            y[k] = z * cld(ar[k], ai[k]) + c * cld(br[k], bi[k]);
        }
        y[0] = y[0].real();
        y[n] = y[n].real();
        for (std::size_t k = n + 1; k < n2; ++k)
            y[k] = std::conj(y[n2 - k]);
        AlignedBuffer<double> zrs(n2), zis(n2), out(n2), work(n2);
        std::copy(zr.begin(), zr.end(), zrs.begin());
        std::copy(zi.begin(), zi.end(), zis.begin());
        const AlignedBuffer<double> filter = fft.pairFilter(ar.data(), ai.data(), br.data(), bi.data());
        std::fill(work.begin(), work.end(), 7.0); // nothing of the work area may leak through
        fft.realBackwardOfPairProduct(zrs.data(), zis.data(), filter.data(), out.data(), work.data());
        double worst = 0.0;
        for (std::size_t t = 0; t < n2; t = next(t, n2))
            worst = std::max(worst, double(std::abs(dftBin(y, backRoots, t) - cld(out[t], 0.0L))));
        EXPECT_LE(worst, 2.0 * tolerance(n2));
        EXPECT_TRUE(std::equal(zr.begin(), zr.end(), zrs.begin())); // the input spectrum kept
        EXPECT_TRUE(std::equal(zi.begin(), zi.end(), zis.begin()));
    }
}

TEST(DoubleFftTest, PairProductOfPackedSamplesGivesTheBitsOfItsTwoSteps)
{
    // The forward transform's last pass and the pair product's first pass as one, against the two calls it
    // stands for: the sizes where it runs (the packed transform ending in radix 8, at fixed sizes and, in the
    // SSE4.1 build, the general one) and where it falls back on them.
    for (std::size_t n : {4, 16, 64, 256, 512, 1024, 2048, 4096, 16384}) {
        SCOPED_TRACE(n);
        const DoubleFft half(n), full(2 * n);
        const std::vector<double> x = noise(4 * n, unsigned(n) + 31), ar = noise(n + 1, unsigned(n) + 32),
                                  ai = noise(n + 1, unsigned(n) + 33), br = noise(n + 1, unsigned(n) + 34),
                                  bi = noise(n + 1, unsigned(n) + 35);
        const AlignedBuffer<double> filter = half.pairFilter(ar.data(), ai.data(), br.data(), bi.data());
        AlignedBuffer<double> samples(4 * n), zr(2 * n + 1), zi(2 * n + 1), apart(2 * n), together(2 * n),
            work(8 * n + 8);
        std::copy(x.begin(), x.end(), samples.begin());
        full.packedForward(samples.data(), zr.data(), zi.data(), work.data());
        half.realBackwardOfPairProduct(zr.data(), zi.data(), filter.data(), apart.data(), work.data());
        std::fill(work.begin(), work.end(), 7.0); // nothing of the work area may leak through
        half.realBackwardOfPairProductOfPacked(full, samples.data(), filter.data(), together.data(), work.data());
        EXPECT_TRUE(std::equal(apart.begin(), apart.end(), together.begin(),
                               [](double a, double b) { return std::memcmp(&a, &b, sizeof a) == 0; }));
        EXPECT_TRUE(std::equal(x.begin(), x.end(), samples.begin())); // the samples kept
    }
}

TEST(DoubleFftTest, RealProductFoldedIntoTheBackwardFirstPassMatchesTheDefinition)
{
    // y = backward(X·g) for X the spectrum of n real samples, through the packed half-size transform: the
    // scalar fallback of the smallest sizes, the general first pass and the ones compiled for fixed sizes.
    for (std::size_t n : {8, 16, 32, 64, 128, 512, 1024, 2048, 8192}) {
        SCOPED_TRACE(n);
        const DoubleFft full(n), half(n / 2);
        const std::vector<double> x = noise(n, unsigned(n) + 21), gr = noise(n, unsigned(n) + 22),
                                  gi = noise(n, unsigned(n) + 23);
        const std::vector<cld> xc(x.begin(), x.end());
        const std::vector<cld> forwardRoots = rootsOfUnity(n, -1), backRoots = rootsOfUnity(n, 1);
        std::vector<cld> y(n);
        for (std::size_t k = 0; k < n; ++k)
            y[k] = dftBin(xc, forwardRoots, k) * cld(gr[k], gi[k]);

        AlignedBuffer<double> zr(n / 2 + 1), zi(n / 2 + 1), outRe(n), outIm(n), work(2 * n);
        const AlignedBuffer<double> filter = full.realProductFilter(gr.data(), gi.data());
        std::fill(work.begin(), work.end(), 7.0); // nothing of the work area may leak through
        half.packedForward(x.data(), zr.data(), zi.data(), work.data());
        const std::vector<double> zrKept(zr.begin(), zr.end()), ziKept(zi.begin(), zi.end());
        std::fill(work.begin(), work.end(), 7.0);
        full.backwardOfRealProduct(zr.data(), zi.data(), filter.data(), outRe.data(), outIm.data(), work.data());
        const std::size_t step = n <= 512 ? 1 : 37;
        double worst = 0.0;
        for (std::size_t t = 0; t < n; t = (t < 4 || t + 4 >= n) ? t + 1 : std::min(t + step, n - 4))
            worst = std::max(worst, double(std::abs(dftBin(y, backRoots, t) - cld(outRe[t], outIm[t]))));
        EXPECT_LE(worst, 2.0 * tolerance(n));
        EXPECT_TRUE(std::equal(zrKept.begin(), zrKept.end(), zr.begin())); // the packed spectrum kept
        EXPECT_TRUE(std::equal(ziKept.begin(), ziKept.end(), zi.begin()));
    }
}

}  // namespace
}  // namespace dsp
