// The cyclic overlap-add and complex workers: grain lengths and periods,
// the Hilbert transformer, unity playback against the interpolating read,
// the complex worker's pitch at half speed and its loop at speed 0.

#include <gtest/gtest.h>

#include <memory>

#include "engine/core/MolvanaTuning.h"
#include "tmo/timestretch/OverlapAddTimeStretchWorkers.h"
#include "StretchWorkerHarness.h"

namespace tmo::core {
namespace {

using test::play;
using test::ScriptedReader;

// Plays synthetic sources through the overlap-add and complex workers and checks grain geometry,
// filter taps and output. A plain interpolating read of the same source is the reference at unity
// speed, where both workers must add nothing of their own. A worker is set up before it plays, and
// its getters then show the state left by the last frame played. Speeds, positions and drift
// limits are 32.32 fixed point.
constexpr int64_t ONE = int64_t(1) << 32;

// The interpolating read of `reader`'s source at whole frames 0 .. frames - 1.
test::Played plainRead(const std::vector<float>& left, const std::vector<float>& right, int64_t frames)
{
    ScriptedReader reader(left, right);
    // Kept on the heap because the reader is built for 65536 frames, a lot for a test's stack.
    auto buffer = std::make_unique<BufferingTimeStretchReader<65536>>();
    test::Played played;
    for (int64_t i = 0; i < frames; ++i) {
        // Shifting by 32 gives a position with no fraction, so the reference is taken on whole
        // source frames.
        const StretchFrame v = interpolatedRead(*buffer, &reader, i << 32);
        played.left.push_back(v.left);
        played.right.push_back(v.right);
    }
    return played;
}

TEST(OverlapAddWorker, GrainLengthsFollowThePeriodTheStretchAndTheFormant)
{
    const std::vector<float> tone = test::sine(440, 44100, 60000);
    struct Case {
        int32_t option;
        int64_t speed;
        float formant;
        int32_t length;
    };
    // The length is rate * period / (1 - speed). The first row cannot tell speed from 1 - speed,
    // as both are 0.5, but the third can: about 2697 / 0.01 is far above the cap of 8000, while
    // 2697 / 0.99 would stay below it. At speed 1 the divisor would be 0, and the shortest length
    // applies.
    const Case cases[] = {
        {1, ONE / 2, 0, 1348},     // 44100 * 0.0152882 / 0.5
        {1, ONE / 2, 12, 674},     // +12 semitones halves the period
        {2, ONE - ONE / 100, 0, 8000}, // capped
        {0, ONE, 0, 8},            // no stretch: the shortest grains
        {7, 0, 0, 200},            // any other option: A3; speed 0 replays one period
    };
    for (const Case& c : cases) {
        ScriptedReader reader(tone, tone);
        OLATimeStretchWorker worker(2, 44100, 44100, c.option);
        worker.setup();
        // A single frame is enough, since the first one starts a grain and so fixes its length.
        play(worker, reader, 1, 1, c.speed, 1.0f, c.formant);
        EXPECT_EQ(worker.getGrainLength(), c.length) << c.option << " " << c.formant;
    }
    // Periods are seconds as a 32-bit fraction: 65662242 / 2^32 is the 0.0152882 used in the table
    // above.
    EXPECT_EQ(OLATimeStretchWorker::cyclePeriod(0), 16416188);
    EXPECT_EQ(OLATimeStretchWorker::cyclePeriod(1), 65662242);
    EXPECT_EQ(OLATimeStretchWorker::cyclePeriod(2), 262689131);

    // A grain ends where the time line will be: the restarted voice begins
    // len * (speed - step) behind; a voice before frame 0 reads silence.
    ScriptedReader reader(tone, tone);
    OLATimeStretchWorker worker(2, 44100, 44100, 1);
    worker.setup();
    play(worker, reader, 1, 1, ONE / 2, 1.0f);
    // In frames this is 1348 * -0.5 + 1 = -673: the voice began 674 frames before the source and
    // has moved on by the one frame played.
    EXPECT_EQ(worker.getVoicePosition(0), 1348 * (ONE / 2 - ONE) + ONE);
}

TEST(StretchWorkers, AtUnitySpeedTheOverlapAddAndComplexWorkersEqualTheInterpolatingRead)
{
    const int64_t frames = 20000;
    const std::vector<float> left = test::sine(440, 48000, frames, 0.4);
    // The channels differ in pitch and level, so swapped or mixed channels would show.
    const std::vector<float> right = test::sine(1250, 48000, frames, 0.3);
    // The last 2000 source frames stay unplayed, which leaves room for reads ahead of the time
    // line.
    const test::Played expected = plainRead(left, right, frames - 2000);
    {
        ScriptedReader reader(left, right);
        OLATimeStretchWorker worker(2, 48000, 48000, 1);
        worker.setup();
        const test::Played out = play(worker, reader, frames - 2000, 256, ONE, 1.0f);
        for (std::size_t i = 0; i < out.left.size(); ++i) {
            // Rounding is allowed for here, whereas the complex worker below has to match the
            // reference exactly.
            ASSERT_NEAR(out.left[i], expected.left[i], 1e-6f) << i;
            ASSERT_NEAR(out.right[i], expected.right[i], 1e-6f) << i;
        }
    }
    {
        ScriptedReader reader(left, right);
        auto worker = std::make_unique<ComplexTimeStretchWorker>(2, 48000, 48000, 0);
        worker->setup();
        const test::Played out = play(*worker, reader, frames - 2000, 256, ONE, 1.0f);
        // The first channel, on both sides.
        for (std::size_t i = 0; i < out.left.size(); ++i) {
            ASSERT_EQ(out.left[i], expected.left[i]) << i;
            ASSERT_EQ(out.right[i], expected.left[i]) << i;
        }
    }
}

TEST(ComplexWorker, TheTransformerShiftsASineByAQuarterPeriod)
{
    // With d = k - 257 the ideal tap is 2 / (pi * d): 0.63662 at d = 1 and -0.21221 at d = -3. Far
    // from the centre the taps are smaller than that, as a window tapers them: at k = 500 the
    // ideal is 0.00262 and the tap 0.00212.
    const std::pair<int32_t, float> taps[] = {{256, -0.636617780f}, {258, 0.636617780f}, {254, -0.212200597f},
                                              {300, 0.0147191240f}, {400, 0.00416252902f}, {500, 0.00211548130f},
                                              {0, -0.00194117741f}, {512, 0.00196514605f}};
    for (const auto& [k, value] : taps) {
        EXPECT_NEAR(ComplexTimeStretchReader::coefficient(k), value, std::fabs(value) * 1e-4) << k;
    }
    // Taps at an even distance from the centre are zero, the centre itself included.
    EXPECT_EQ(ComplexTimeStretchReader::coefficient(257), 0.0f);
    EXPECT_EQ(ComplexTimeStretchReader::coefficient(259), 0.0f);

    const std::vector<float> tone = test::sine(1000, 48000, 20000);
    ScriptedReader reader(tone, tone);
    auto worker = std::make_unique<ComplexTimeStretchWorker>(1, 48000, 48000, 1);
    worker->setup();
    // Fills the ring past the highest index read below, 2999 + 257 = 3256.
    play(*worker, reader, 4096, 256, ONE, 1.0f);
    const float* q = worker->getSource().quadratureRing(0);
    // The transform of sin is -cos, 257 frames late.
    for (int64_t n = 600; n < 3000; ++n) {
        // Starting at n = 600 reads from index 857 on, after the 513 taps have filled with signal.
        // The source has amplitude 0.5 and a period of 48 frames.
        ASSERT_NEAR(q[n + 257], -0.5 * std::cos(2 * 3.14159265358979323846 * 1000 * double(n) / 48000), 1e-2) << n;
    }

    // At 48000 Hz the limits are 10, 13.3 and 20 ms; option 3 has a limit of 0.
    EXPECT_EQ(ComplexTimeStretchWorker(1, 48000, 48000, 0).getDriftLimit(), 480 * ONE);
    EXPECT_EQ(ComplexTimeStretchWorker(1, 48000, 48000, 1).getDriftLimit(), 640 * ONE);
    EXPECT_EQ(ComplexTimeStretchWorker(1, 48000, 48000, 2).getDriftLimit(), 960 * ONE);
    EXPECT_EQ(ComplexTimeStretchWorker(1, 48000, 48000, 3).getDriftLimit(), 0);
}

TEST(ComplexWorker, AtHalfSpeedThePitchStays)
{
    const int64_t frames = 96000;
    const std::vector<float> tone = test::sine(440, 48000, frames);
    ScriptedReader reader(tone, tone);
    auto worker = std::make_unique<ComplexTimeStretchWorker>(2, 48000, 48000, 1);
    worker->setup();
    const test::Played out = play(*worker, reader, 2 * frames - 8000, 256, ONE / 2, 1.0f);
    // A worker that only slowed its read would give 220 Hz, outside the searched band.
    const double f = test::strongestFrequency(out.left, 48000, 20000, 20000 + 65536, 430, 450, 0.05);
    EXPECT_NEAR(test::cents(f, 440), 0, 5);
}

TEST(ComplexWorker, AStandingTimeLineLoopsAWindowAroundIt)
{
    // A ramp makes the read position visible in the output.
    std::vector<float> ramp(40000);
    for (std::size_t i = 0; i < ramp.size(); ++i) {
        // Each frame adds 1e-4, so an output value of 0.048 means that frame 480 was read.
        ramp[i] = float(i) * 1e-4f;
    }
    const bool amplifier = engine::molvana::subbandAmplifierEnabled.load();
    // A gain would break the link between level and position. The switch is global, so it is put
    // back right after playing, before an assertion can leave the test early.
    engine::molvana::subbandAmplifierEnabled = false;
    ScriptedReader reader(ramp, ramp);
    auto worker = std::make_unique<ComplexTimeStretchWorker>(1, 48000, 48000, 0);
    worker->setup();
    const test::Played out = play(*worker, reader, 6000, 256, 0, 1.0f);
    engine::molvana::subbandAmplifierEnabled = amplifier;
    // Never beyond T + D (480 frames), mirrored to frame 0 before the start.
    for (const float v : out.left) {
        // One frame more than the 480 allowed, as a margin for rounding.
        ASSERT_LE(v, 481 * 1e-4f);
        ASSERT_GE(v, -1e-6f);
    }
    // At pitch 1 the rotation must still be exactly the identity after 6000 frames, with no error
    // built up.
    EXPECT_EQ(worker->getRotationCosine(), 1.0f);
    EXPECT_EQ(worker->getRotationSine(), 0.0f);
}

} // namespace
} // namespace tmo::core
