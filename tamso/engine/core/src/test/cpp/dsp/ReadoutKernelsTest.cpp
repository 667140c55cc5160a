// The readout kernels against plain loops: every layout the meters and
// scopes meet (mono, interleaved pairs, wider frames), lengths that leave
// tails after the vector steps, and the spectrum's packed layout.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

#include "engine/dsp/ReadoutKernels.h"

namespace engine {
namespace {

// Repeatable pseudo-random values within ±1.5, so levels above full scale occur too. The unsigned
// multiplication wraps modulo 2^32 by design of the generator, and the same seed gives the same
// data on every run.
std::vector<float> noise(size_t count, uint32_t seed)
{
    std::vector<float> values(count);
    for (float& v : values) {
        seed = seed * 1664525u + 1013904223u;
        v = float(int32_t(seed)) / 2147483648.0f * 1.5f;
    }
    return values;
}

TEST(ReadoutKernels, BlockLevelsMatchAPlainLoopInEveryLayout)
{
    struct Case {
        uint32_t frames, stride, channels;
    };
    // Where channels is below stride, as in {64, 4, 2}, only the leading channels of each frame
    // may count. The last case has no frames and must give zero levels.
    const std::vector<Case> cases = {{1, 1, 1}, {7, 1, 1}, {64, 1, 1}, {257, 1, 1}, {33, 2, 2}, {256, 2, 2},
                                     {255, 2, 1}, {64, 4, 2}, {19, 8, 1}, {0, 2, 2}};
    for (const Case& c : cases) {
        // The extra sample keeps the vector from being empty when there are no frames.
        const std::vector<float> samples = noise(size_t(c.frames) * c.stride + 1, c.frames);
        const BlockLevels levels = measureBlockLevels(samples.data(), c.frames, c.stride, c.channels);
        // Both slots are checked even for one channel: the unused one must be 0, as the tolerance
        // there is only about 1e-36. Peaks are squared values, like the sums.
        for (uint32_t ch = 0; ch < 2; ++ch) {
            double peak = 0.0, sum = 0.0;
            if (ch < c.channels) {
                for (uint32_t j = 0; j < c.frames; ++j) {
                    const double x = samples[size_t(j) * c.stride + ch];
                    peak = std::max(peak, x * x);
                    sum += x * x;
                }
            }
            EXPECT_NEAR(levels.peak[ch], peak, 1e-6 * (peak + 1e-30)) << c.frames << "/" << c.stride << " " << ch;
            EXPECT_NEAR(levels.sumOfSquares[ch], sum, 1e-5 * (sum + 1e-30)) << c.frames << "/" << c.stride << " " << ch;
        }
    }
}

TEST(ReadoutKernels, MinMaxWindowingAndPowersMatchPlainLoops)
{
    for (uint32_t frames : {0u, 3u, 8u, 29u, 266u}) {
        for (uint32_t stride : {1u, 2u}) {
            const std::vector<float> samples = noise(size_t(frames) * stride + 1, frames + stride);
            // The range starts at 0.25 rather than empty, because the kernel widens the range it
            // is given: with 0 frames both ends must stay at 0.25.
            float lo = 0.25f, hi = 0.25f;
            extendMinMax(samples.data(), frames, stride, lo, hi);
            float expectLo = 0.25f, expectHi = 0.25f;
            for (uint32_t j = 0; j < frames; ++j) {
                expectLo = std::min(expectLo, samples[size_t(j) * stride]);
                expectHi = std::max(expectHi, samples[size_t(j) * stride]);
            }
            EXPECT_EQ(lo, expectLo) << frames << "/" << stride;
            EXPECT_EQ(hi, expectHi) << frames << "/" << stride;
        }
    }

    for (uint32_t n : {8u, 32u, 40u, 1024u}) {
        const std::vector<float> frame = noise(n, n);
        const std::vector<float> window = noise(n, n + 1);
        std::vector<float> out(n);
        windowFrame(frame.data(), window.data(), 0.5f, out.data(), n);
        for (uint32_t k = 0; k < n; ++k) {
            EXPECT_FLOAT_EQ(out[k], 0.5f * window[k] * frame[k]) << k;
        }
        // A null window leaves only the gain.
        windowFrame(frame.data(), nullptr, 2.0f, out.data(), n);
        EXPECT_FLOAT_EQ(out[n - 1], 2.0f * frame[n - 1]) << "no window: rectangular";

        // The -1 fill marks entries that are not written. For n = 8, bins 0 to 4 are written and
        // index 5 must keep its -1.
        std::vector<float> powers(n / 2 + 2, -1.0f);
        packedSpectrumPowers(frame.data(), n, powers.data());
        // In the packed layout the purely real DC and Nyquist bins share the first pair: element 0
        // is DC and element 1 Nyquist. Bin k between them has its real and imaginary parts at 2k
        // and 2k + 1.
        EXPECT_FLOAT_EQ(powers[0], frame[0] * frame[0]);
        EXPECT_FLOAT_EQ(powers[n / 2], frame[1] * frame[1]);
        for (uint32_t k = 1; k < n / 2; ++k) {
            EXPECT_FLOAT_EQ(powers[k], frame[2 * k] * frame[2 * k] + frame[2 * k + 1] * frame[2 * k + 1]) << k;
        }
        EXPECT_EQ(powers[n / 2 + 1], -1.0f) << "nothing past Nyquist";
    }

    std::vector<float> display = {1.0f, 0.5f, 0.0f};
    const std::vector<float> fresh = {0.2f, 0.9f, 0.0f};
    // Each value falls by the factor 0.5 but not below the fresh power: max(0.5, 0.2) = 0.5 and
    // max(0.25, 0.9) = 0.9. The expected return, 0.5 + 0.4, matches the sizes of the two changes,
    // 1 to 0.5 and 0.5 to 0.9.
    EXPECT_FLOAT_EQ(fallTowardsPowers(display.data(), fresh.data(), 3, 0.5f), 0.5f + 0.4f);
    EXPECT_EQ(display, (std::vector<float>{0.5f, 0.9f, 0.0f}));
}

} // namespace
} // namespace engine
