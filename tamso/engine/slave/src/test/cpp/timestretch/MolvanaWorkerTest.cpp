// The Molvana grain stretcher: its sizes, the alignment search, unity
// playback in one and four bands, pitch kept at half speed and transients
// placed at their stretched times.

#include <gtest/gtest.h>

#include <memory>

#include "engine/core/MolvanaTuning.h"
#include "tmo/timestretch/MolvanaTimeStretchWorker.h"
#include "StretchWorkerHarness.h"

namespace tmo::core {
namespace {

using test::play;
using test::ScriptedReader;

constexpr int64_t ONE = int64_t(1) << 32;

std::unique_ptr<MOLVANA> molvana(int32_t rate, bool subbands = false, int32_t transients = 0, int32_t grain = 1,
                                 int32_t channels = 2, bool onsetsOnly = false)
{
    auto worker = std::make_unique<MOLVANA>(channels, rate, rate, subbands, transients, onsetsOnly, grain);
    worker->setup();
    return worker;
}

TEST(MolvanaWorker, FadeShiftRangesAndGrainLengthsFollowTheRates)
{
    EXPECT_EQ(molvana(44100)->getFadeFrames(), 308);
    EXPECT_EQ(molvana(48000)->getFadeFrames(), 336);

    auto low = molvana(44100);
    EXPECT_EQ(low->getDecimationShift(), 2);
    const int32_t lowRanges[4] = {1323, 1323, 441, 220};
    auto high = molvana(96000);
    EXPECT_EQ(high->getDecimationShift(), 3);
    const int32_t highRanges[4] = {2880, 2880, 960, 480};
    for (uint32_t i = 0; i < 4; ++i) {
        EXPECT_EQ(low->getSearchRange(i), lowRanges[i]);
        EXPECT_EQ(high->getSearchRange(i), highRanges[i]);
    }
    // Above about 529 kHz D + 512 would pass the search's fetch buffers.
    EXPECT_EQ(molvana(768000)->getSearchRange(0), 16384 - 512);

    // The first grain is an onset grain (30 ms + 30 ms), the next ones 30 ms.
    ScriptedReader reader(test::sine(440, 48000, 20000), test::sine(440, 48000, 20000));
    auto worker = molvana(48000);
    play(*worker, reader, 1, 1, ONE, 1.0f);
    EXPECT_EQ(worker->getFramesToNextGrain(), 2880 - 1);
    play(*worker, reader, 2879 + 1, 64, ONE, 1.0f);
    EXPECT_EQ(worker->getFramesToNextGrain(), 1440 - 1);

    const double saved = engine::molvana::fadeMs.load();
    const std::pair<double, int32_t> fades[] = {{0.01, 4}, {100.0, 2044}, {-3.0, 2044}, {7.05, 336}};
    for (const auto& [ms, frames] : fades) {
        engine::molvana::fadeMs = ms;
        EXPECT_EQ(molvana(48000)->getFadeFrames(), frames) << ms;
    }
    // A new fade reaches a worker only at its next set-up.
    engine::molvana::fadeMs = 7.0;
    auto running = molvana(48000);
    engine::molvana::fadeMs = 20.0;
    EXPECT_EQ(running->getFadeFrames(), 336);
    running->setup();
    EXPECT_EQ(running->getFadeFrames(), 960);
    engine::molvana::fadeMs = saved;
}

TEST(MolvanaWorker, TheSearchKeepsTheEarlierOfEqualCandidatesAndStopsBelowTheThreshold)
{
    float fresh[64] = {};
    float old[128] = {};
    // Every offset matches equally: the first one wins.
    EXPECT_EQ(MOLVANA::bestCandidate(fresh, old, 40, 32, 0.0f), 0);
    // A perfect match at 9 and another at 50: the earlier one is kept.
    for (int k = 0; k < 64; ++k) {
        fresh[k] = float(k % 7) - 3.0f;
    }
    for (int k = 0; k < 128; ++k) {
        old[k] = 10.0f;
    }
    for (int k = 0; k < 32; ++k) {
        old[9 + k] = fresh[k];
    }
    EXPECT_EQ(MOLVANA::bestCandidate(fresh, old, 40, 32, 1e-6f), 9);
    for (int k = 0; k < 32; ++k) {
        old[50 + k] = fresh[k];
    }
    EXPECT_EQ(MOLVANA::bestCandidate(fresh, old, 60, 32, 1e-6f), 9);
    // Stopping: a good-enough candidate ends the search before a better one.
    for (int k = 0; k < 32; ++k) {
        old[3 + k] = fresh[k] + 0.01f;
    }
    EXPECT_EQ(MOLVANA::bestCandidate(fresh, old, 60, 32, 1.0f), 3);
}

TEST(MolvanaWorker, AtUnitySpeedAndPitchOneAndFourBandsReproduceTheSource)
{
    const int64_t frames = 30000;
    std::vector<float> left = test::sine(440, 48000, frames, 0.3);
    std::vector<float> right = test::sine(3100, 48000, frames, 0.2, 1.0);
    for (int64_t i = 0; i < frames; ++i) {
        left[std::size_t(i)] += float(0.2 * std::sin(double(i) * 0.0071) * std::sin(double(i) * 0.37));
    }
    for (const bool subbands : {false, true}) {
        ScriptedReader reader(left, right);
        auto worker = molvana(48000, subbands);
        const test::Played out = play(*worker, reader, frames - 2000, 256, ONE, 1.0f);
        ASSERT_EQ(out.left.size(), std::size_t(frames - 2000));
        EXPECT_LT(test::residualDb(out.left, left, 0, out.left.size()), -90) << subbands;
        EXPECT_LT(test::residualDb(out.right, right, 0, out.right.size()), -90) << subbands;
    }
}

TEST(MolvanaWorker, HalfSpeedKeepsThePitchAndStretchesTheClicksToTwiceTheirTimes)
{
    const int64_t frames = 96000;
    for (const bool subbands : {false, true}) {
        const std::vector<float> tone = test::sine(440, 48000, frames);
        ScriptedReader reader(tone, tone);
        auto worker = molvana(48000, subbands);
        const test::Played out = play(*worker, reader, 2 * frames - 8000, 256, ONE / 2, 1.0f);
        const double f = test::strongestFrequency(out.left, 48000, 20000, 20000 + 65536, 430, 450, 0.05);
        EXPECT_NEAR(test::cents(f, 440), 0, 5) << subbands;
    }

    // Clicks every 0.25 s with their onsets listed: the onset grain's
    // fade-in ends on each click at twice its time. With "soft" transients
    // the running grain, reading ahead of the slow time line, may play the
    // click before (up to a grain's read-ahead); "hard" silences it first.
    std::vector<int64_t> onsets;
    const std::vector<float> clicks = test::clickTrain(frames, 12000, onsets);
    for (const int32_t transients : {1, 2}) {
        ScriptedReader reader(clicks, clicks);
        reader.onsets = onsets;
        auto worker = molvana(48000, false, transients);
        const test::Played out = play(*worker, reader, 2 * frames - 4000, 256, ONE / 2, 1.0f);
        for (const int64_t at : onsets) {
            const int64_t expected = 2 * at;
            if (expected + 2000 >= int64_t(out.left.size())) {
                break;
            }
            // The click's first loud frame lies within 10 ms of twice its time.
            const int64_t heard = test::firstAbove(out.left, expected - 480, expected + 480, 0.4f);
            EXPECT_NEAR(double(heard), double(expected), 480.0) << at << " " << transients;
            if (transients == 2) {
                EXPECT_LT(test::peakOf(out.left, expected - 4000, expected - 480), 0.05f) << at;
            }
        }
    }
}

TEST(MolvanaWorker, OnsetSegmentsOnlyGatesTheSoundToTheOnsetGrains)
{
    const std::vector<float> tone = test::sine(440, 48000, 60000);
    ScriptedReader reader(tone, tone);
    reader.onsets = {24000};
    auto worker = molvana(48000, false, 1, 1, 2, true);
    const test::Played out = play(*worker, reader, 80000, 256, ONE / 2, 1.0f);
    EXPECT_GT(test::peakOf(out.left, 0, 2000), 0.4f);      // the first grain
    EXPECT_EQ(test::peakOf(out.left, 4000, 40000), 0.0f);  // grains that start at no onset
    EXPECT_GT(test::peakOf(out.left, 47000, 50000), 0.4f); // the onset grain at twice 24000
}

} // namespace
} // namespace tmo::core
