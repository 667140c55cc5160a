// Wavetable files and the forms built from them: the loader's header and
// sample rules, the band-limited mip-map (each level against the cycle's own
// harmonics), the reader against a double-precision model of its cubic
// interpolation, the spectral rows, and the sizes the builders refuse.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <algorithm>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "support/TempDir.h"
#include "tmo/oscillator/WavetableData.h"

namespace tmo::core {
namespace {

// Makes wavetables whose harmonics are known in advance, passes them through the loader and the
// builders, and compares the results with values worked out in double. File tests go through
// floats and writeFile to the loader, while builder tests take their data from cycles or fill it
// by hand. Refusals are checked as a null result plus text on stderr, so those calls sit between a
// capture and its read. Playback points are stored as interleaved pairs, full band then half band,
// from levelOffset(variant, table, level); the tests and referenceRead index that layout directly
// and must change with it.
constexpr double PI = 3.14159265358979323846;

// A wavetable file: header, cycle size, table count, flags, then `payload`.
std::string writeFile(base::core::test::TempDir& dir, std::int32_t cycleSize, std::int16_t tableCount,
                      std::uint16_t flags, const std::vector<unsigned char>& payload)
{
    // The counter gives each call its own file name, so a path in an error message belongs to one
    // row only.
    static int files = 0;
    const std::string name = "table-" + std::to_string(++files) + ".wt";
    const std::string path = dir.file(name.c_str());
    std::ofstream out(path, std::ios::binary);
    out.write("vawt", 4);
    // The fields go out as raw host bytes, 4 + 2 + 2 after the four-byte tag, which makes a
    // 12-byte header. Signed sizes let the rows write negative counts.
    out.write(reinterpret_cast<const char*>(&cycleSize), 4);
    out.write(reinterpret_cast<const char*>(&tableCount), 2);
    out.write(reinterpret_cast<const char*>(&flags), 2);
    out.write(reinterpret_cast<const char*>(payload.data()), std::streamsize(payload.size()));
    // The stream is flushed and closed by its destructor on return, before the caller can open the
    // file.
    return path;
}

std::vector<unsigned char> floats(const std::vector<float>& values)
{
    std::vector<unsigned char> bytes(values.size() * 4);
    // Copying the bits rather than converting values carries NaN and infinity into the file
    // unchanged.
    std::memcpy(bytes.data(), values.data(), bytes.size());
    return bytes;
}

// Sums sines into each table, one table per entry of partials, and appends them back to back.
// Index k holds harmonic k + 1: {0.5, 0, 0.3} at i = n/4 gives 0.5 - 0.3 = 0.2.
base::core::SmartPtr<WavetableData> cycles(std::int32_t n, const std::vector<std::vector<float>>& partials)
{
    base::core::SmartPtr<WavetableData> data(new WavetableData());
    data->cycleSize = n;
    data->tableCount = std::int32_t(partials.size());
    for (const auto& amplitudes : partials) {
        for (std::int32_t i = 0; i < n; ++i) {
            double v = 0.0;
            for (std::size_t k = 0; k < amplitudes.size(); ++k) {
                v += amplitudes[k] * std::sin(2 * PI * double(k + 1) * i / n);
            }
            data->samples.push_back(float(v));
        }
    }
    return data;
}

TEST(WavetableFile, LoadsValidHeadersAndReportsEveryOtherOnOneLine)
{
    base::core::test::TempDir dir;
    // The bad-size rows have no payload yet expect the size message, so the header must be checked
    // before samples are read. Float samples clip to -1..1 and surplus bytes are ignored. With
    // flag 4 the samples are little-endian 16-bit integers over 16384: 0x4000 gives 1.0 and 0x8000
    // gives -2.0, which is not clipped. Flags 12 halve both.
    const struct {
        std::int32_t cycleSize;
        std::int16_t tableCount;
        std::uint16_t flags;
        std::vector<unsigned char> payload;
        std::string error; // empty: loads
        std::vector<float> samples;
    } rows[] = {
        {0, 1, 0, {}, "Invalid cycle size 0", {}},
        {4097, 1, 0, {}, "Invalid cycle size 4097", {}},
        {-3, 1, 0, {}, "Invalid cycle size -3", {}},
        {2, 0, 0, {}, "Invalid table size 0", {}},
        {2, -1, 0, {}, "Invalid table size -1", {}},
        {2, 1, 0, floats({1.5f, -3.0f}), "", {1.0f, -1.0f}},
        {2, 1, 0, floats({0.25f, std::nanf("")}), "Wavetable data must be finite", {}},
        {2, 1, 0, floats({0.25f, INFINITY}), "Wavetable data must be finite", {}},
        {2, 1, 4, {0x00, 0x40, 0x00, 0x80}, "", {1.0f, -2.0f}},
        {2, 1, 12, {0x00, 0x40, 0x00, 0x80}, "", {0.5f, -1.0f}},
        {2, 1, 0, floats({0.5f}), "End of stream", {}},
        {2, 1, 0, floats({0.5f, 0.25f, 0.75f}), "", {0.5f, 0.25f}},
        {1, 1, 0, floats({0.125f}), "", {0.125f}},
    };
    for (const auto& r : rows) {
        const std::string path = writeFile(dir, r.cycleSize, r.tableCount, r.flags, r.payload);
        ::testing::internal::CaptureStderr();
        const base::core::SmartPtr<WavetableData> data = loadWavetableFile(path);
        const std::string err = ::testing::internal::GetCapturedStderr();
        if (r.error.empty()) {
            // The assertion ends the test on a null result, before data is dereferenced.
            ASSERT_TRUE(data) << path << ": " << err;
            EXPECT_EQ(data->samples, r.samples);
            EXPECT_EQ(err, "");
        } else {
            EXPECT_FALSE(data);
            // Comparing the whole capture also proves that nothing else was printed.
            EXPECT_EQ(err, "Error loading wavetable " + path + ": " + r.error + "\n");
        }
    }
    // The largest file the loader takes: 4096 cycles of 4096 samples of 16 bits.
    const std::string big = writeFile(dir, 4096, 4096, 4, std::vector<unsigned char>(4096u * 4096u * 2u, 0));
    const base::core::SmartPtr<WavetableData> data = loadWavetableFile(big);
    ASSERT_TRUE(data);
    EXPECT_EQ(data->tableCount, 4096);
    EXPECT_EQ(data->cycleSize, 4096);
    ::testing::internal::CaptureStderr();
    EXPECT_FALSE(loadWavetableFile(dir.file("missing.wt")));
    // rfind with position 0 is a starts-with test; the reason after the path is left open.
    EXPECT_EQ(::testing::internal::GetCapturedStderr().rfind("Error loading wavetable " + dir.file("missing.wt") + ": ", 0), 0u);
}

TEST(PlaybackWavetable, EachLevelKeepsTheHarmonicsBelowItsBandsEdge)
{
    // Harmonics 1, 3, 5, 9 and 60 of a 128-sample cycle; level l has
    // n = 128 >> l samples, harmonics below n/2 in its full band and below n/4 in its half band.
    const std::vector<float> amplitudes = [] {
        std::vector<float> a(60, 0.0f);
        a[0] = 0.5f, a[2] = 0.25f, a[4] = 0.125f, a[8] = 0.1f, a[59] = 0.05f;
        return a;
    }();
    const auto data = cycles(128, {amplitudes});
    const auto playback = buildPlaybackWavetableData(*data, WavetablePhaseMode::original, false);
    ASSERT_TRUE(playback);
    EXPECT_EQ(playback->levelCount, 5); // 128, 64, 32, 16, 8
    // The five levels hold 248 points, or 496 floats, and each adds 8 guard floats: 536 in all,
    // within the stride of 552.
    EXPECT_EQ(playback->tableStride, 4 * 128 + 8 * 5);
    for (std::int32_t l = 0; l < playback->levelCount; ++l) {
        const std::int32_t n = 128 >> l;
        const float* level = playback->samples.data() + playback->levelOffset(0, 0, l);
        for (int band = 0; band < 2; ++band) {
            // Level 0 keeps harmonic 60 in its full band (below 64) but not in its half band
            // (below 32). Level 4, with n = 8, keeps 1 and 3 in full and only 1 in half.
            const int edge = band == 0 ? n / 2 : n / 4;
            double worst = 0.0;
            for (std::int32_t i = 0; i < n; ++i) {
                double expected = 0.0;
                // The second bound stops at the last amplitude, since level 0 would otherwise run
                // to k = 63.
                for (int k = 1; k < edge && k <= 60; ++k) {
                    expected += amplitudes[std::size_t(k - 1)] * std::sin(2 * PI * k * i / n);
                }
                worst = std::max(worst, std::fabs(level[2 * i + band] - expected));
            }
            EXPECT_LT(worst, 1e-5) << "level " << l << (band == 0 ? " full" : " half") << " band";
        }
        for (int m = 0; m < 8; ++m) {
            // Eight floats are the first four points of both bands, repeated exactly, so a read
            // running past the last point meets the start of the cycle.
            EXPECT_EQ(level[2 * n + m], level[m]) << "guard of level " << l;
        }
    }
}

TEST(PlaybackWavetable, PhaseModesKeepMagnitudesAndSpreadVariantsDiffer)
{
    const auto data = cycles(64, {{0.5f, 0.0f, 0.3f}, {0.2f, 0.4f}});
    const auto original = buildPlaybackWavetableData(*data, WavetablePhaseMode::original, false);
    for (WavetablePhaseMode mode : {WavetablePhaseMode::diffused, WavetablePhaseMode::original, WavetablePhaseMode::aligned}) {
        for (bool spread : {false, true}) {
            const auto built = buildPlaybackWavetableData(*data, mode, spread);
            ASSERT_TRUE(built);
            EXPECT_EQ(built->variantCount, spread ? 16 : 1);
            // A stride of 0 goes with a single variant; with spread, each variant holds both
            // tables.
            EXPECT_EQ(built->variantStride, spread ? built->tableStride * 2 : 0);
            // Power over a cycle stays: only phases move.
            for (std::uint32_t v : {0u, 15u}) {
                // Without spread only variant 0 exists, so variant 15 would lie past the samples.
                if (v >= std::uint32_t(built->variantCount)) {
                    continue;
                }
                for (std::int32_t t = 0; t < 2; ++t) {
                    double a = 0, b = 0;
                    const float* x = built->samples.data() + built->levelOffset(v, t, 0);
                    const float* y = original->samples.data() + original->levelOffset(0, t, 0);
                    for (int i = 0; i < 64; ++i) {
                        // Even indices pick the full band. The sum of squares depends on the
                        // amplitudes alone: the first table gives 32 * (0.25 + 0.09) = 10.88 in
                        // any phase mode.
                        a += x[2 * i] * x[2 * i];
                        b += y[2 * i] * y[2 * i];
                    }
                    EXPECT_NEAR(a, b, 1e-4) << int(mode) << " " << spread << " variant " << v;
                }
            }
            if (spread) {
                const float* first = built->samples.data() + built->levelOffset(0, 0, 0);
                const float* other = built->samples.data() + built->levelOffset(5, 0, 0);
                EXPECT_NE(std::vector<float>(first, first + 128), std::vector<float>(other, other + 128));
            }
        }
    }
}

TEST(PlaybackWavetable, BuildersRefuseSizesTheirTransformsCannotTakeOnOneLineEach)
{
    // 8 is a power of two and still refused, so there is a lower limit as well; 12, 24 and 100 are
    // refused for not being powers of two.
    for (std::int32_t n : {1, 8, 12, 24, 100}) {
        const auto data = cycles(n, {{0.5f}});
        ::testing::internal::CaptureStderr();
        EXPECT_FALSE(buildPlaybackWavetableData(*data, WavetablePhaseMode::original, false)) << n;
        const std::string err = ::testing::internal::GetCapturedStderr();
        // Counting newlines fixes the one-line rule without tying the test to the wording.
        EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << err;
    }
    for (std::int32_t n : {1, 3, 2047}) {
        const auto data = cycles(n, {{0.5f}});
        ::testing::internal::CaptureStderr();
        EXPECT_FALSE(buildSpectralWavetableData(*data, 16)) << n;
        const std::string err = ::testing::internal::GetCapturedStderr();
        EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << err;
    }
    EXPECT_TRUE(buildSpectralWavetableData(*cycles(12, {{0.5f}}), 16)) << "even sizes have a spectrum";
}

// Catmull-Rom in double over the same stored points.
double referenceRead(const PlaybackWavetableData& d, float level, float position, float phase, std::uint32_t variant,
                     bool interpolate)
{
    // Interpolation spreads position over the gaps between tables, nearest reading over equal
    // slots. With three tables, 0.75 gives x = 1.5, halfway from table 1 to 2, or x = 2.25, table
    // 2.
    const double x = (interpolate ? d.tableCount - 1 : d.tableCount) * double(position);
    // The clamp matters at position 1 without interpolation, where x equals tableCount and would
    // name a table past the last.
    const auto t = std::int32_t(std::clamp(std::floor(x), 0.0, double(d.tableCount - 1)));
    const double tf = x - std::floor(x);
    const auto l = std::min(std::int32_t(std::floor(level)), d.levelCount - 2);
    // The fraction comes from the uncapped level, so 6.7 blends at 0.7 whichever level it was
    // capped to.
    const double lf = level - std::floor(level);
    const std::int32_t n = d.cycleSize >> l;
    const double p = n * double(phase);
    const double k = std::floor(p), f = p - k;
    auto point = [&](std::int32_t table, int m) {
        // The four points start one before k, and adding n keeps the remainder non-negative: at
        // phase 0 they are n - 1, 0, 1 and 2.
        const std::int32_t j = (std::int32_t(k) - 1 + m + n) % n;
        const float* at = d.samples.data() + d.levelOffset(variant, table, l) + 2 * j;
        // Moves from full to half band as lf grows. The half band of one level keeps the same
        // harmonics as the full band of the next, so the content does not jump at whole levels.
        return (1 - lf) * at[0] + lf * at[1];
    };
    double y[4];
    for (int m = 0; m < 4; ++m) {
        y[m] = point(t, m);
        // The last table has no successor to blend with, so it is read alone.
        if (interpolate && t + 1 < d.tableCount) {
            y[m] += tf * (point(t + 1, m) - y[m]);
        }
    }
    // At f = 0 only y[1] counts; at f = 0.5 the weights are -1/16, 9/16, 9/16 and -1/16.
    return (-0.5 * f * f * f + f * f - 0.5 * f) * y[0] + (1.5 * f * f * f - 2.5 * f * f + 1) * y[1] +
           (-1.5 * f * f * f + 2 * f * f + 0.5 * f) * y[2] + (0.5 * f * f * f - 0.5 * f * f) * y[3];
}

TEST(PlaybackWavetable, ReadFramesFollowsACubicModelInEveryLaneAndLeavesTheRest)
{
    const auto data = cycles(256, {{0.6f, 0.2f, 0.1f}, {0.1f, 0.0f, 0.5f, 0.3f}, {0.0f, 0.7f}});
    const auto d = buildPlaybackWavetableData(*data, WavetablePhaseMode::diffused, true);
    ASSERT_TRUE(d);
    alignas(32) float out[8];
    // Covers whole and fractional levels, and some beyond the deepest one a read may start from.
    alignas(32) float level[8] = {0.0f, 0.3f, 1.5f, 2.99f, 5.2f, 6.7f, 9.0f, 0.0f};
    const float position[8] = {0.0f, 0.2f, 0.5f, 0.75f, 1.0f, 0.33f, 0.9f, 0.6f};
    const float phase[8] = {0.0f, 0.001f, 0.25f, 0.5f, 0.999f, 0.7f, 0.123f, 0.5f};
    for (bool interpolate : {false, true}) {
        for (int lanes : {1, 3, 8}) {
            // Refilled before each call, so a lane written by an earlier, wider read cannot hide a
            // stray write.
            std::fill(std::begin(out), std::end(out), 42.0f);
            d->readFrames(out, level, position, phase, 4, lanes, interpolate);
            for (int i = 0; i < 8; ++i) {
                if (i >= lanes) {
                    EXPECT_EQ(out[i], 42.0f) << "lane " << i << " of " << lanes;
                    continue;
                }
                // The 4 passed to readFrames is the variant of lane 0; lane i reads variant 4 + i.
                EXPECT_NEAR(out[i], referenceRead(*d, level[i], position[i], phase[i], std::uint32_t(4 + i), interpolate),
                            2e-5)
                    << "lane " << i << (interpolate ? " interpolating" : "");
            }
        }
    }
    // Out-of-range inputs read within the data.
    const float wild[8] = {NAN, -5.0f, 1e30f, -1e30f, INFINITY, -INFINITY, 2.0f, -0.5f};
    // The starting variant, 30, is also beyond the 16 that exist. Only finite output is required
    // here, not particular values.
    d->readFrames(out, wild, wild, wild, 30, 8, true);
    for (float v : out) {
        EXPECT_TRUE(std::isfinite(v));
    }
}

TEST(SpectralWavetable, ACosineGivesMagnitudeFourAtAQuarterCycleAndASineAtZero)
{
    WavetableData data;
    data.cycleSize = 64;
    data.tableCount = 2;
    for (int i = 0; i < 64; ++i) {
        data.samples.push_back(float(std::cos(2 * PI * i / 64)));
    }
    for (int i = 0; i < 64; ++i) {
        data.samples.push_back(float(std::sin(2 * PI * i / 64)));
    }
    const auto s = buildSpectralWavetableData(data, 16);
    ASSERT_TRUE(s);
    EXPECT_EQ(s->magnitudes.size(), 2u * 32u);
    EXPECT_NEAR(s->magnitudes[1], 4.0f, 1e-4);
    // Phase counts in cycles relative to a sine, so a cosine leads by 0.25.
    EXPECT_NEAR(s->phases[1], 0.25f, 1e-4);
    // The second table's row begins at 16, the count given to the builder, and index 1 within a
    // row is the fundamental.
    EXPECT_NEAR(s->magnitudes[16 + 1], 4.0f, 1e-4);
    EXPECT_NEAR(s->phases[16 + 1], 0.0f, 1e-4);
    EXPECT_LT(s->magnitudes[16 + 3], 1e-4);
}

} // namespace
} // namespace tmo::core
