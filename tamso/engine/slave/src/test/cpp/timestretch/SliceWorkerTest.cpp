// The slice worker: plain playback without boundaries, clicks at their
// stretched times, the ping-pong region and the silence of option 0.

#include <gtest/gtest.h>

#include <memory>

#include "tmo/timestretch/SliceTimeStretchWorker.h"
#include "StretchWorkerHarness.h"

namespace tmo::core {
namespace {

using test::play;
using test::ScriptedReader;

constexpr int64_t ONE = int64_t(1) << 32;

TEST(SliceWorker, WithoutBoundariesItPlaysAtThePitchStepWhateverTheSpeed)
{
    const int64_t frames = 20000;
    const std::vector<float> left = test::sine(440, 48000, frames, 0.4);
    const std::vector<float> right = test::sine(1250, 48000, frames, 0.3);
    ScriptedReader plain(left, right);
    auto buffer = std::make_unique<BufferingTimeStretchReader<65536>>();
    for (const int64_t speed : {ONE, ONE / 2, int64_t(0)}) {
        ScriptedReader reader(left, right);
        auto worker = std::make_unique<Slice2TimeStrechWorker>(2, 48000, 48000, 1);
        worker->setup();
        const test::Played out = play(*worker, reader, 9000, 256, speed, 1.0f);
        for (int64_t i = 0; i < 9000; i += 7) {
            ScriptedReader fresh(left, right);
            buffer->reset();
            const StretchFrame v = interpolatedRead(*buffer, &fresh, i << 32);
            ASSERT_EQ(out.left[std::size_t(i)], v.left) << i;
            ASSERT_EQ(out.right[std::size_t(i)], v.right) << i;
        }
    }
}

TEST(SliceWorker, AtHalfSpeedClicksLandAtTwiceTheirTimesAndOptionZeroFallsSilentBetween)
{
    const int64_t frames = 96000;
    std::vector<int64_t> onsets;
    std::vector<float> clicks = test::clickTrain(frames, 12000, onsets);
    // A quiet bed shows where a slice plays.
    for (float& v : clicks) {
        v += 0.01f;
    }
    for (const int32_t option : {0, 1, 2}) {
        ScriptedReader reader(clicks, clicks);
        reader.onsets = onsets;
        auto worker = std::make_unique<Slice2TimeStrechWorker>(2, 48000, 48000, option);
        worker->setup();
        const test::Played out = play(*worker, reader, 2 * frames - 4000, 256, ONE / 2, 1.0f);
        for (const int64_t at : onsets) {
            const int64_t expected = 2 * at;
            if (expected + 2000 >= int64_t(out.left.size())) {
                break;
            }
            const int64_t heard = test::firstAbove(out.left, expected - 6000, expected + 2000, 0.4f);
            EXPECT_NEAR(double(heard), double(expected), 480.0) << at << " " << option;
            if (option == 0) {
                // The slice ran out 10 ms of travel before the onset: silence
                // until the next slice fades in.
                for (int64_t i = expected - 8000; i < expected - 1000; ++i) {
                    ASSERT_EQ(out.left[std::size_t(i)], 0.0f) << i;
                }
            }
        }
    }
}

TEST(SliceWorker, OptionTwoPingPongsOverHalfTheSlice)
{
    const std::vector<float> tone = test::sine(440, 48000, 150000);
    ScriptedReader reader(tone, tone);
    reader.onsets = {48000, 96000};
    auto worker = std::make_unique<Slice2TimeStrechWorker>(2, 48000, 48000, 2);
    worker->setup();
    // The slice from 48000 reaches 96000 - 10 ms of travel while the time
    // line is near 72000.
    play(*worker, reader, 150000, 256, ONE / 2, 1.0f);
    EXPECT_EQ(worker->getUpperTurn(), (96000 - 480) * ONE);
    EXPECT_EQ(worker->getLowerTurn(), (96000 - 23760 - 720) * ONE);
}

} // namespace
} // namespace tmo::core
