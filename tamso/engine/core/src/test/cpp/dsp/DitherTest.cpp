// Triangular dither: bounds, shape of the distribution, fresh noise per call.

#include "engine/dsp/Dither.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

namespace engine::test {
namespace {

// With a = 0.25 the noise is bounded by 2a = 0.5 on either side, the range of two independent
// uniform values in [-a, a] added together. Starting from zeros makes each sample the noise
// itself.
TEST(DitherTest, AddedNoiseIsTriangularWithinTwiceTheAmplitude) {
    constexpr int kCount = 200000;
    constexpr float kAmplitude = 0.25f;
    std::vector<float> samples(kCount, 0.0f);
    addTpdfDither(samples.data(), kAmplitude, kCount);
    constexpr int kBins = 8;
    int histogram[kBins] = {};
    for (float s : samples) {
        ASSERT_GE(s, -2 * kAmplitude);
        ASSERT_LE(s, 2 * kAmplitude);
        // Maps [-2a, 2a] onto bins 0 to 7: 0.25 gives 0.75 * 8 = bin 6. A sample of exactly 2a
        // would give 8, past the array, so it is held at 7.
        int bin = std::min(kBins - 1, int((s + 2 * kAmplitude) / (4 * kAmplitude) * kBins));
        ++histogram[bin];
    }
    // Triangle over [-2a, 2a]: the bin probabilities are 1, 3, 5, 7, 7, 5, 3, 1 (/32).
    const int expected[kBins] = {1, 3, 5, 7, 7, 5, 3, 1};
    // The tolerance is 6% of each bin's own count: 6250 ± 375 in the outer bins, 43750 ± 2625 in
    // the middle ones.
    for (int b = 0; b < kBins; ++b)
        EXPECT_NEAR(histogram[b], expected[b] * kCount / 32.0, 0.06 * expected[b] * kCount / 32.0) << "bin " << b;
}

TEST(DitherTest, AddsToTheSamplesAndDiffersFromCallToCall) {
    std::vector<float> a(64, 1.0f), b(64, 1.0f);
    addTpdfDither(a.data(), 1e-3f, 64);
    addTpdfDither(b.data(), 1e-3f, 64);
    EXPECT_NE(a, b);
    for (float s : a)
        EXPECT_NEAR(s, 1.0f, 2.1e-3f);
}

TEST(DitherTest, NonPositiveCountTouchesNothing) {
    float sample = 0.5f;
    addTpdfDither(&sample, 1.0f, 0);
    addTpdfDither(&sample, 1.0f, -5);
    EXPECT_EQ(sample, 0.5f);
}

} // namespace
} // namespace engine::test
