// The 24-band envelope-following worker: its per-band constants, the window
// limit, unity playback in stereo and mono and the pitch at half speed.

#include <gtest/gtest.h>

#include <memory>

#include "engine/core/MolvanaTuning.h"
#include "tmo/timestretch/SubbandEnvelopeTimeStretchWorker.h"
#include "StretchWorkerHarness.h"

namespace tmo::core {
namespace {

using test::play;
using test::ScriptedReader;

// The tests construct workers directly and either query their band constants or, after setup(),
// pull a ScriptedReader through play() in blocks of 256 and measure the gathered output against
// the source. Speeds are 32.32 fixed point, so ONE is 1.0 and ONE / 2 half speed.
constexpr int64_t ONE = int64_t(1) << 32;
using Stereo = MK2TimeStretchWorker<24, 2>;
using Mono = MK2TimeStretchWorker<24, 1>;

TEST(SubbandEnvelopeWorker, BandConstantsAndDriftLimitsFollowTheRateAndTheTuning)
{
    // The tuning as it stands before a configuration arrives.
    ASSERT_EQ(engine::molvana::subbandFadeTime.load(), 50);
    // The numbers below hold only for these defaults, so another tuning ends the test here.
    ASSERT_EQ(engine::molvana::subbandFilterLengthFactor.load(), 1.0);
    const auto worker = std::make_unique<Mono>(1, 44100, 44100, 1, 1);
    const std::tuple<int32_t, int32_t, int32_t> bands[] = {{0, 735, 735}, {4, 441, 167}, {12, 441, 50}, {23, 441, 50}};
    for (const auto& [band, window, fade] : bands) {
        EXPECT_EQ(worker->getWindow(band), window) << band;
        EXPECT_EQ(worker->getFadeLength(band), fade) << band;
    }
    EXPECT_FLOAT_EQ(worker->getSlopeScale(0), 140.3788f);
    // Limits are 32.32 frames, and the shift drops the fraction: 3087 frames are 70 ms at 44100
    // Hz.
    EXPECT_EQ(Mono::driftLimit(44100, 1, 0) >> 32, 3087);
    EXPECT_EQ(Mono::driftLimit(44100, 1, 4) >> 32, 1323);
    for (const int32_t band : {12, 23}) {
        EXPECT_EQ(Mono::driftLimit(44100, 1, band) >> 32, 441) << band;
    }
    // Onset mode 2 allows 5 ms windows.
    EXPECT_EQ(std::make_unique<Mono>(1, 44100, 44100, 2, 1)->getWindow(12), 220);

    // A window factor of 10 at 192 kHz would pass the 16384-frame moving
    // averages: the windows stop there.
    const double factor = engine::molvana::subbandFilterLengthFactor.load();
    // The factor is shared by the whole process, so it goes back right after construction, before
    // a check can fail. Band 0 would need 735 / 44100 * 192000 * 10 = 32000 frames.
    engine::molvana::subbandFilterLengthFactor = 10.0;
    const auto wide = std::make_unique<Mono>(1, 192000, 192000, 1, 1);
    engine::molvana::subbandFilterLengthFactor = factor;
    EXPECT_EQ(wide->getWindow(0), 16384);
    EXPECT_EQ(wide->getWindow(5), 5910);
}

TEST(SubbandEnvelopeWorker, AtUnitySpeedAndPitchStereoAndMonoReproduceTheSource)
{
    const int64_t frames = 40000;
    std::vector<float> left = test::sine(440, 48000, frames, 0.3);
    const std::vector<float> right = test::sine(3100, 48000, frames, 0.2, 1.0);
    // A tone near 2.8 kHz under a slow swell gives the left channel a moving envelope.
    for (int64_t i = 0; i < frames; ++i) {
        left[std::size_t(i)] += float(0.2 * std::sin(double(i) * 0.0071) * std::sin(double(i) * 0.37));
    }
    {
        ScriptedReader reader(left, right);
        auto worker = std::make_unique<Stereo>(2, 48000, 48000, 1, 1);
        worker->setup();
        const test::Played out = play(*worker, reader, frames - 8000, 256, ONE, 1.0f);
        // Compared index by index from frame 0, so even a constant delay would fail.
        EXPECT_LT(test::residualDb(out.left, left, 0, out.left.size()), -90);
        EXPECT_LT(test::residualDb(out.right, right, 0, out.right.size()), -90);
    }
    {
        ScriptedReader reader(left, left);
        auto worker = std::make_unique<Mono>(1, 48000, 48000, 1, 1);
        worker->setup();
        const test::Played out = play(*worker, reader, frames - 8000, 256, ONE, 1.0f);
        EXPECT_LT(test::residualDb(out.left, left, 0, out.left.size()), -90);
        // One channel is processed, yet both sides of the ring must match exactly.
        EXPECT_EQ(out.left, out.right);
    }
}

TEST(SubbandEnvelopeWorker, AtHalfSpeedThePitchStays)
{
    const int64_t frames = 96000;
    const std::vector<float> tone = test::sine(440, 48000, frames);
    ScriptedReader reader(tone, tone);
    auto worker = std::make_unique<Stereo>(2, 48000, 48000, 1, 1);
    worker->setup();
    // 172000 output frames use about 86000 of the 96000 source frames, so the tone never runs out.
    const test::Played out = play(*worker, reader, 2 * frames - 20000, 256, ONE / 2, 1.0f);
    // Skips the first 20000 frames; a 0.05 Hz step is about 0.2 cents, well inside the tolerance
    // of 5.
    const double f = test::strongestFrequency(out.left, 48000, 20000, 20000 + 65536, 430, 450, 0.05);
    EXPECT_NEAR(test::cents(f, 440), 0, 5);
}

} // namespace
} // namespace tmo::core
