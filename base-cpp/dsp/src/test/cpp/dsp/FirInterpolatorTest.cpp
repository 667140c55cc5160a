#include "dsp/FirInterpolator.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <numbers>
#include <random>
#include <vector>

namespace dsp {
namespace {

const FirInterpolator& fir()
{
    return FirInterpolator::shared();
}

// A ring of interleaved stereo floats followed by the copy of its first eight
// floats that callers keep after the end.
struct Ring {
    explicit Ring(uint32_t length) : floats(length + 8)
    {
        std::mt19937 rng(length);
        std::uniform_real_distribution<float> dist(-1.0f, 1.0f);
        for (uint32_t i = 0; i < length; ++i) {
            floats[i] = dist(rng);
        }
        for (uint32_t i = 0; i < 8; ++i) {
            floats[length + i] = floats[i];
        }
    }
    std::vector<float> floats;
};

// The same read computed plainly, tap by tap, with every index wrapped.
StereoFrame reference(uint32_t phase, const std::vector<float>& ring, uint32_t index, uint32_t length)
{
    const float* row = fir().row(static_cast<int>(phase >> 24));
    const float blend = static_cast<float>((phase >> 8) & 0xFFFF);
    double left = 0, right = 0;
    for (uint32_t k = 0; k < 16; ++k) {
        const double c = row[k] + blend * row[16 + k];
        left += c * ring[(index + 2 * k) & (length - 1)];
        right += c * ring[(index + 2 * k + 1) & (length - 1)];
    }
    return {static_cast<float>(left), static_cast<float>(right)};
}

TEST(FirInterpolatorTest, TableHoldsWindowedSincRowsAndDeltas)
{
    EXPECT_FLOAT_EQ(fir().cutoff(), 0.85f);
    EXPECT_EQ(reinterpret_cast<std::uintptr_t>(fir().table()) % 32, 0u);
    const double cutoff = 0.85f;
    const double pi = std::numbers::pi;
    for (int r = 0; r <= 256; ++r) {
        const float* row = fir().row(r);
        double sum = 0;
        for (int l = 0; l < 16; ++l) {
            const double d = r / 256.0 + 7 - l;
            const double e = d - 8;
            const double w = 0.42659 - 0.49656 * std::cos(pi * e / 8) + 0.076849 * std::cos(pi * e / 4);
            const double u = d * cutoff;
            const double sinc = (u == 0) ? 1.0 : std::sin(pi * u) / (pi * u);
            ASSERT_NEAR(row[l], w * cutoff * sinc, 1e-7) << r << " " << l;
            if (r < 256) {
                ASSERT_EQ(row[16 + l], (fir().row(r + 1)[l] - row[l]) * (1.0f / 65536.0f)) << r << " " << l;
            }
            sum += row[l];
        }
        ASSERT_NEAR(sum, 1.0, 1.1e-4) << r;
    }
    // Row 0 peaks at tap 7 with the cutoff itself, row 256 at tap 8.
    EXPECT_NEAR(fir().row(0)[7], 0.85f, 1e-6f);
    EXPECT_NEAR(fir().row(256)[8], 0.85f, 1e-6f);
    for (int l = 0; l < 16; ++l) {
        if (l != 7) {
            EXPECT_LT(std::abs(fir().row(0)[l]), 0.85f);
        }
    }
}

TEST(FirInterpolatorTest, ReadsMatchTapByTapSum)
{
    const uint32_t length = 64;
    Ring ring(length);
    const uint32_t phases[] = {0u, 255u, 1u << 8, 0x12345678u, 0x80000000u, 0xFFFFFFFFu, 0xFF0000FFu};
    for (uint32_t phase : phases) {
        for (uint32_t index : {0u, 2u, 30u, length - 8, length - 4, length - 2}) {
            SCOPED_TRACE(testing::Message() << std::hex << phase << std::dec << " at " << index);
            const StereoFrame got = fir().interpolateStereo(phase, ring.floats.data(), index, length);
            const StereoFrame want = reference(phase, ring.floats, index, length);
            EXPECT_NEAR(got.left, want.left, 1e-5f);
            EXPECT_NEAR(got.right, want.right, 1e-5f);
        }
    }
}

TEST(FirInterpolatorTest, PinsRowSelectionAndIgnoredLowBits)
{
    Ring ring(128);
    const float* samples = ring.floats.data();
    // Below 256 the phase is row 0 unblended: 0.85 times tap 7 plus the small
    // contributions of the others.
    const StereoFrame row0 = fir().interpolateStereo(200, samples, 16, 128);
    double left = 0, right = 0;
    for (int k = 0; k < 16; ++k) {
        left += fir().row(0)[k] * samples[16 + 2 * k];
        right += fir().row(0)[k] * samples[16 + 2 * k + 1];
    }
    EXPECT_NEAR(row0.left, left, 1e-5);
    EXPECT_NEAR(row0.right, right, 1e-5);

    for (uint32_t r : {0u, 1u, 128u, 255u}) {
        SCOPED_TRACE(r);
        const StereoFrame a = fir().interpolateStereo(r << 24, samples, 40, 128);
        const StereoFrame b = fir().interpolateStereo((r << 24) + 255, samples, 40, 128);
        EXPECT_EQ(a.left, b.left);
        EXPECT_EQ(a.right, b.right);
    }
}

TEST(FirInterpolatorTest, ConstantInputPassesAtEveryPhase)
{
    const uint32_t length = 32;
    std::vector<float> ring(length + 8);
    for (uint32_t i = 0; i < ring.size(); i += 2) {
        ring[i] = 0.75f;
        ring[i + 1] = -0.25f;
    }
    for (uint64_t phase = 0; phase <= 0xFFFFFFFFu; phase += 0x10001u * 97) {
        const StereoFrame f = fir().interpolateStereo(static_cast<uint32_t>(phase), ring.data(), 6, length);
        ASSERT_NEAR(f.left, 0.75f, 0.75f * 1.1e-4f) << phase;
        ASSERT_NEAR(f.right, -0.25f, 0.25f * 1.1e-4f) << phase;
    }
}

TEST(FirInterpolatorTest, WrapsAroundTheRingEnd)
{
    // index = length − 2: tap 0 reads the last two floats, tap 1 the copy of the
    // first two kept after the end, taps 2 onwards the start of the ring.
    const uint32_t length = 64;
    std::vector<float> ring(length + 8, 0.0f);
    const float* row = fir().row(0);
    ring[length - 2] = 1.0f;  // tap 0, left
    ring[length] = 0.0f;      // the copy is what tap 1 reads, not ring[0]
    ring[0] = 0.0f;
    ring[1] = 1.0f;           // tap 1 right, through the copy
    ring[length + 1] = 1.0f;
    ring[2] = 1.0f;           // tap 2 left (group 1 starts at the ring's index 2)
    const StereoFrame f = fir().interpolateStereo(0, ring.data(), length - 2, length);
    EXPECT_NEAR(f.left, row[0] + row[2], 1e-7f);
    EXPECT_NEAR(f.right, row[1], 1e-7f);

    // The read goes through the copy: without it tap 1 would see nothing.
    ring[length + 1] = 0.0f;
    EXPECT_NEAR(fir().interpolateStereo(0, ring.data(), length - 2, length).right, 0.0f, 1e-7f);
}

}  // namespace
}  // namespace dsp
