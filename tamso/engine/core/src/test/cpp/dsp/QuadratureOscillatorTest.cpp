// The half-band all-pass pair filter and the quadrature oscillator.

#include "engine/dsp/QuadratureOscillator.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace engine::test {
namespace {

// Impulse response of a cascade of (t + z^-2) / (1 + t z^-2) sections, in double precision.
std::vector<double> cascadeResponse(std::uint32_t sections, bool variant, std::uint32_t path, int length) {
    std::vector<double> signal(length, 0.0);
    signal[0] = 1.0;
    for (std::uint32_t s = 0; s < sections; ++s) {
        const double t = AllpassPairCoefficients::get(sections, variant, path, s);
        std::vector<double> y(length, 0.0);
        // Terms before the start count as zero. An impulse through one section gives y[0] = t,
        // y[1] = 0 and y[2] = 1 - t².
        for (int n = 0; n < length; ++n)
            y[n] = t * (signal[n] - (n >= 2 ? y[n - 2] : 0.0)) + (n >= 2 ? signal[n - 2] : 0.0);
        // The output of this section is the input of the next one.
        signal = y;
    }
    return signal;
}

TEST(HilbertTransformerTest, ImpulseGivesHalfOfPathAPlusPathBOneFrameLater) {
    constexpr int kLength = 512;
    for (std::uint32_t sections : {1u, 3u, 6u}) {
        HilbertTransformer filter(sections, true, 256);
        AudioBufferPtr buffer(AudioBuffer::create(256, 2));
        std::vector<float> left, right;
        // The impulse is in the first block only. The second block is fed zeros, so its output is
        // right only if the filter carries its state across calls.
        for (int block = 0; block < kLength / 256; ++block) {
            float* s = buffer->samples();
            for (int i = 0; i < 512; ++i)
                s[i] = 0.0f;
            if (block == 0) {
                s[0] = 1.0f;  // left impulse
                // A different scale on the right would expose any mixing of the two channels.
                s[1] = -2.0f; // right: the same, scaled
            }
            buffer->layout = 2;
            filter.process(*buffer, 256);
            for (int f = 0; f < 256; ++f) {
                left.push_back(s[2 * f]);
                right.push_back(s[2 * f + 1]);
            }
        }
        const std::vector<double> a = cascadeResponse(sections, true, 0, kLength);
        const std::vector<double> b = cascadeResponse(sections, true, 1, kLength);
        // The sum and the alternating sum of the response are its gains at DC and Nyquist. Every
        // section has gain 1 at both, but path B's extra frame of delay flips its sign at Nyquist:
        // 0.5 * (1 + 1) = 1 and 0.5 * (1 - 1) = 0.
        double dc = 0, nyquist = 0;
        for (int n = 0; n < kLength; ++n) {
            const double expected = 0.5 * (a[n] + (n >= 1 ? b[n - 1] : 0.0));
            ASSERT_NEAR(left[n], expected, 1e-5) << sections << " sections, n " << n;
            ASSERT_NEAR(right[n], -2.0 * expected, 2e-5);
            dc += expected;
            nyquist += (n % 2 ? -1 : 1) * expected;
        }
        EXPECT_NEAR(dc, 1.0, 1e-3);
        EXPECT_NEAR(nyquist, 0.0, 1e-3);
    }
}

TEST(HilbertTransformerTest, CompressedBufferPassesUnchanged) {
    HilbertTransformer filter(6, true, 64);
    AudioBufferPtr buffer(AudioBuffer::create(64, 2));
    for (int i = 0; i < 8; ++i)
        buffer->samples()[i] = i % 2 ? 0.25f : 0.5f;
    buffer->layout = 0;
    filter.process(*buffer, 64);
    EXPECT_EQ(buffer->layout, 0u);
    EXPECT_EQ(buffer->samples()[0], 0.5f);
    // The filter state is not advanced by a compressed buffer either.
    EXPECT_EQ(filter.previousB[2], 0.0f);
}

TEST(AllpassPairFilterTest, InitLoadsTheSetIntoLanesAndClearsState) {
    AllpassPairFilter filter;
    // Leftover state is planted first, so that the zero checks below prove that init clears it.
    filter.section[0].state1[0] = 3.0f;
    filter.delay[1] = 2.0f;
    filter.init(3, false);
    EXPECT_EQ(filter.sections, 3u);
    EXPECT_EQ(filter.section[2].coefficients[0], 0.772715628f);
    EXPECT_EQ(filter.section[2].coefficients[1], 0.772715628f);
    EXPECT_EQ(filter.section[2].coefficients[3], 0.92388612f);
    EXPECT_EQ(filter.section[0].state1[0], 0.0f);
    EXPECT_EQ(filter.delay[1], 0.0f);
}

// Without a step set, the phasor rests at cosine 1 and sine 0, so the input comes through exactly
// and the sine output is zero.
TEST(QuadratureOscillatorTest, StillPhasorPassesTheInputAndWritesNoSine) {
    QuadratureOscillator oscillator;
    AudioBufferPtr in(AudioBuffer::create(16, 2)), cosine(AudioBuffer::create(16, 2)), sine(AudioBuffer::create(16, 2));
    for (int i = 0; i < 32; ++i)
        in->samples()[i] = float(i);
    in->layout = 2;
    oscillator.process(*in, *cosine, *sine, 16);
    for (int i = 0; i < 32; ++i) {
        EXPECT_EQ(cosine->samples()[i], float(i));
        EXPECT_EQ(sine->samples()[i], 0.0f);
    }
}

TEST(QuadratureOscillatorTest, RotatingPhasorMakesCosineAndSineCarriers) {
    QuadratureOscillator oscillator;
    const double step = 0.1;
    // The step is the cosine and sine of the angle per frame, here 0.1 radian.
    oscillator.cosineStep[0] = std::cos(step);
    oscillator.sineStep[0] = std::sin(step);
    AudioBufferPtr in(AudioBuffer::create(64, 1)), a(AudioBuffer::create(64, 1)), b(AudioBuffer::create(64, 1));
    for (int i = 0; i < 8; ++i)
        in->samples()[i] = 2.0f;
    // The constant input is compressed, yet the carriers vary, so the outputs hold one value per
    // frame.
    in->layout = 0;
    oscillator.process(*in, *a, *b, 64);
    // The phasor turns before it is used: frame 0 has angle 0.1, not 0, and frame 63 has 6.4.
    for (int f = 0; f < 64; ++f) {
        EXPECT_NEAR(a->samples()[f], 2.0 * std::cos(step * (f + 1)), 1e-6);
        EXPECT_NEAR(b->samples()[f], 2.0 * std::sin(step * (f + 1)), 1e-6);
    }
    // modulate continues the same phasor, in place.
    for (int f = 0; f < 64; ++f)
        a->samples()[f] = b->samples()[f] = 1.0f;
    // The 64 frames above left the phasor at 6.4, so modulate starts at 65 steps, 6.5, and ends at
    // 128 steps, 12.8. Both buffers hold ones, so the results are the bare carriers.
    oscillator.modulate(*a, *b, 64);
    EXPECT_NEAR(a->samples()[0], std::cos(step * 65), 1e-6);
    EXPECT_NEAR(b->samples()[63], std::sin(step * 128), 1e-6);
}

} // namespace
} // namespace engine::test
