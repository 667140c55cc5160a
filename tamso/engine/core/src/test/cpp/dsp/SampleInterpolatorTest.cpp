// The windowed-sinc sample interpolator: table choice by rate, the tables against their formula, reads at
// whole positions, outside the sample and without a source.

#include "engine/dsp/SampleInterpolator.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <vector>

namespace engine::test {
namespace {

// Exercises the interpolator through small in-memory samples and recomputes table entries from the
// formula they follow. Positions and rates are 32.32 fixed point: kOne is one frame as a position
// and 1.0 as a rate, so frame 150.5 is (150 << 32) + kOne / 2. A read takes the shared sinc
// tables, a two-float output, a source with readChannel, and a cache that the caller keeps from
// one read to the next.
constexpr std::uint64_t kOne = std::uint64_t(1) << 32;

// An in-memory stereo sample: frames outside it read as zeros.
struct MemorySample {
    std::vector<float> left, right;
    int reads = 0;
    void readChannel(float* destination, std::uint32_t channel, std::int64_t first, std::uint32_t count) {
        // Counts one call per channel, so a refill of both channels adds two.
        ++reads;
        const std::vector<float>& data = channel == 0 ? left : right;
        for (std::uint32_t i = 0; i < count; ++i) {
            // The frame stays signed because a read may begin before the sample; the test for >= 0
            // has to precede the cast to size_t, which would turn -1 into a huge index.
            const std::int64_t frame = first + i;
            destination[i] = frame >= 0 && frame < std::int64_t(data.size()) ? data[std::size_t(frame)] : 0.0f;
        }
    }
};

// From rate 1 to 16 each octave has sixteen tables: 3.3 lies in the octave from 2, (3.3 / 2 - 1) x
// 16 = 10.4, so it takes table 16 + 10 = 26. Rates below 1 share table 0 and rates from 16 up
// share table 64. The rows also pin where 16 taps become 32 (table 1) and 64 (table 3).
TEST(SampleInterpolatorTest, TableFollowsTheRate) {
    struct Row {
        double rate;
        std::uint32_t table, taps;
    } rows[] = {{0.5, 0, 16},  {1.0, 0, 16},   {1.0625, 1, 32}, {1.125, 2, 32}, {1.1875, 3, 64},
                {2.0, 16, 64}, {3.3, 26, 64},  {15.99, 63, 64}, {16.0, 64, 64}, {100.0, 64, 64}};
    for (const Row& row : rows) {
        const std::uint32_t table = SampleInterpolator::tableForRate(std::uint64_t(row.rate * double(kOne)));
        EXPECT_EQ(table, row.table) << row.rate;
        EXPECT_EQ(SharedConstants::tapCount(table), row.taps) << row.rate;
    }
}

TEST(SampleInterpolatorTest, TablesFollowTheKaiserWindowedSinc) {
    const float* tables = SharedConstants::sincTable();
    EXPECT_EQ(reinterpret_cast<std::uintptr_t>(tables) % 32, 0u);
    // Table 0 (16 taps, factor 1), phase 0: the sinc's zeros everywhere but tap 7, whose weight is the window's
    // value there.
    const float* centre = tables;
    for (int j = 0; j < 16; ++j)
        if (j != 7)
            EXPECT_NEAR(centre[j], 0.0f, 1e-7f) << j;
    EXPECT_NEAR(centre[7], 1.0f, 1e-3f);
    // Table 20 (a = 1, b = 4: factor 16 / (2 x 20) = 0.4), phase 512, tap 30: h = 0.4 x (0.5 + 32 - 1 - 30).
    const double e = 0.4, h = e * 1.5, x = 2.0 * ((63 - 30) * 1024 + 512) / (64.0 * 1024 - 1) - 1.0;
    // x is the tap's place in the window, scaled to -1..1: 2 x 34304 / 65535 - 1 is about 0.047,
    // just past the middle, where the window is near its peak.
    const double window = std::cyl_bessel_i(0.0, 6.0 * std::sqrt(1 - x * x)) / std::cyl_bessel_i(0.0, 6.0);
    const double expected = e * window * std::sin(std::numbers::pi * h) / (std::numbers::pi * h);
    // A table is 1024 phases of 64 floats, so the index is (table x 1024 + phase) x 64 + tap.
    EXPECT_NEAR(tables[(20 * 1024 + 512) * 64 + 30], expected, 1e-7);
    EXPECT_EQ(SharedConstants::cutoffFactor(64), 1.0 / 16);
}

TEST(SampleInterpolatorTest, WholePositionAtRateOneReadsTheFrameTimesTheCentreWeight) {
    MemorySample sample;
    for (int i = 0; i < 400; ++i) {
        sample.left.push_back(std::sin(0.01f * float(i)));
        sample.right.push_back(float(i % 7) - 3.0f);
    }
    InterpolationCache cache;
    const float* tables = SharedConstants::sincTable();
    const float centre = tables[7];
    // The frames share one cache, so their order matters for the read count checked at the end.
    for (std::int64_t frame : {20, 21, 100, 230}) {
        float out[2];
        SampleInterpolator::interpolateStereo(tables, out, &sample, frame << 32, kOne, cache);
        EXPECT_NEAR(out[0], sample.left[frame] * centre, 1e-6f) << frame;
        EXPECT_NEAR(out[1], sample.right[frame] * centre, 1e-5f) << frame;
    }
    EXPECT_EQ(sample.reads, 4); // two refills of both channels for four reads
}

TEST(SampleInterpolatorTest, BeforeTheStartAndWithoutASourceReadSilence) {
    MemorySample sample{std::vector<float>(64, 1.0f), std::vector<float>(64, 1.0f)};
    InterpolationCache cache;
    // The 5s make sure that a zero found afterwards was written by the call and is not left over.
    float out[2] = {5, 5};
    SampleInterpolator::interpolateStereo(SharedConstants::sincTable(), out, &sample, std::int64_t(-100) << 32,
                                          kOne + kOne / 2, cache);
    EXPECT_EQ(out[0], 0.0f);
    EXPECT_EQ(out[1], 0.0f);
    InterpolationCache empty;
    out[0] = out[1] = 5;
    // The template argument is spelled out because a plain nullptr gives the compiler no source
    // type to deduce.
    SampleInterpolator::interpolateStereo<MemorySample>(SharedConstants::sincTable(), out, nullptr,
                                                        (std::int64_t(10) << 32) + 12345, 3 * kOne, empty);
    EXPECT_EQ(out[0], 0.0f);
    EXPECT_EQ(out[1], 0.0f);
}

// On a constant input the output is the sum of the tap weights. Rate 3.3 uses 64 taps, which
// around frame 150 stay well inside the 300 frames, so no zeros from outside lower the sum.
// Opposite signs in the two channels would expose a swap.
TEST(SampleInterpolatorTest, HalfwayPositionOnAConstantGivesTheTableGain) {
    MemorySample sample{std::vector<float>(300, 1.0f), std::vector<float>(300, -1.0f)};
    InterpolationCache cache;
    float out[2];
    SampleInterpolator::interpolateStereo(SharedConstants::sincTable(), out, &sample,
                                          (std::int64_t(150) << 32) + (kOne / 2), std::uint64_t(3.3 * double(kOne)),
                                          cache);
    EXPECT_NEAR(out[0], 1.0f, 2e-3f);
    EXPECT_NEAR(out[1], -1.0f, 2e-3f);
}

} // namespace
} // namespace engine::test
