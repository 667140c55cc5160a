/*
 * Checks a single-precision FFT against slow double-precision transforms and convolutions computed
 * from their definitions. Random buffers go through fftTransform, timeToComplex or orderedToBins
 * expands the results to complex vectors, and relativeError measures their distance from the
 * reference. Where two ways of calling must agree exactly, such as in place and out of place,
 * sameBits compares raw bits instead. Further tests pin the accepted sizes, the factor table, the
 * unordered layout, allocation counts and sharing one setup between threads. The transforms are
 * unscaled, so forward followed by backward returns N times the input.
 */
#include "dsp/Fft.h"

#include "dsp/AlignedMemory.h"

#include "AllocationCounter.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <complex>
#include <cstdlib>
#include <cstring>
#include <new>
#include <numbers>
#include <random>
#include <thread>
#include <vector>

namespace dsp {
namespace {

using cd = std::complex<double>;

// Ties a setup's lifetime to a unique_ptr, which skips the deleter when it holds null, as it does
// after a rejected size.
struct SetupDeleter {
    void operator()(FftSetup* s) const { destroyFftSetup(s); }
};
using SetupPtr = std::unique_ptr<FftSetup, SetupDeleter>;

// Reference transforms in double precision, straight from the definition, at
// every `stride`-th output (the others stay 0). Plain doubles in the inner loop
// keep it quick in unoptimised builds.
std::vector<cd> referenceDft(const std::vector<cd>& x, int sign, size_t stride = 1)
{
    const size_t n = x.size();
    std::vector<double> wr(n), wi(n), xr(n), xi(n);
    for (size_t k = 0; k < n; ++k) {
        // A sign of -1 gives the forward transform and +1 the backward one. Neither divides by N.
        const double a = sign * 2.0 * std::numbers::pi * static_cast<double>(k) / static_cast<double>(n);
        wr[k] = std::cos(a);
        wi[k] = std::sin(a);
        xr[k] = x[k].real();
        xi[k] = x[k].imag();
    }
    std::vector<cd> out(n);
    const double* pwr = wr.data();
    const double* pwi = wi.data();
    const double* pxr = xr.data();
    const double* pxi = xi.data();
    for (size_t k = 0; k < n; k += stride) {
        double sr = 0, si = 0;
        // idx tracks j·k mod n without a multiplication or a modulo. As k < n, one subtraction is
        // enough to bring it back in range: for n = 8 and k = 3 it runs 0, 3, 6, 1, 4, 7, 2, 5.
        size_t idx = 0;
        for (size_t j = 0; j < n; ++j) {
            sr += pxr[j] * pwr[idx] - pxi[j] * pwi[idx];
            si += pxr[j] * pwi[idx] + pxi[j] * pwr[idx];
            idx += k;
            if (idx >= n) {
                idx -= n;
            }
        }
        out[k] = cd(sr, si);
    }
    return out;
}

// Time-domain floats (N real or N interleaved complex) as complex values.
std::vector<cd> timeToComplex(FftKind kind, const float* x, int n)
{
    std::vector<cd> out(n);
    for (int i = 0; i < n; ++i) {
        // Real input supplies n floats and complex input 2n, so x must be sized to match kind.
        out[i] = (kind == FftKind::Real) ? cd(x[i], 0) : cd(x[2 * i], x[2 * i + 1]);
    }
    return out;
}

// An ordered spectrum as the full set of N bins.
std::vector<cd> orderedToBins(FftKind kind, const float* s, int n)
{
    std::vector<cd> bins(n);
    if (kind == FftKind::Complex) {
        for (int k = 0; k < n; ++k) {
            bins[k] = cd(s[2 * k], s[2 * k + 1]);
        }
        return bins;
    }
    // For real input the DC and Nyquist bins have no imaginary part, so they share the first pair:
    // s[0] is bin 0 and s[1] is bin n/2, not the imaginary part of bin 0.
    bins[0] = s[0];
    bins[n / 2] = s[1];
    for (int k = 1; k < n / 2; ++k) {
        bins[k] = cd(s[2 * k], s[2 * k + 1]);
        // The upper half follows from the symmetry of a real signal's spectrum. For n = 8, s[2]
        // and s[3] give bin 1, and its conjugate becomes bin 7.
        bins[n - k] = std::conj(bins[k]);
    }
    return bins;
}

// Circular convolution of x and h at every `stride`-th output.
std::vector<cd> referenceConvolution(const std::vector<cd>& x, const std::vector<cd>& h, size_t stride)
{
    const size_t n = x.size();
    std::vector<cd> out(n);
    for (size_t m = 0; m < n; m += stride) {
        double sr = 0, si = 0;
        for (size_t j = 0; j < n; ++j) {
            // Adding n before subtracting j keeps the unsigned index from wrapping below zero: m =
            // 0, j = 1, n = 8 reads h[7].
            const cd a = x[j], b = h[(m + n - j) % n];
            sr += a.real() * b.real() - a.imag() * b.imag();
            si += a.real() * b.imag() + a.imag() * b.real();
        }
        out[m] = cd(sr, si);
    }
    return out;
}

// sqrt(Σ|a − b|² / Σ|b|²) over every `stride`-th value.
double relativeError(const std::vector<cd>& a, const std::vector<cd>& b, size_t stride = 1)
{
    double num = 0, den = 0;
    // The stride must match the one used to build the reference, since skipped outputs there are 0
    // and would count as errors. The length comes from b, so a must be at least as long.
    for (size_t i = 0; i < b.size(); i += stride) {
        num += std::norm(a[i] - b[i]);
        den += std::norm(b[i]);
    }
    return std::sqrt(num / den);
}

// Rounding errors of a single-precision FFT grow like log N.
double tolerance(int n)
{
    // For n = 1024 the logarithm is 10 and the bound is 1.5e-6; for n = 8192 it is 1.95e-6.
    return 1.5e-7 * std::log2(static_cast<double>(n));
}

// Values come from a seeded generator, so a failing size sees the same input on the next run.
// Callers add the size to a per-buffer base, which keeps x and h different.
void fillRandom(float* p, int count, unsigned seed)
{
    std::mt19937 rng(seed);
    std::uniform_real_distribution<float> dist(-1.0f, 1.0f);
    for (int i = 0; i < count; ++i) {
        p[i] = dist(rng);
    }
}

// Stricter than comparing floats with ==, because +0 and -0 count as different here.
bool sameBits(const float* a, const float* b, int count)
{
    return std::memcmp(a, b, sizeof(float) * static_cast<size_t>(count)) == 0;
}

struct SizeCase {
    FftKind kind;
    int size;
};

// Samples powers of two plus sizes with factors 3 and 5 for both kinds. The exhaustive walk over
// sizes is left to the comparison of the real and complex paths.
std::vector<SizeCase> acceptedSizes()
{
    std::vector<SizeCase> cases;
    for (int n = 32; n <= 8192; n *= 2) {
        cases.push_back({FftKind::Real, n});
    }
    for (int n : {96, 160, 480, 1440, 7680}) {
        cases.push_back({FftKind::Real, n});
    }
    for (int n = 16; n <= 8192; n *= 2) {
        cases.push_back({FftKind::Complex, n});
    }
    // Half of the real sizes listed above, so the quarter-length factors differ from theirs by one
    // factor of 2.
    for (int n : {48, 80, 240, 720, 3840}) {
        cases.push_back({FftKind::Complex, n});
    }
    return cases;
}

TEST(FftTest, AgreesWithReferenceDftForEveryAcceptedSize)
{
    for (const SizeCase& c : acceptedSizes()) {
        const int n = c.size;
        // Counts floats, not samples, and sizes the buffers, copies and bit comparisons below. n =
        // 48 complex samples take 96 floats.
        const int floats = (c.kind == FftKind::Real) ? n : 2 * n;
        SCOPED_TRACE(testing::Message() << (c.kind == FftKind::Real ? "real " : "complex ") << n);
        SetupPtr setup(newFftSetup(n, c.kind));
        ASSERT_NE(setup, nullptr);

        AlignedBuffer<float> x(floats), h(floats), spectrum(floats), xs(floats), hs(floats), out(floats),
            scratch(floats), copy(floats);
        fillRandom(x.data(), floats, 1000u + n);
        fillRandom(h.data(), floats, 2000u + n);
        const std::vector<cd> xc = timeToComplex(c.kind, x.data(), n);
        const std::vector<cd> hc = timeToComplex(c.kind, h.data(), n);
        const std::vector<cd> xRef = referenceDft(xc, -1);

        // Forward, ordered.
        fftTransform(setup.get(), x.data(), spectrum.data(), scratch.data(), FftDirection::Forward, true);
        EXPECT_LT(relativeError(orderedToBins(c.kind, spectrum.data(), n), xRef), tolerance(n));

        // Same bits with stack scratch and in place.
        fftTransform(setup.get(), x.data(), out.data(), nullptr, FftDirection::Forward, true);
        EXPECT_TRUE(sameBits(out.data(), spectrum.data(), floats));
        // The in-place run overwrites its input, so it works on a copy; x is needed again for the
        // round trips and the convolution.
        std::memcpy(copy.data(), x.data(), sizeof(float) * floats);
        fftTransform(setup.get(), copy.data(), copy.data(), scratch.data(), FftDirection::Forward, true);
        EXPECT_TRUE(sameBits(copy.data(), spectrum.data(), floats));

        // Backward, ordered, of a random spectrum.
        fillRandom(spectrum.data(), floats, 3000u + n);
        fftTransform(setup.get(), spectrum.data(), out.data(), scratch.data(), FftDirection::Backward, true);
        // The time-domain checks sample every 7th value: enough to catch any
        // wrong butterfly, and quick in sanitizer builds.
        const size_t stride = 7;
        // For n = 16 this computes outputs 0, 7 and 14, and relativeError then looks at those same
        // three.
        const std::vector<cd> backRef = referenceDft(orderedToBins(c.kind, spectrum.data(), n), +1, stride);
        EXPECT_LT(relativeError(timeToComplex(c.kind, out.data(), n), backRef, stride), tolerance(n));
        std::memcpy(copy.data(), spectrum.data(), sizeof(float) * floats);
        fftTransform(setup.get(), copy.data(), copy.data(), nullptr, FftDirection::Backward, true);
        EXPECT_TRUE(sameBits(copy.data(), out.data(), floats));

        // Round trips in both layouts give N times the input.
        std::vector<cd> scaled(xc);
        for (cd& v : scaled) {
            v *= n;
        }
        for (bool ordered : {true, false}) {
            // Both calls must get the same ordered flag, since the backward transform has to read
            // the layout that the forward one wrote.
            fftTransform(setup.get(), x.data(), spectrum.data(), scratch.data(), FftDirection::Forward, ordered);
            fftTransform(setup.get(), spectrum.data(), out.data(), scratch.data(), FftDirection::Backward, ordered);
            EXPECT_LT(relativeError(timeToComplex(c.kind, out.data(), n), scaled), tolerance(n)) << ordered;
        }

        // Unordered: forward, spectral product scaled by 1/N, backward is the
        // circular convolution.
        fftTransform(setup.get(), x.data(), xs.data(), scratch.data(), FftDirection::Forward, false);
        fftTransform(setup.get(), h.data(), hs.data(), nullptr, FftDirection::Forward, false);

        // Reordering the unordered spectrum gives exactly the ordered one.
        fftReorder(setup.get(), xs.data(), spectrum.data(), FftDirection::Forward);
        fftTransform(setup.get(), x.data(), out.data(), scratch.data(), FftDirection::Forward, true);
        EXPECT_TRUE(sameBits(spectrum.data(), out.data(), floats));
        // Writes the product over xs. The factor 1/N cancels the N that the unscaled backward
        // transform brings in, so the result compares directly with the reference convolution.
        fftMultiplySpectra(setup.get(), xs.data(), hs.data(), xs.data(), 1.0f / n);
        fftTransform(setup.get(), xs.data(), out.data(), scratch.data(), FftDirection::Backward, false);
        const std::vector<cd> convolution = referenceConvolution(xc, hc, stride);
        EXPECT_LT(relativeError(timeToComplex(c.kind, out.data(), n), convolution, stride), tolerance(n));

        // The unordered backward transform in place and with stack scratch.
        std::memcpy(copy.data(), xs.data(), sizeof(float) * floats);
        fftTransform(setup.get(), copy.data(), copy.data(), nullptr, FftDirection::Backward, false);
        EXPECT_TRUE(sameBits(copy.data(), out.data(), floats));

        // Reordering round-trips exactly.
        fftReorder(setup.get(), hs.data(), spectrum.data(), FftDirection::Forward);
        fftReorder(setup.get(), spectrum.data(), copy.data(), FftDirection::Backward);
        EXPECT_TRUE(sameBits(copy.data(), hs.data(), floats));
    }
}

// Divides out 2, 3 and 5 and accepts n if nothing is left. n = 96 gives 24, which reduces to 1; n
// = 224 gives 56, which stops at 7. n must be at least 4, because m = 0 would never leave the
// inner loop.
bool quarterFactorsInto235(int n)
{
    int m = n / 4;
    for (int p : {2, 3, 5}) {
        while (m % p == 0) {
            m /= p;
        }
    }
    return m == 1;
}

// Forward into work, then backward in place, in both layouts: N times x.
void expectInPlaceRoundTrips(const FftSetup* setup, FftKind kind, const float* x, float* work, int n)
{
    // Taken from x before any transform. work needs n floats for real and 2n for complex, and must
    // not overlap x, which is read again for the second layout.
    std::vector<cd> scaled = timeToComplex(kind, x, n);
    for (cd& v : scaled) {
        v *= n;
    }
    for (bool ordered : {true, false}) {
        fftTransform(setup, x, work, nullptr, FftDirection::Forward, ordered);
        fftTransform(setup, work, work, nullptr, FftDirection::Backward, ordered);
        EXPECT_LT(relativeError(timeToComplex(kind, work, n), scaled), tolerance(n)) << "ordered " << ordered;
    }
}

TEST(FftTest, RealAndComplexPathsAgreeForEverySizeUpTo8192)
{
    // The real and the complex transform share no pass code and factor in a
    // different order, so agreement over every size the FFT accepts covers all
    // radix sequences; the round trips cover the backward passes.
    int realSizes = 0;
    // Steps by 16, the granularity of complex sizes. Real sizes need multiples of 32, so about
    // half the steps can test the complex path alone.
    for (int n = 16; n <= 8192; n += 16) {
        if (!quarterFactorsInto235(n)) {
            continue;
        }
        SCOPED_TRACE(n);
        SetupPtr complexSetup(newFftSetup(n, FftKind::Complex));
        ASSERT_NE(complexSetup, nullptr);
        AlignedBuffer<float> x(n), xc(2 * n), cs(2 * n), cback(2 * n);
        fillRandom(x.data(), n, 4000u + n);
        // Writes the real slots only, so the comparison relies on a new AlignedBuffer holding
        // zeros in the imaginary ones.
        for (int i = 0; i < n; ++i) {
            xc[2 * i] = x[i];
        }
        fftTransform(complexSetup.get(), xc.data(), cs.data(), nullptr, FftDirection::Forward, true);
        expectInPlaceRoundTrips(complexSetup.get(), FftKind::Complex, xc.data(), cback.data(), n);
        // Sizes such as 48 and 80 are valid for complex but must be refused for real.
        if (n % 32 != 0) {
            ASSERT_EQ(newFftSetup(n, FftKind::Real), nullptr);
            continue;
        }
        ++realSizes;
        SetupPtr realSetup(newFftSetup(n, FftKind::Real));
        ASSERT_NE(realSetup, nullptr);
        AlignedBuffer<float> rs(n), rback(n);
        fftTransform(realSetup.get(), x.data(), rs.data(), nullptr, FftDirection::Forward, true);
        // With zero imaginary input the complex spectrum has conjugate symmetry, so it can serve
        // as the reference for the bins that orderedToBins rebuilds from the packed real spectrum.
        std::vector<cd> complexBins = orderedToBins(FftKind::Complex, cs.data(), n);
        EXPECT_LT(relativeError(orderedToBins(FftKind::Real, rs.data(), n), complexBins), tolerance(n));
        expectInPlaceRoundTrips(realSetup.get(), FftKind::Real, x.data(), rback.data(), n);
    }
    // Writing n = 32m, these are the m up to 256 with no prime factor above 5: 34 of them up to
    // 100 and 18 beyond. The count catches a filter that silently skips sizes.
    EXPECT_EQ(realSizes, 52);
}

TEST(FftTest, RejectsSizesWithoutAllocating)
{
    // factorCount is compared for accepted sizes only; rejected rows carry 0 as a filler.
    struct Case {
        FftKind kind;
        int size;
        bool accepted;
        int factorCount;
    };
    // The count is the number of radix passes over a quarter of the size: real 4096 gives 1024 =
    // 4^5, so 5, and complex 48 gives 12 = 4·3, so 2. Among the rejected, real 48 is not a
    // multiple of 32, while real 224 is but leaves a factor 7.
    const Case cases[] = {
        {FftKind::Real, 32, true, 2},       {FftKind::Real, 64, true, 2},      {FftKind::Real, 96, true, 3},
        {FftKind::Real, 4096, true, 5},     {FftKind::Complex, 16, true, 1},   {FftKind::Complex, 48, true, 2},
        {FftKind::Complex, 80, true, 2},    {FftKind::Real, 16, false, 0},     {FftKind::Real, 48, false, 0},
        {FftKind::Real, 224, false, 0},     {FftKind::Real, 0, false, 0},      {FftKind::Real, -32, false, 0},
        {FftKind::Complex, 8, false, 0},    {FftKind::Complex, 24, false, 0},  {FftKind::Complex, 112, false, 0},
        {FftKind::Complex, 0, false, 0},    {FftKind::Complex, -16, false, 0},
        // A quarter of 4^14 would need 14 passes.
        {FftKind::Real, 1 << 30, false, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << static_cast<int>(c.kind) << " " << c.size);
        // Read after the trace message is built, so that its own allocations stay out of the
        // comparison.
        const long before = allocationCount();
        SetupPtr setup(newFftSetup(c.size, c.kind));
        ASSERT_EQ(setup != nullptr, c.accepted);
        if (!c.accepted) {
            EXPECT_EQ(allocationCount(), before);
            continue;
        }
        EXPECT_EQ(setup->size, c.size);
        // The table starts with the quarter length and the number of factors; the radices
        // themselves begin at index 2.
        EXPECT_EQ(setup->factors[0], c.size / 4);
        EXPECT_EQ(setup->factors[1], c.factorCount);
        // Equals the float count divided by 8 for both kinds: real 96 and complex 48 both span 96
        // floats and give 12.
        EXPECT_EQ(setup->vectorCount, c.kind == FftKind::Real ? c.size / 8 : c.size / 4);
        EXPECT_EQ(reinterpret_cast<uintptr_t>(setup->data) % 64, 0u);
    }
    // The factor order the passes rely on: radix 2 goes to the front.
    SetupPtr real96(newFftSetup(96, FftKind::Real));
    // 96 / 4 = 24 = 2·4·3. The extra parentheses keep the commas inside the braces and constructor
    // from splitting the macro's arguments.
    EXPECT_EQ((std::vector<int>(real96->factors + 2, real96->factors + 5)), (std::vector<int>{2, 4, 3}));
    SetupPtr real32(newFftSetup(32, FftKind::Real));
    EXPECT_EQ((std::vector<int>(real32->factors + 2, real32->factors + 4)), (std::vector<int>{2, 4}));
}

TEST(FftTest, TransformsAllocateNothing)
{
    SetupPtr setup(newFftSetup(4096, FftKind::Real));
    AlignedBuffer<float> x(4096), y(4096);
    fillRandom(x.data(), 4096, 7);
    // Setup and buffers are created before this reading, so that just the transforms and the
    // product are counted.
    const long before = allocationCount();
    fftTransform(setup.get(), x.data(), y.data(), nullptr, FftDirection::Forward, true);
    // Feeds an ordered spectrum to an unordered backward transform. The values mean nothing here,
    // as the test looks at allocations and not at results.
    fftTransform(setup.get(), y.data(), y.data(), nullptr, FftDirection::Backward, false);
    fftMultiplySpectra(setup.get(), x.data(), y.data(), y.data(), 0.5f);
    EXPECT_EQ(allocationCount(), before);
}

TEST(FftTest, SharedSetupServesSeveralThreadsWithStackScratch)
{
    const int n = 1024;
    SetupPtr setup(newFftSetup(n, FftKind::Real));
    AlignedBuffer<float> x(n), expected(n);
    fillRandom(x.data(), n, 5);
    // Computed before the threads start, then only read by them.
    fftTransform(setup.get(), x.data(), expected.data(), nullptr, FftDirection::Forward, true);

    // One int per thread, so no two threads write the same element and no lock is needed.
    std::vector<int> mismatches(4, 0);
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        // t is captured by value because the loop changes it while threads run. The rest is
        // captured by reference and outlives the threads, which are joined before the test ends.
        threads.emplace_back([&, t] {
            AlignedBuffer<float> out(n), back(n);
            for (int round = 0; round < 50; ++round) {
                fftTransform(setup.get(), x.data(), out.data(), nullptr, FftDirection::Forward, true);
                // The result is not compared; the call mixes backward transforms into the
                // concurrent use of the setup.
                fftTransform(setup.get(), out.data(), back.data(), nullptr, FftDirection::Backward, true);
                mismatches[t] += !sameBits(out.data(), expected.data(), n);
            }
        });
    }
    // Joining first makes the threads' writes to mismatches visible to the check below.
    for (std::thread& thread : threads) {
        thread.join();
    }
    EXPECT_EQ(mismatches, std::vector<int>(4, 0));
}

TEST(FftTest, PinsSpectraOfSimpleSignals)
{
    for (int n : {32, 96, 1024}) {
        SCOPED_TRACE(n);
        SetupPtr setup(newFftSetup(n, FftKind::Real));
        AlignedBuffer<float> x(n), s(n);

        // Ones: everything in DC.
        std::fill(x.begin(), x.end(), 1.0f);
        fftTransform(setup.get(), x.data(), s.data(), nullptr, FftDirection::Forward, true);
        EXPECT_FLOAT_EQ(s[0], static_cast<float>(n));
        // Starts at 1, so it also covers s[1], the Nyquist bin, which must be 0 for a constant
        // signal.
        for (int i = 1; i < n; ++i) {
            ASSERT_NEAR(s[i], 0.0f, 1e-4f) << i;
        }

        // +1, −1, …: everything in Nyquist.
        for (int i = 0; i < n; ++i) {
            x[i] = (i % 2) ? -1.0f : 1.0f;
        }
        fftTransform(setup.get(), x.data(), s.data(), nullptr, FftDirection::Forward, true);
        EXPECT_FLOAT_EQ(s[1], static_cast<float>(n));
        for (int i = 0; i < n; ++i) {
            if (i != 1) {
                ASSERT_NEAR(s[i], 0.0f, 1e-4f) << i;
            }
        }

        // Impulse at 0, unordered: every real part 1 and every imaginary part 0,
        // except lane 0 of block 0 whose first pair holds DC and Nyquist (1, 1).
        std::fill(x.begin(), x.end(), 0.0f);
        x[0] = 1.0f;
        fftTransform(setup.get(), x.data(), s.data(), nullptr, FftDirection::Forward, false);
        for (int i = 0; i < n; ++i) {
            // Each block of 8 floats holds four real parts, then four imaginary parts. So i = 0 to
            // 3 expect 1 and i = 5 to 7 expect 0, while i = 4 would be an imaginary part but holds
            // Nyquist, which is 1.
            const bool realPart = (i / 4) % 2 == 0;
            const float expected = (realPart || i == 4) ? 1.0f : 0.0f;
            ASSERT_NEAR(s[i], expected, 1e-6f) << i;
        }
    }
}

TEST(FftTest, UnorderedLayoutPlacesBinsAsDocumented)
{
    // Real: block b, lane j, t = 4b + j: pairs 0 … 3 hold bins t, N/4 − t, N/4 + t
    // and N/2 − t; lane 0 of block 0 holds (DC, Nyquist), N/8, N/4 and 3N/8.
    // Complex: pair p, lane j holds bin 4·(p div 4) + j + (p mod 4)·N/4.
    for (FftKind kind : {FftKind::Real, FftKind::Complex}) {
        const int n = 128;
        const int floats = (kind == FftKind::Real) ? n : 2 * n;
        SetupPtr setup(newFftSetup(n, kind));
        AlignedBuffer<float> x(floats), ordered(floats), unordered(floats);
        fillRandom(x.data(), floats, 99);
        fftTransform(setup.get(), x.data(), ordered.data(), nullptr, FftDirection::Forward, true);
        fftTransform(setup.get(), x.data(), unordered.data(), nullptr, FftDirection::Forward, false);
        const std::vector<cd> bins = orderedToBins(kind, ordered.data(), n);
        const int pairs = floats / 8;
        for (int p = 0; p < pairs; ++p) {
            for (int j = 0; j < 4; ++j) {
                // Pair p takes floats 8p to 8p + 7, with the imaginary part four floats after its
                // real part: pair 1, lane 2 reads floats 10 and 14.
                const cd value(unordered[8 * p + j], unordered[8 * p + 4 + j]);
                int bin;
                if (kind == FftKind::Complex) {
                    // For n = 128, pair 5 and lane 2 give 4 + 2 + 32 = bin 38.
                    bin = 4 * (p / 4) + j + (p % 4) * n / 4;
                } else {
                    // Pair 6, lane 1 gives b = 1, q = 2 and t = 5, hence bin 32 + 5 = 37 for n =
                    // 128.
                    const int b = p / 4, q = p % 4, t = 4 * b + j;
                    // At t = 0 the general formulas would name bin n/4 twice and leave out n/8 and
                    // 3n/8, so that lane has its own list: 0, 16, 32 and 48 for n = 128.
                    const int tFirst[] = {0, n / 8, n / 4, 3 * n / 8};
                    const int tOther[] = {t, n / 4 - t, n / 4 + t, n / 2 - t};
                    bin = (t == 0) ? tFirst[q] : tOther[q];
                    // This slot packs two real bins into one pair, so its halves are compared
                    // separately and not as one complex value.
                    if (t == 0 && q == 0) {
                        EXPECT_NEAR(value.real(), bins[0].real(), 1e-4);
                        EXPECT_NEAR(value.imag(), bins[n / 2].real(), 1e-4);
                        continue;
                    }
                }
                EXPECT_NEAR(std::abs(value - bins[bin]), 0.0, 1e-4) << "pair " << p << " lane " << j;
            }
        }
    }
}

}  // namespace
}  // namespace dsp
