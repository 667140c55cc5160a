// The dynamics atoms' processors on a test engine's context: the soft-knee
// gain curve in each of its sixteen forms, the feedback compressor's
// settling, and the gain detector's follower in both domains.

#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <cstdint>
#include <random>

#include "engine/core/Context.h"
#include "engine/event/Events.h"
#include "engine/port/Outport.h"
#include "engine/vector/AudioBuffer.h"
#include "support/TestEngine.h"
#include "tmo/dynamics/DynamicsAtomProcessors.h"
#include "tmo/test/AtomProcessorRig.h"

namespace tmo::common_atoms {
namespace {

using test::AudioSource;
using test::EventSource;
using test::audioOut;
using test::makeProcessor;
using test::sampleAt;

// Builds processors directly, feeds them constant or per-frame sources, calls their process
// function by hand on a 48 kHz, 64-frame context and reads back the output buffers or the
// processors' public state. Sources are connected to the inports by index before the first run.
// The gain curve is checked against worked decibel values, a separate double-precision model and a
// float recomputation. The compressor and the detector carry state from one run to the next, so
// their tests depend on the order of runs, and each case that needs a fresh start builds its own
// rig.
constexpr std::uint32_t FRAMES = 64;
constexpr engine::PortType MONO = 0, STEREO = 1, INT_VALUES = 25;

class DynamicsAtomProcessorsTest : public ::testing::Test {
protected:
    void run(engine::Processor& p) { p.processFunc.call(engine.context()); }
    engine::test::TestEngine engine{48000, FRAMES};
};

// Double-precision reference for one side of the curve: d is the distance past the threshold in
// dB, w the half-width of the knee. It gives 0 up to d = -w, (d + w)² / 4w inside the knee and d
// from there on. The pieces meet, since at d = w the square gives 4w² / 4w = w.
double kneeModel(double d, double w)
{
    const double past = std::max(d, 0.0);
    // As past is at least 0, this branch also takes zero and negative widths, so the division by w
    // below only sees a positive w.
    if (w <= past) {
        return past;
    }
    // Without the clamp the square would rise again below the knee: d = -8 with w = 5 would give
    // 0.45 instead of 0.
    const double m = std::max(d + w, 0.0);
    return 0.25 * m * m / w;
}

TEST_F(DynamicsAtomProcessorsTest, TheGainCurveFollowsItsKneesAndThresholds)
{
    // The seven floats stand in inport order, 0 to 6, and are copied to the sources in that order,
    // so moving a field means moving the port it feeds.
    struct Row {
        float level, lowThreshold, lowSlope, lowKnee, highThreshold, highSlope, highKnee;
        double gainDb;
    };
    // The gain is lowSlope · knee(lowThreshold - level) - highSlope · knee(level - highThreshold).
    // At level -20 with a knee of 5, d is 0, the knee gives 0.25 · 25 / 5 = 1.25, and 1.25 · 0.75
    // makes the -0.9375 dB of the fourth row.
    const Row rows[] = {
        {-30, -60, 0.5f, 0, -20, 0.75f, 0, 0.0},          // between the thresholds
        {-10, -60, 0, 0, -20, 0.75f, 0, -7.5},            // ratio 4, hard knee
        {-10, -60, 0, 0, -20, 0.75f, 5, -7.5},            // past the knee
        {-20, -60, 0, 0, -20, 0.75f, 5, -0.9375},         // at the threshold, inside the knee
        {-25, -60, 0, 0, -20, 0.75f, 5, 0.0},             // d = -W
        {-15, -60, 0, 0, -20, 0.75f, 5, -3.75},           // d = +W
        {-70, -60, 0.5f, 0, -20, 0.75f, 0, 5.0},          // upward below T_lo
        {-70, -60, -1.0f, 4, -20, 0.75f, 0, -10.0},       // expansion past the lower knee
        {-20, -60, 0, 0, -20, 0.75f, -2, 0.0},            // a negative knee is the hard one
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(testing::Message() << "L " << row.level << " W_hi " << row.highKnee);
        AudioSource sources[7] = {AudioSource(FRAMES), AudioSource(FRAMES), AudioSource(FRAMES), AudioSource(FRAMES),
                                  AudioSource(FRAMES), AudioSource(FRAMES), AudioSource(FRAMES)};
        const float values[7] = {row.level, row.lowThreshold, row.lowSlope, row.lowKnee,
                                 row.highThreshold, row.highSlope, row.highKnee};
        auto p = makeProcessor<DynamicsGainComputerAtomProcessor>({0, 0, 0, 0, 0, 0, 0}, {MONO});
        for (std::uint32_t i = 0; i < 7; ++i) {
            sources[i].constant(values[i]);
            p->connectInport(i, &sources[i].port);
        }
        p->updateProcessFunc();
        run(*p);
        const engine::AudioBuffer* out = audioOut(*p, 0);
        EXPECT_EQ(out->layout, 1u);
        // The rows are in dB but the output is a linear factor, hence 10^(dB / 20). With constant
        // inputs the first and last frames must agree.
        EXPECT_NEAR(sampleAt(out, 0), std::pow(10.0, row.gainDb / 20.0), 2e-6);
        EXPECT_NEAR(sampleAt(out, FRAMES - 1), std::pow(10.0, row.gainDb / 20.0), 2e-6);
    }
    EXPECT_NEAR(std::pow(10.0, -7.5 / 20.0), 0.4217, 1e-4);
}

// Each of the sixteen forms (constant knees, constant-zero slopes) computes
// what the general formula gives for the same frames.
TEST_F(DynamicsAtomProcessorsTest, EverySpecialisedFormMatchesTheGeneralCurve)
{
    // A fixed seed makes the generator's sequence the same on each run, so a failing variant can
    // be reproduced.
    std::mt19937 random(7);
    std::uniform_real_distribution<float> level(-90, 0), threshold(-60, -10), slope(-1, 1), knee(0, 12);
    // The bits of variant choose the constant inputs: 1 the low knee, 2 the high knee, 4 the low
    // slope, 8 the high slope. Variant 13 = 8 + 4 + 1 has both slopes at zero and the low knee
    // constant, leaving only the high knee to vary.
    for (unsigned variant = 0; variant < 16; ++variant) {
        SCOPED_TRACE(variant);
        AudioSource sources[7] = {AudioSource(FRAMES), AudioSource(FRAMES), AudioSource(FRAMES), AudioSource(FRAMES),
                                  AudioSource(FRAMES), AudioSource(FRAMES), AudioSource(FRAMES)};
        std::vector<float> frames[7];
        for (auto& f : frames) {
            f.resize(FRAMES);
        }
        for (std::uint32_t i = 0; i < FRAMES; ++i) {
            frames[0][i] = level(random);
            // The shift puts the low threshold between -80 and -30 while the high one lies between
            // -60 and -10. The two ranges overlap, so some frames have both sides of the curve
            // active at once.
            frames[1][i] = threshold(random) - 20;
            frames[2][i] = slope(random);
            frames[3][i] = knee(random);
            frames[4][i] = threshold(random);
            frames[5][i] = slope(random);
            frames[6][i] = knee(random);
        }
        // The variant's constant inputs hold one value for the chunk.
        const bool constant[7] = {false, false, (variant & 4) != 0, (variant & 1) != 0, false, (variant & 8) != 0,
                                  (variant & 2) != 0};
        for (std::uint32_t k = 0; k < 7; ++k) {
            if (constant[k]) {
                // Constant slopes must be exactly 0, while a constant knee may be any value and
                // takes that of its first frame. The value is written back to frames as well, so
                // the model below reads what the processor was fed.
                const float v = (k == 2 || k == 5) ? 0.0f : frames[k][0];
                std::fill(frames[k].begin(), frames[k].end(), v);
                sources[k].constant(v);
            } else {
                sources[k].frames([&](std::uint32_t i) { return frames[k][i % FRAMES]; });
            }
        }
        auto p = makeProcessor<DynamicsGainComputerAtomProcessor>({0, 0, 0, 0, 0, 0, 0}, {MONO});
        for (std::uint32_t i = 0; i < 7; ++i) {
            p->connectInport(i, &sources[i].port);
        }
        p->updateProcessFunc();
        run(*p);
        const engine::AudioBuffer* out = audioOut(*p, 0);
        for (std::uint32_t i = 0; i < FRAMES; ++i) {
            // The low side adds gain below its threshold and the high side takes it away above its
            // own, so the distances are formed with opposite signs.
            const double db = frames[2][i] * kneeModel(frames[1][i] - frames[0][i], frames[3][i]) -
                              frames[5][i] * kneeModel(frames[0][i] - frames[4][i], frames[6][i]);
            const double expected = std::pow(10.0, db / 20.0);
            // The tolerance is absolute up to unity gain and relative above it. A slope of 1 over
            // 60 dB gives a gain of 1000, where a fixed 1e-5 would be finer than float can hold.
            ASSERT_NEAR(sampleAt(out, i), expected, 1e-5 * std::max(1.0, expected)) << i;
        }
        // Variants 12 to 15 are exactly those with both slope bits set, as 12 = 8 + 4.
        if (variant >= 12) {
            // Both slopes constant zero: exactly unity.
            for (std::uint32_t i = 0; i < FRAMES; ++i) {
                ASSERT_EQ(sampleAt(out, i), 1.0f) << i;
            }
        }
    }
}

// The curve runs a register of frames at a time and the chunk's last few one
// by one; both round as the one-frame curve does, on every channel.
TEST_F(DynamicsAtomProcessorsTest, FramesInRegistersAndTheLastFewGiveTheOneFrameCurveExactly)
{
    // An odd count leaves a remainder for any register of two or more frames in a power of two: 61
    // is 15 · 4 + 1, or 7 · 8 + 5.
    constexpr std::uint32_t ODD = 61;
    // The fixture's engine has chunks of 64 frames, so this test needs its own and passes that
    // context to the process function instead of using run.
    engine::test::TestEngine odd(48000, ODD);
    std::mt19937 random(11);
    std::uniform_real_distribution<float> level(-90, 0), threshold(-60, -10), slope(-1, 1), knee(0, 12);
    for (bool constantKnees : {false, true}) {
        SCOPED_TRACE(constantKnees);
        AudioSource sources[7] = {AudioSource(ODD), AudioSource(ODD), AudioSource(ODD), AudioSource(ODD),
                                  AudioSource(ODD), AudioSource(ODD), AudioSource(ODD)};
        std::vector<float> frames[7];
        for (std::uint32_t k = 0; k < 7; ++k) {
            frames[k].resize(ODD);
            for (float& v : frames[k]) {
                v = k == 0 ? level(random) : k == 2 || k == 5 ? slope(random) : k == 3 || k == 6 ? knee(random)
                                                                                                : threshold(random);
            }
            if (constantKnees && (k == 3 || k == 6)) {
                std::fill(frames[k].begin(), frames[k].end(), frames[k][0]);
                sources[k].constant(frames[k][0]);
            } else {
                sources[k].frames([&](std::uint32_t i) { return frames[k][i]; });
            }
        }
        auto p = makeProcessor<DynamicsGainComputerAtomProcessor>({0, 0, 0, 0, 0, 0, 0}, {STEREO});
        for (std::uint32_t i = 0; i < 7; ++i) {
            p->connectInport(i, &sources[i].port);
        }
        p->updateProcessFunc();
        p->processFunc.call(odd.context());
        const engine::AudioBuffer* out = audioOut(*p, 0);
        ASSERT_EQ(out->channels, 2u);
        for (std::uint32_t i = 0; i < ODD; ++i) {
            // The sum is built in float, low side first, because the comparison below is exact and
            // another grouping could round differently. It uses the processor's own knee, so this
            // test shows that the paths agree, not that the curve has the right shape.
            float db = 0.0f;
            db += frames[2][i] * DynamicsGainComputerAtomProcessor::knee(frames[1][i] - frames[0][i], frames[3][i]);
            db -= frames[5][i] * DynamicsGainComputerAtomProcessor::knee(frames[0][i] - frames[4][i], frames[6][i]);
            // The factor is ln(10) / 20, which turns 10^(db / 20) into a single exponential.
            const float expected = std::exp(db * 0.115129255f);
            // Stereo samples are interleaved, so frame i has its channels at 2i and 2i + 1. Both
            // carry the one gain computed from the mono inputs.
            ASSERT_EQ(out->samples()[2 * i], expected) << i;
            ASSERT_EQ(out->samples()[2 * i + 1], expected) << i;
        }
    }
}

// The two differ in their process function: the gate's is empty and must not be called, while the
// plain computer has one that can run with its inport unconnected.
TEST_F(DynamicsAtomProcessorsTest, GateAndAbstractGainComputersComputeNothing)
{
    auto gate = makeProcessor<GateGainComputerAtomProcessor>({0}, {MONO});
    EXPECT_TRUE(gate->processFunc.isEmpty());
    auto plain = makeProcessor<GainComputerAtomProcessor>({0}, {MONO});
    ASSERT_FALSE(plain->processFunc.isEmpty());
    run(*plain); // writes nothing, reads nothing
}

// Inport 0 takes the audio and inports 1 to 6 the controls, so controls[n] feeds inport n + 1.
// Outport 0 is the compressed audio and outport 1 the gain, which stays mono for stereo input too.
struct CompressorRig {
    explicit CompressorRig(std::uint32_t channels)
        : p(makeProcessor<FeedbackCompressorAtomProcessor>({channels == 1 ? MONO : STEREO, 0, 0, 0, 0, 0, 0},
                                                           {channels == 1 ? MONO : STEREO, MONO}))
        , input(FRAMES, channels)
    {
        p->connectInport(0, &input.port);
        for (std::uint32_t i = 1; i < 7; ++i) {
            p->connectInport(i, &controls[i - 1].port);
        }
        p->updateProcessFunc();
    }
    // Inports 3 and 4, fed by controls[2] and controls[3], are connected but keep the value their
    // source starts with.
    void set(float threshold, float amount, float attack, float release)
    {
        controls[0].constant(threshold);
        controls[1].constant(amount);
        controls[4].constant(attack);
        controls[5].constant(release);
    }
    test::MadeProcessor<FeedbackCompressorAtomProcessor> p;
    AudioSource input;
    AudioSource controls[6] = {AudioSource(FRAMES), AudioSource(FRAMES), AudioSource(FRAMES), AudioSource(FRAMES),
                               AudioSource(FRAMES), AudioSource(FRAMES)};
};

TEST_F(DynamicsAtomProcessorsTest, TheCompressorSettlesOnItsFixedPointByFeedback)
{
    // The figures follow target = 1 - s · (1 - T / (x · g)) with T = 0.5, s = 0.75 and x = 1. From
    // g = 1 the target is 0.625, and from 0.625 it is 1 - 0.75 · (1 - 0.8) = 0.85. The value that
    // maps to itself is 0.75, and near it each step turns the error round and shrinks it to about
    // two thirds.
    CompressorRig rig(1);
    rig.set(0.5f, 0.75f, 0.0f, 0.0f);
    rig.input.constant(1.0f);
    run(*rig.p);
    const engine::AudioBuffer* audio = audioOut(*rig.p, 0);
    const engine::AudioBuffer* gain = audioOut(*rig.p, 1);
    EXPECT_EQ(sampleAt(gain, 0), 1.0f);           // the state before frame 0's update
    EXPECT_FLOAT_EQ(sampleAt(audio, 0), 0.390625f); // 0.625²
    EXPECT_FLOAT_EQ(sampleAt(gain, 1), 0.625f);
    EXPECT_FLOAT_EQ(sampleAt(gain, 2), 0.85f);    // released at once to the next target
    for (int block = 0; block < 20; ++block) {
        run(*rig.p);
    }
    EXPECT_NEAR(rig.p->gain, 0.75f, 1e-4);
    // Deactivation keeps the state.
    rig.p->deactivate();
    EXPECT_NEAR(rig.p->gain, 0.75f, 1e-4);
}

TEST_F(DynamicsAtomProcessorsTest, TheCompressorWithoutAmountOrThresholdStaysFinite)
{
    {
        SCOPED_TRACE("s = 0: the target is 1, the output x·g²");
        CompressorRig rig(2);
        rig.set(0.1f, 0.0f, 0.01f, 0.05f);
        // Starting below the target of 1 makes the gain rise, so it is the release time and not
        // the attack time that sets the first step.
        rig.p->gain = 0.5f;
        rig.input.frames([](std::uint32_t i, std::uint32_t c) { return c == 0 ? 0.5f : -0.25f; });
        run(*rig.p);
        const engine::AudioBuffer* audio = audioOut(*rig.p, 0);
        // The exponent makes the distance to the target fall to about a tenth over the release
        // time, here 48000 · 0.05 = 2400 frames. One frame therefore moves the gain only from 0.5
        // to about 0.5005.
        const float c = float(std::exp2(-3.321928073389531 / double(float(48000 * 0.05))));
        const float g0 = 1.0f + c * (0.5f - 1.0f);
        EXPECT_FLOAT_EQ(audio->samples()[0], 0.5f * g0 * g0);
        EXPECT_FLOAT_EQ(audio->samples()[1], -0.25f * g0 * g0);
    }
    // Silence comes first, where a plain T / level would divide by zero, then full scale on the
    // same rig. With the threshold counted as 0 the target is 1 - 0.75 = 0.25, which is why the
    // gain must end below 0.5.
    for (float threshold : {0.0f, -1.0f, NAN}) {
        SCOPED_TRACE(threshold);
        CompressorRig rig(1);
        rig.set(threshold, 0.75f, 0.0f, 0.0f);
        rig.input.constant(0.0f);
        run(*rig.p);
        EXPECT_TRUE(std::isfinite(rig.p->gain));
        EXPECT_FLOAT_EQ(rig.p->gain, 1.0f);
        rig.input.constant(1.0f);
        run(*rig.p);
        EXPECT_TRUE(std::isfinite(rig.p->gain));
        EXPECT_LT(rig.p->gain, 0.5f);
    }
}

struct DetectorRig {
    explicit DetectorRig(std::uint32_t channels)
        : p(makeProcessor<GainDetectorAtomProcessor>({channels == 1 ? MONO : STEREO, MONO, MONO, INT_VALUES}, {MONO}))
        , input(FRAMES, channels)
    {
        p->connectInport(0, &input.port);
        p->connectInport(1, &attack.port);
        p->connectInport(2, &release.port);
        p->connectInport(3, &domain.port);
        domainIs(0);
    }
    // Replaces the whole event list with one event at time 0, so the domain holds from the first
    // frame of the next run.
    void domainIs(std::int32_t value) { domain.set({{0, value}}); }
    test::MadeProcessor<GainDetectorAtomProcessor> p;
    AudioSource input, attack{FRAMES}, release{FRAMES};
    EventSource<engine::IntEvent> domain{INT_VALUES};
};

// Both floors match one linear value of 1e-15: 20 · log10 gives -300 dB for a peak and 10 · log10
// gives -150 dB for a mean square. The stereo mean square of 0.5 and 0 is 0.25 / 2 = 0.125, about
// -9.03 dB.
TEST_F(DynamicsAtomProcessorsTest, TheDetectorFollowsPeakOrMeanSquareToItsFloors)
{
    struct Row {
        const char* name;
        std::uint32_t channels;
        std::int32_t domain;
        float left, right;
        float expectedDb;
    };
    const Row rows[] = {
        {"peak of 1", 1, 0, 1.0f, 1.0f, 0.0f},
        {"silence, peak floor", 1, 0, 0.0f, 0.0f, -300.0f},
        {"silence, rms floor", 1, 1, 0.0f, 0.0f, -150.0f},
        {"stereo peak: the louder side", 2, 0, 0.25f, -0.5f, float(20 * std::log10(0.5))},
        {"stereo rms: the mean of the squares", 2, 1, 0.5f, 0.0f, float(10 * std::log10(0.125))},
        {"an unknown domain counts as peak", 1, 7, 0.5f, 0.5f, float(20 * std::log10(0.5))},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        DetectorRig rig(row.channels);
        rig.domainIs(row.domain);
        rig.input.frames([&](std::uint32_t, std::uint32_t c) { return c == 0 ? row.left : row.right; });
        run(*rig.p);
        const engine::AudioBuffer* out = audioOut(*rig.p, 0);
        EXPECT_NEAR(sampleAt(out, 0), row.expectedDb, 1e-4);
        EXPECT_NEAR(sampleAt(out, FRAMES - 1), row.expectedDb, 1e-4);
    }
}

TEST_F(DynamicsAtomProcessorsTest, TheDetectorSmoothsWithItsTimesAndStartsAgainWhenDeactivated)
{
    DetectorRig rig(1);
    rig.attack.constant(0.001f);
    rig.release.constant(0.1f);
    rig.input.constant(1.0f);
    run(*rig.p);
    // This time is a plain time constant, unlike the compressor's: 0.001 s is 48 frames, so the
    // factor is exp(-1 / 48). After 64 frames the envelope stands at 1 - exp(-64 / 48), about
    // 0.736 or -2.66 dB. The input only rises, so the release time plays no part.
    const float attack = std::exp(1.0f / (-48000.0f * 0.001f));
    float e = 0.0f;
    for (std::uint32_t i = 0; i < FRAMES; ++i) {
        e = 1.0f + attack * (e - 1.0f);
    }
    EXPECT_NEAR(rig.p->envelope, e, 1e-6);
    EXPECT_NEAR(sampleAt(audioOut(*rig.p, 0), FRAMES - 1), 20 * std::log10(e), 1e-4);
    rig.p->deactivate();
    // Unlike the compressor, which keeps its gain, the detector goes back to 0 when deactivated.
    EXPECT_EQ(rig.p->envelope, 0.0f);

    // Unconnected input: a constant 0.0, and nothing runs.
    rig.p->getInport(0)->disconnect();
    // The processor is told only after the port has been disconnected, so it finds the port
    // already open when it reacts.
    rig.p->inportDisconnected(0);
    EXPECT_TRUE(rig.p->processFunc.isEmpty());
    const engine::AudioBuffer* out = audioOut(*rig.p, 0);
    // A compressed buffer holds one frame for the whole chunk, so only sample 0 is read. The
    // output is in dB, so this 0.0 means full level and is not the -300 that connected silence
    // gives.
    EXPECT_TRUE(out->isCompressed());
    EXPECT_EQ(out->samples()[0], 0.0f);
}

} // namespace
} // namespace tmo::common_atoms
