/*
 * Compares the transform pair with hand-worked vectors, with a direct double-precision DFT and
 * with its own round trip. The expected values carry the forward scale 1/m, where m is the length
 * of the whole output array and not that of the signal.
 */
#include "host/soundnative/RealFft.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

namespace {

using namespace host::soundnative;

TEST(RealFft, TransformsTheReferenceVectors)
{
    // Eight ones: bin 0 holds 8 before scaling by 1/10.
    std::vector<float> ones(8, 1.0f), bins(10, 5.0f);
    // The bins start at 5, so an element left unwritten would not come out near 0.
    ASSERT_TRUE(realFftForward(ones.data(), 8, bins.data(), 10));
    EXPECT_FLOAT_EQ(bins[0], 0.8f);
    for (size_t i = 1; i < bins.size(); ++i) {
        EXPECT_NEAR(bins[i], 0.0f, 1e-7f) << i;
    }

    // An impulse: every real part 1/6, every imaginary part 0.
    std::vector<float> impulse = {1, 0, 0, 0}, impulseBins(6);
    ASSERT_TRUE(realFftForward(impulse.data(), 4, impulseBins.data(), 6));
    for (size_t i = 0; i < 6; i += 2) {
        // Exact comparison works because each real part is 1 times the float 1/6.
        EXPECT_EQ(impulseBins[i], 1.0f / 6.0f);
        EXPECT_EQ(impulseBins[i + 1], 0.0f);
    }

    // Forward then backward gives the input times n / (n + 2).
    std::vector<float> signal = {0.5f, -1.0f, 0.25f, 2.0f, 0.0f, 1.5f}, signalBins(8), back(6);
    ASSERT_TRUE(realFftForward(signal.data(), 6, signalBins.data(), 8));
    ASSERT_TRUE(realFftBackward(signalBins.data(), back.data(), 6));
    for (size_t i = 0; i < signal.size(); ++i) {
        // The factor is 6/8 here: the sample 2.0 comes back as 1.5.
        EXPECT_NEAR(back[i], signal[i] * 6.0f / 8.0f, 1e-6f) << i;
    }
}

TEST(RealFft, ScalesEveryElementOfALongerOutput)
{
    // Two samples need 4 floats of output. The 8 and the 4 lie beyond them and are scaled without
    // being transformed.
    std::vector<float> input = {1, 1}, output = {9, 9, 9, 9, 8, 4};
    ASSERT_TRUE(realFftForward(input.data(), 2, output.data(), 6));
    const float scale = 1.0f / 6.0f;
    EXPECT_EQ(output[0], 2.0f * scale);
    EXPECT_EQ(output[4], 8.0f * scale);
    EXPECT_EQ(output[5], 4.0f * scale);
}

TEST(RealFft, MatchesADoubleDftOnRandomSignals)
{
    // A fixed seed gives the same random sequence on each run, so a failure can be repeated.
    std::mt19937 random(46);
    std::uniform_real_distribution<float> sample(-1.0f, 1.0f);
    // The lengths mix powers of two with ones that have factors 3 and 5, such as 30 and 1000; 2 is
    // the shortest length accepted.
    for (int n : {2, 6, 16, 30, 256, 1000, 4096}) {
        std::vector<float> input(static_cast<size_t>(n)), bins(static_cast<size_t>(n) + 2), back(static_cast<size_t>(n));
        for (float& x : input) {
            x = sample(random);
        }
        ASSERT_TRUE(realFftForward(input.data(), n, bins.data(), n + 2));
        double worst = 0.0;
        // Bins up to n/2 suffice, since those above are complex conjugates of these for a real
        // signal.
        for (int k = 0; k <= n / 2; ++k) {
            double re = 0.0, im = 0.0;
            for (int j = 0; j < n; ++j) {
                const double angle = -2.0 * M_PI * double(j) * double(k) / double(n);
                re += input[size_t(j)] * std::cos(angle);
                im += input[size_t(j)] * std::sin(angle);
            }
            // The direct sum is unscaled, so it is divided by n + 2, the m passed above.
            worst = std::max(worst, std::abs(re / (n + 2) - bins[size_t(2 * k)]));
            worst = std::max(worst, std::abs(im / (n + 2) - bins[size_t(2 * k + 1)]));
        }
        // The tolerance follows the same scale and grows with the square root of n; for n = 256 it
        // is about 6.2e-6.
        EXPECT_LT(worst, 1e-5 * std::sqrt(double(n)) / (n + 2) * 10) << n;
        ASSERT_TRUE(realFftBackward(bins.data(), back.data(), n));
        double roundTrip = 0.0;
        for (int j = 0; j < n; ++j) {
            // Undoes the round-trip factor n / (n + 2) before comparing with the input.
            roundTrip = std::max(roundTrip, std::abs(double(back[size_t(j)]) * (n + 2) / n - input[size_t(j)]));
        }
        EXPECT_LT(roundTrip, 1e-5) << n;
    }
}

TEST(RealFft, RefusesLengthsItCannotTransform)
{
    struct Row {
        int64_t n, m;
        bool accepted;
    };
    // Several rows fail for one reason alone: 7 with 10 is odd, 0 with 2 is not positive, 8 with 9
    // is one float short. In the last row n + 2 is 2147483648, which 32 bits could not hold.
    const Row rows[] = {{8, 10, true}, {8, 11, true}, {8, 9, false}, {7, 10, false},
                        {0, 2, false}, {-2, 4, false}, {2, 4, true}, {2147483646, 2147483647, false}};
    for (const Row& row : rows) {
        EXPECT_EQ(realFftLengthProblem(row.n, row.m) == nullptr, row.accepted) << row.n << " " << row.m;
    }
}

} // namespace
