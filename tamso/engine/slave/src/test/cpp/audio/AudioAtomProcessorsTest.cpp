// The audio utility atoms' processors on a test engine's context: the delay
// line and its fixed-point time, the multiplexer's copies, noise, the
// envelope follower and slew limiter, the frequency shifter by its spectrum,
// and the set-up of the switcher, mute and bool atoms' engine processors.

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <cstdint>
#include <cstring>
#include <limits>
#include <vector>

#include "engine/core/Context.h"
#include "engine/event/Events.h"
#include "engine/port/Outport.h"
#include "engine/vector/AudioBuffer.h"
#include "support/TestEngine.h"
#include "tmo/audio/AudioUtilityAtomProcessors.h"
#include "tmo/audio/LevelAtomProcessors.h"
#include "tmo/audio/SwitcherAtomProcessors.h"
#include "tmo/event/BoolAtomProcessors.h"
#include "tmo/test/AtomProcessorRig.h"

namespace tmo::common_atoms {
namespace {

using test::AudioSource;
using test::EventSource;
using test::audioOut;
using test::makeProcessor;
using test::sampleAt;

// Runs single atom processors on 64-frame blocks at 48 kHz and compares their output with values
// worked out from the signal theory. A test makes a processor from its inport and outport types,
// connects sources that it can refill between blocks, and calls processFunc; where the routine
// depends on the connections, updateProcessFunc() comes after them. An empty processFunc is how a
// processor shows that it does not serve a shape. Delay lines, filters and fades keep state
// between blocks, so the number and order of blocks are part of what a test expects.
constexpr std::uint32_t FRAMES = 64;
// An audio type is the base-2 logarithm of its channel count: the follower test turns type 3 into
// 8 channels with 1u << type. The event types 25 and 26 do not follow that rule.
constexpr engine::PortType MONO = 0, STEREO = 1, QUAD = 2, OCTA = 3, INT_VALUES = 25, BOOL_VALUES = 26;
constexpr double PI = 3.141592653589793;

class AudioAtomProcessorsTest : public ::testing::Test {
protected:
    void run(engine::Processor& p) { p.processFunc.call(engine.context()); }
    engine::test::TestEngine engine{48000, FRAMES};
};

// ---- the delay ----

struct DelayRig {
    // Inport 0 takes the stereo signal, inports 1 to 3 the time, mix and feedback. The routine is
    // chosen after the connections are made. The rig owns the sources, so it must outlive the last
    // block run on p.
    DelayRig()
        : p(makeProcessor<AudioDelayProcessor>({STEREO, MONO, MONO, MONO}, {STEREO}))
        , input(FRAMES, 2)
    {
        p->connectInport(0, &input.port);
        for (std::uint32_t i = 0; i < 3; ++i) {
            p->connectInport(i + 1, &controls[i].port);
        }
        p->updateProcessFunc();
    }
    void set(float seconds, float mix, float feedback)
    {
        controls[0].constant(seconds);
        controls[1].constant(mix);
        controls[2].constant(feedback);
    }
    test::MadeProcessor<AudioDelayProcessor> p;
    AudioSource input;
    AudioSource controls[3] = {AudioSource(FRAMES), AudioSource(FRAMES), AudioSource(FRAMES)};
};

// The sum of x over the 33 frames around `at`: the interpolator's kernel
// is a windowed sinc, so an echo's gain is its taps' sum, not its peak.
double echoAt(const std::vector<float>& x, std::size_t at)
{
    double sum = 0.0;
    // The lower end is clamped because at - 16 would wrap round for an unsigned index: an echo at
    // frame 8 is summed from 0 to 24. The upper end is not clamped, so x must reach beyond at +
    // 16.
    for (std::size_t i = at < 16 ? 0 : at - 16; i <= at + 16; ++i) {
        sum += x[i];
    }
    return sum;
}

// The left output over `blocks` blocks of an impulse of (1, -1) at frame 0.
std::vector<float> impulseResponse(DelayRig& rig, engine::Processor& p, engine::Context* context, int blocks)
{
    std::vector<float> out;
    for (int b = 0; b < blocks; ++b) {
        // The impulse sits in the first frame of the first block; later blocks feed zeros and let
        // the line play out. The caller's block count must cover the last echo wanted plus 16
        // frames: 24 blocks are 1536 frames, enough for an echo at 1440.
        rig.input.frames([&](std::uint32_t i, std::uint32_t c) { return b == 0 && i == 0 ? (c == 0 ? 1.0f : -1.0f) : 0.0f; });
        p.processFunc.call(context);
        const engine::AudioBuffer* y = audioOut(p, 0);
        EXPECT_EQ(y->layout, 2u);
        for (std::uint32_t i = 0; i < FRAMES; ++i) {
            out.push_back(y->samples()[2 * i]);
            EXPECT_FLOAT_EQ(y->samples()[2 * i + 1], -y->samples()[2 * i]) << "the right channel is the left's negative";
        }
    }
    return out;
}

std::size_t loudest(const std::vector<float>& x)
{
    std::size_t best = 0;
    for (std::size_t i = 1; i < x.size(); ++i) {
        if (std::abs(x[i]) > std::abs(x[best])) {
            best = i;
        }
    }
    return best;
}

TEST_F(AudioAtomProcessorsTest, TheDelayLineIsSizedFromTheMaximumDelayTime)
{
    EXPECT_EQ(AudioDelayProcessor::ringSize(1.0, 48000.0, 2), 524288u); // 3 × 96000 + 32 rounded up
    // A maximum of zero, NaN or less than zero still yields a line of 32 samples, and a huge one
    // stops at 2^30 instead of overflowing. The expected sizes are powers of two.
    EXPECT_EQ(AudioDelayProcessor::ringSize(0.0, 48000.0, 2), 32u);
    EXPECT_EQ(AudioDelayProcessor::ringSize(std::nan(""), 48000.0, 2), 32u);
    EXPECT_EQ(AudioDelayProcessor::ringSize(-3.0, 48000.0, 2), 32u);
    EXPECT_EQ(AudioDelayProcessor::ringSize(1e300, 48000.0, 2), 1u << 30);
    DelayRig rig; // no atom: the default maximum of one second
    EXPECT_EQ(rig.p->size, 524288u);
    EXPECT_EQ(rig.p->channelCount, 2u);
    EXPECT_FALSE(rig.p->processFunc.isEmpty());
}

TEST_F(AudioAtomProcessorsTest, TheDelayTimesFixedPointSaturates)
{
    // The delay counts in 1/1024 frame, so 488 frames become 499712. At that scale 32 bits end
    // just short of 4194304 frames, about 87 s, where the value has to stick instead of wrapping
    // round to a short delay.
    const float scale = float(48000.0 * 1024.0);
    EXPECT_EQ(AudioDelayProcessor::fixedPointDelay(488.0f / 48000.0f, scale), 488u * 1024u);
    EXPECT_EQ(AudioDelayProcessor::fixedPointDelay(0.0f, scale), 0u);
    EXPECT_EQ(AudioDelayProcessor::fixedPointDelay(-1.0f, scale), 0u);
    EXPECT_EQ(AudioDelayProcessor::fixedPointDelay(std::numeric_limits<float>::quiet_NaN(), scale), 0u);
    EXPECT_EQ(AudioDelayProcessor::fixedPointDelay(1e30f, scale), UINT32_MAX);
    EXPECT_EQ(AudioDelayProcessor::fixedPointDelay(std::numeric_limits<float>::infinity(), scale), UINT32_MAX);
}

TEST_F(AudioAtomProcessorsTest, TheWetSignalIsTheInputDelayedByTheTimeLessEightFrames)
{
    struct Row {
        const char* what;
        float seconds;
        std::size_t frame; // where the impulse comes out
    };
    const Row rows[] = {
        {"0 s: the shortest, 8 frames", 0.0f, 8},
        {"NaN counts as 0", std::numeric_limits<float>::quiet_NaN(), 8},
        {"negative counts as 0", -0.5f, 8},
        {"16 frames", 16.0f / 48000.0f, 8},
        {"488 frames", 488.0f / 48000.0f, 480},
        {"1000 frames", 1000.0f / 48000.0f, 992},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        DelayRig rig;
        // Fully wet and without feedback, the impulse comes out once and the dry one at frame 0 is
        // absent. Times of 0 and of 16 frames both land on frame 8, so 16 frames is the shortest
        // time that takes effect, while 488 lands on 480.
        rig.set(row.seconds, 1.0f, 0.0f);
        const std::vector<float> y = impulseResponse(rig, *rig.p, engine.context(), 20);
        const std::size_t at = loudest(y);
        EXPECT_EQ(at, row.frame);
        EXPECT_NEAR(y[at], 0.85f, 2e-3) << "the kernel's centre tap";
        EXPECT_NEAR(echoAt(y, at), 1.0, 1e-3);
    }
    // Delays past the 32-bit range wrap around the line instead of reading outside it.
    DelayRig huge;
    huge.set(1e30f, 1.0f, 0.9f);
    impulseResponse(huge, *huge.p, engine.context(), 4);
}

TEST_F(AudioAtomProcessorsTest, FeedbackRepeatsTheEchoAndTheMixBlendsDryAndWet)
{
    DelayRig rig;
    // Feedback halves the echo on each pass and the mix halves the whole, which gives 0.5, 0.25
    // and 0.125 at frames 480, 960 and 1440. The dry impulse is a single sample and is compared
    // directly; the echoes are spread over the kernel and are compared by their sum.
    rig.set(488.0f / 48000.0f, 0.5f, 0.5f);
    const std::vector<float> y = impulseResponse(rig, *rig.p, engine.context(), 24);
    EXPECT_FLOAT_EQ(y[0], 0.5f); // half the dry impulse
    EXPECT_NEAR(echoAt(y, 480), 0.5 * 1.0, 1e-3);
    EXPECT_NEAR(echoAt(y, 960), 0.5 * 0.5, 1e-3);
    EXPECT_NEAR(echoAt(y, 1440), 0.5 * 0.25, 1e-3);
}

TEST_F(AudioAtomProcessorsTest, ADeactivatedDelayForgetsWhatItHeld)
{
    DelayRig rig;
    rig.set(488.0f / 48000.0f, 1.0f, 0.9f);
    // Four blocks are 256 frames, so the echo due at frame 480 is still in the line at the
    // deactivation. Left there, it would come out 224 frames into the silence, in the fourth
    // block.
    impulseResponse(rig, *rig.p, engine.context(), 4);
    const std::uint32_t position = rig.p->writePosition;
    rig.p->deactivate();
    rig.p->activate();
    // The position is kept, so the silence below must come from cleared contents and not from a
    // moved write point.
    EXPECT_EQ(rig.p->writePosition, position);
    rig.input.constant(0.0f);
    for (int b = 0; b < 20; ++b) {
        run(*rig.p);
        for (std::uint32_t i = 0; i < 2 * FRAMES; ++i) {
            ASSERT_EQ(audioOut(*rig.p, 0)->samples()[i], 0.0f) << b;
        }
    }
}

TEST_F(AudioAtomProcessorsTest, ADelayOtherThanStereoInAndOutHasNoRoutine)
{
    // Input and output must both be stereo. Empty type lists must also get through construction
    // and end without a routine.
    EXPECT_TRUE(makeProcessor<AudioDelayProcessor>({MONO, MONO, MONO, MONO}, {MONO})->processFunc.isEmpty());
    EXPECT_TRUE(makeProcessor<AudioDelayProcessor>({STEREO, MONO, MONO, MONO}, {MONO})->processFunc.isEmpty());
    EXPECT_TRUE(makeProcessor<AudioDelayProcessor>({}, {})->processFunc.isEmpty());
}

// ---- the multiplexer ----

TEST_F(AudioAtomProcessorsTest, TheMultiplexerCopiesTheSelectedInputOrGivesSilence)
{
    // stride is the expected layout, the distance in floats from one frame to the next; 0 stands
    // for a block made of one constant frame. With 0 the index of the last frame is 0 too, so both
    // expected rows then name the same samples.
    struct Row {
        const char* what;
        std::vector<engine::IntEvent> selector;
        bool constantSource;
        float expected[2][2]; // frames 0 and FRAMES - 1, both channels
        std::uint32_t stride;
    };
    constexpr std::int32_t CARRIED = engine::kCarriedOver;
    // Event times are in 1/256 frame, so 10 * 256 is frame 10, and kCarriedOver marks the value
    // already in force when the block starts. Selector k picks inport k + 1. A selection out of
    // range for the whole block gives a constant zero frame, while a switch inside the block gives
    // a per-frame output of stride 2.
    const Row rows[] = {
        {"input 0, constant", {{CARRIED, 0}}, true, {{1, -1}, {1, -1}}, 0},
        {"input 1, per frame", {{CARRIED, 1}}, false, {{2, -2}, {2 + FRAMES - 1, -2.0f - (FRAMES - 1)}}, 2},
        {"value M", {{CARRIED, 2}}, false, {{0, 0}, {0, 0}}, 0},
        {"value -1", {{CARRIED, -1}}, false, {{0, 0}, {0, 0}}, 0},
        {"no event", {}, false, {{0, 0}, {0, 0}}, 0},
        // The switch at frame 10: before it the old input, from it the new one, whole frames.
        {"0 then 1 at frame 10", {{CARRIED, 0}, {10 * 256, 1}}, false, {{1, -1}, {2 + FRAMES - 1, -2.0f - (FRAMES - 1)}}, 2},
        {"0 then out of range", {{CARRIED, 0}, {10 * 256, 5}}, false, {{1, -1}, {0, 0}}, 2},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        auto p = makeProcessor<MultiplexerAtomProcessor>({INT_VALUES, STEREO, STEREO}, {STEREO});
        EventSource<engine::IntEvent> selector(INT_VALUES);
        AudioSource a(FRAMES, 2), b(FRAMES, 2);
        a.frames([](std::uint32_t, std::uint32_t c) { return c == 0 ? 1.0f : -1.0f; });
        if (row.constantSource) {
            a.constant(1.0f);
            float* s = a.port.getBuffer()->samples();
            // constant() writes one value to both channels, so the right channel's copies, at the
            // odd indices of the 8-float constant frame, are negated by hand.
            for (int k = 1; k < 8; k += 2) {
                s[k] = -1.0f;
            }
        }
        b.frames([](std::uint32_t i, std::uint32_t c) { return c == 0 ? 2.0f + i : -2.0f - i; });
        selector.set(row.selector);
        p->connectInport(0, &selector.port);
        p->connectInport(1, &a.port);
        p->connectInport(2, &b.port);
        p->updateProcessFunc();
        ASSERT_FALSE(p->processFunc.isEmpty());
        run(*p);
        const engine::AudioBuffer* y = audioOut(*p, 0);
        EXPECT_EQ(y->layout, row.stride);
        const std::size_t last = std::size_t(y->layout) * (FRAMES - 1);
        EXPECT_EQ(y->samples()[0], row.expected[0][0]);
        EXPECT_EQ(y->samples()[1], row.expected[0][1]);
        EXPECT_EQ(y->samples()[last], row.expected[1][0]);
        EXPECT_EQ(y->samples()[last + 1], row.expected[1][1]);
        if (row.stride == 0) {
            for (int k = 2; k < 8; ++k) {
                EXPECT_EQ(y->samples()[k], y->samples()[k % 2]) << "the constant frame fills 32 bytes";
            }
        }
        if (std::string(row.what) == "0 then 1 at frame 10") {
            // Frame 9 still comes from a, and frame 10 is b's own frame 10, 2 + 10 = 12: the new
            // input is read at the current frame and not from its start.
            EXPECT_EQ(y->samples()[2 * 9], 1.0f);
            EXPECT_EQ(y->samples()[2 * 10], 12.0f);
            EXPECT_EQ(y->samples()[2 * 10 + 1], -12.0f);
        }
    }
}

TEST_F(AudioAtomProcessorsTest, AMultiplexerInputOfAnotherShapeThanTheOutputIsSilence)
{
    auto p = makeProcessor<MultiplexerAtomProcessor>({INT_VALUES, MONO}, {STEREO});
    EventSource<engine::IntEvent> selector(INT_VALUES);
    AudioSource mono(FRAMES, 1);
    mono.frames([](std::uint32_t i) { return 1.0f + i; });
    // One list holds its selection for the whole block; the other adds an event at frame 1 that
    // selects the same input, so a split block meets the mismatch too. The mono ramp starts at 1,
    // so a copied sample could not pass for silence.
    for (const std::vector<engine::IntEvent>& events :
         {std::vector<engine::IntEvent>{{engine::kCarriedOver, 0}},
          std::vector<engine::IntEvent>{{engine::kCarriedOver, 0}, {256, 0}}}) {
        selector.set(events);
        p->connectInport(0, &selector.port);
        p->connectInport(1, &mono.port);
        p->updateProcessFunc();
        run(*p);
        const engine::AudioBuffer* y = audioOut(*p, 0);
        for (std::uint32_t i = 0; i < (y->layout == 0 ? 8u : 2 * FRAMES); ++i) {
            ASSERT_EQ(y->samples()[i], 0.0f) << i;
        }
    }
}

// ---- noise ----

TEST_F(AudioAtomProcessorsTest, NoiseIsUniformInItsBoundsAndNeverRepeats)
{
    EXPECT_EQ(NoiseProcessor::sampleOf(0), -1.0f);
    // b - a rounds to 2 in single precision, as the standard distribution's does.
    EXPECT_EQ(NoiseProcessor::sampleOf(UINT32_MAX), 1.0f);
    EXPECT_NEAR(NoiseProcessor::sampleOf(1u << 31), 0.0f, 1e-6f);
    auto one = makeProcessor<NoiseProcessor>({}, {STEREO});
    auto two = makeProcessor<NoiseProcessor>({}, {STEREO});
    std::vector<float> previous;
    double sum = 0.0, squares = 0.0;
    std::size_t count = 0;
    // 200 blocks of 128 samples give 25600 values. The mean of that many uniform values strays by
    // about 0.0036, so the tolerance of 0.02 leaves a wide margin for random sequences. The root
    // mean square of a uniform value in -1 to 1 is 1/√3, about 0.577.
    for (int b = 0; b < 200; ++b) {
        run(*one);
        run(*two);
        const engine::AudioBuffer* y = audioOut(*one, 0);
        ASSERT_EQ(y->layout, 2u);
        std::vector<float> block(y->samples(), y->samples() + 2 * FRAMES);
        EXPECT_NE(block, previous);
        EXPECT_NE(0, std::memcmp(y->samples(), audioOut(*two, 0)->samples(), 2 * FRAMES * sizeof(float)))
            << "two processors share no seed";
        for (float v : block) {
            ASSERT_GE(v, -1.0f);
            ASSERT_LE(v, 1.0000001f);
            sum += v;
            squares += double(v) * v;
            ++count;
        }
        previous = block;
    }
    EXPECT_NEAR(sum / double(count), 0.0, 0.02);
    EXPECT_NEAR(std::sqrt(squares / double(count)), 1.0 / std::sqrt(3.0), 0.01);
}

// ---- the follower and the slew limiter ----

TEST_F(AudioAtomProcessorsTest, TheFollowerReachesOneMinusOneOverEOfThePowerInOneTimeConstant)
{
    for (engine::PortType type : {MONO, STEREO, QUAD, OCTA}) {
        const std::uint32_t channels = 1u << type;
        SCOPED_TRACE(channels);
        auto p = makeProcessor<EnvelopeFollowerProcessor>({type, MONO, MONO}, {type});
        ASSERT_FALSE(p->processFunc.isEmpty());
        AudioSource input(FRAMES, channels), attack(FRAMES), release(FRAMES);
        input.constant(1.0f);
        attack.constant(FRAMES * 4 / 48000.0f); // a time constant of 256 frames
        release.constant(0.001f);
        p->connectInport(0, &input.port);
        p->connectInport(1, &attack.port);
        p->connectInport(2, &release.port);
        // Four blocks are exactly the attack's 256 frames, so the power of a unit input has risen
        // to 1 - 1/e = 0.632 at the last frame, and the output, its root, to 0.795.
        for (int b = 0; b < 4; ++b) {
            run(*p);
        }
        const engine::AudioBuffer* y = audioOut(*p, 0);
        EXPECT_EQ(y->layout, channels);
        for (std::uint32_t c = 0; c < channels; ++c) {
            EXPECT_NEAR(y->samples()[(FRAMES - 1) * channels + c], std::sqrt(1.0 - std::exp(-1.0)), 1e-4);
        }
        // Silence: the power falls by the release coefficient per frame and
        // the output is exactly 0 once it is below the smallest normal float.
        input.constant(0.0f);
        // state holds the power and not its root. With a release of 48 frames, 64 silent frames
        // leave e^(-64/48) of it, about 0.264. The 200 blocks after that are far more than it
        // takes to sink below the smallest normal float.
        float before = p->state[0];
        run(*p);
        EXPECT_NEAR(p->state[0], before * std::pow(std::exp(-1.0 / (0.001 * 48000.0)), FRAMES), 1e-6 * before);
        for (int b = 0; b < 200; ++b) {
            run(*p);
        }
        EXPECT_LT(p->state[0], 1.1754944e-38f);
        EXPECT_EQ(y->samples()[0], 0.0f);
    }
    // An unserved channel count, or an output of another count, has no routine.
    EXPECT_TRUE(makeProcessor<EnvelopeFollowerProcessor>({24, MONO, MONO}, {MONO})->processFunc.isEmpty());
    EXPECT_TRUE(makeProcessor<EnvelopeFollowerProcessor>({STEREO, MONO, MONO}, {MONO})->processFunc.isEmpty());
}

TEST_F(AudioAtomProcessorsTest, TheFollowersRootIsTheRefinedEstimate)
{
    // 1.2e-38 lies just above the smallest normal float, about 1.1755e-38, and still gets a real
    // root; 1.0e-38 lies below it and gives 0, as zero and NaN do.
    for (float s : {1.0f, 0.5f, 2.0f, 1e-20f, 1.2e-38f, 12345.0f}) {
        EXPECT_NEAR(EnvelopeFollowerProcessor::root(s), std::sqrt(s), 1e-6 * std::sqrt(s)) << s;
    }
    EXPECT_EQ(EnvelopeFollowerProcessor::root(1.0e-38f), 0.0f);
    EXPECT_EQ(EnvelopeFollowerProcessor::root(0.0f), 0.0f);
    EXPECT_EQ(EnvelopeFollowerProcessor::root(std::numeric_limits<float>::quiet_NaN()), 0.0f);
}

TEST_F(AudioAtomProcessorsTest, TheSlewLimiterRampsAtItsRateAndRestartsFromTheInput)
{
    auto p = makeProcessor<SlewRateProcessor>({STEREO, MONO}, {STEREO});
    AudioSource input(FRAMES, 2), rate(FRAMES);
    input.constant(1.0f);
    rate.constant(1.0f);
    p->connectInport(0, &input.port);
    p->connectInport(1, &rate.port);
    std::size_t reached = 0;
    // At a rate of 1 per second the step is 1/48000 a frame, and the ramp, which starts from 0 in
    // a new processor, needs 48000 frames. The loop has two spare blocks and ends once the output
    // equals the input exactly; 48 frames, or 0.1 %, are allowed for rounding.
    for (std::size_t b = 0; b < 48000 / FRAMES + 2 && reached == 0; ++b) {
        run(*p);
        const engine::AudioBuffer* y = audioOut(*p, 0);
        for (std::uint32_t i = 0; i < FRAMES; ++i) {
            const std::size_t n = b * FRAMES + i + 1;
            if (reached == 0 && y->samples()[2 * i] == 1.0f) {
                reached = n;
            }
            if (reached == 0) {
                ASSERT_NEAR(y->samples()[2 * i], double(n) / 48000.0, 1e-3) << n;
            }
        }
    }
    EXPECT_NEAR(double(reached), 48000.0, 48.0);
    // A rate of 0 freezes the output.
    input.constant(-1.0f);
    rate.constant(0.0f);
    run(*p);
    EXPECT_EQ(audioOut(*p, 0)->samples()[2 * (FRAMES - 1)], 1.0f);
    // After a deactivation the first frame is the new input.
    p->deactivate();
    p->activate();
    // With the rate back at 1, a limiter that had kept its old output would start near 1.0 and
    // creep down instead of starting at -1.
    rate.constant(1.0f);
    run(*p);
    EXPECT_EQ(audioOut(*p, 0)->samples()[0], -1.0f);
    EXPECT_EQ(audioOut(*p, 0)->samples()[1], -1.0f);
}

// ---- the frequency shifter ----

// |DFT| at `hz` over `x` (a whole number of cycles), as a sine's amplitude.
double amplitudeAt(const std::vector<float>& x, double hz)
{
    // Correlates x with one complex exponential and scales by 2/N, so a sine of amplitude 0.5
    // reads 0.5. Over 48000 samples a whole-number frequency completes whole cycles, and other
    // whole-number tones cancel out of the sum.
    std::complex<double> sum = 0.0;
    for (std::size_t n = 0; n < x.size(); ++n) {
        sum += double(x[n]) * std::polar(1.0, -2.0 * PI * hz * double(n) / 48000.0);
    }
    return 2.0 * std::abs(sum) / double(x.size());
}

// The loudest frequency of `x` in 1 Hz steps between `from` and `to`.
double peakOf(const std::vector<float>& x, double from, double to)
{
    double best = from, top = 0.0;
    // Both ends are included. If nothing exceeds 0, `from` is returned, so a silent output fails
    // against a target 300 Hz higher.
    for (double hz = from; hz <= to; hz += 1.0) {
        const double a = amplitudeAt(x, hz);
        if (a > top) {
            top = a;
            best = hz;
        }
    }
    return best;
}

// Channel c of one second of output, after half a second of settling, for
// sines of `hz` and shifts `shift` per channel.
std::vector<std::vector<float>> shifted(engine::Processor& p, engine::Context* context, std::uint32_t channels,
                                        const double* hz, const float* shift)
{
    AudioSource input(FRAMES, channels), amount(FRAMES, channels);
    amount.frames([&](std::uint32_t, std::uint32_t c) { return shift[c]; });
    // Layout 0 turns the buffer into one constant frame. It is filled with frames() because
    // constant() takes a single value, and the stereo row needs a different shift per channel.
    amount.port.getBuffer()->layout = 0;
    p.connectInport(0, &input.port);
    p.connectInport(1, &amount.port);
    std::vector<std::vector<float>> out(channels);
    // Of the 1125 blocks, 375 are for settling and 750 are kept, which makes 48000 samples per
    // channel. The sine's phase runs on across blocks through b * FRAMES + i; restarting it in
    // each block would smear the spectrum.
    for (std::uint32_t b = 0; b < 72000 / FRAMES; ++b) {
        input.frames([&](std::uint32_t i, std::uint32_t c) {
            return 0.5 * std::sin(2.0 * PI * hz[c] * double(b * FRAMES + i) / 48000.0);
        });
        p.processFunc.call(context);
        if (b * FRAMES >= 24000) {
            const engine::AudioBuffer* y = audioOut(p, 0);
            for (std::uint32_t i = 0; i < FRAMES; ++i) {
                for (std::uint32_t c = 0; c < channels; ++c) {
                    out[c].push_back(y->samples()[i * channels + c]);
                }
            }
        }
    }
    return out;
}

TEST_F(AudioAtomProcessorsTest, TheShifterMovesEveryToneByTheShiftAtTheSameAmplitude)
{
    struct Row {
        const char* what;
        std::uint32_t channels;
        double hz[2];
        float shift[2];
    };
    const Row rows[] = {
        {"mono +100 Hz", 1, {1000, 1000}, {100, 100}},
        {"mono -100 Hz", 1, {1000, 1000}, {-100, -100}},
        {"mono 0 Hz", 1, {1000, 1000}, {0, 0}},
        {"stereo, a shift per channel", 2, {1000, 3000}, {100, -250}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        const engine::PortType type = row.channels == 1 ? MONO : STEREO;
        auto p = makeProcessor<FrequencyShifterAtomProcessor>({type, type}, {type});
        ASSERT_FALSE(p->processFunc.isEmpty());
        const auto out = shifted(*p, engine.context(), row.channels, row.hz, row.shift);
        for (std::uint32_t c = 0; c < row.channels; ++c) {
            const double target = row.hz[c] + row.shift[c];
            EXPECT_EQ(peakOf(out[c], target - 300, target + 300), target) << "channel " << c;
            const double db = 20.0 * std::log10(amplitudeAt(out[c], target) / 0.5);
            EXPECT_NEAR(db, 0.0, 0.1) << "channel " << c;
            // With a shift of 0 the input, target and mirror frequencies coincide, so these limits
            // apply to real shifts. For 1000 Hz moved up by 100, what is left at 1000 must be 60
            // dB down and the mirror at 900 must be 40 dB down.
            if (row.shift[c] != 0) {
                EXPECT_LT(amplitudeAt(out[c], row.hz[c]), 0.5 * 1e-3) << "nothing is left at the input's frequency";
                EXPECT_LT(amplitudeAt(out[c], row.hz[c] - row.shift[c]), 0.5 * 1e-2) << "nor at the mirror image";
            }
        }
    }
    // Four channels, or a shift without its input of the same count: no routine.
    EXPECT_TRUE(makeProcessor<FrequencyShifterAtomProcessor>({QUAD, QUAD}, {QUAD})->processFunc.isEmpty());
    EXPECT_TRUE(makeProcessor<FrequencyShifterAtomProcessor>({STEREO, MONO}, {MONO})->processFunc.isEmpty());
}

TEST_F(AudioAtomProcessorsTest, AShiftChangeBetweenBlocksKeepsTheOutputContinuous)
{
    auto p = makeProcessor<FrequencyShifterAtomProcessor>({MONO, MONO}, {MONO});
    AudioSource input(FRAMES), amount(FRAMES);
    p->connectInport(0, &input.port);
    p->connectInport(1, &amount.port);
    float previous = 0.0f, largestStep = 0.0f;
    for (std::uint32_t b = 0; b < 2000; ++b) {
        // The output tone moves from 550 to 900 Hz at block 1000. The limit below is about 0.062
        // per frame, while a phase jump at the change could step by as much as 1.0.
        amount.constant(b < 1000 ? 50.0f : 400.0f);
        input.frames([&](std::uint32_t i) { return 0.5 * std::sin(2.0 * PI * 500.0 * double(b * FRAMES + i) / 48000.0); });
        run(*p);
        const engine::AudioBuffer* y = audioOut(*p, 0);
        for (std::uint32_t i = 0; i < FRAMES; ++i) {
            // The opening blocks are left out while the output settles, but previous is tracked
            // through them, so the first step measured is between neighbouring samples.
            if (b > 100) {
                largestStep = std::max(largestStep, std::abs(y->samples()[i] - previous));
            }
            previous = y->samples()[i];
        }
    }
    // A 900 Hz sine of amplitude 0.5 moves by at most 2π·900/48000·0.5 per frame.
    EXPECT_LT(largestStep, 2.0 * PI * 900.0 / 48000.0 * 0.5 * 1.05);
}

// ---- switcher, mute, bools ----

TEST_F(AudioAtomProcessorsTest, TheSwitcherTakesItsFirstSelectionAtOnceAndFadesOverTenMilliseconds)
{
    auto p = makeProcessor<AudioSwitcherAtomProcessor>({MONO, MONO, BOOL_VALUES}, {MONO});
    EXPECT_TRUE(p->jumpNext);
    EXPECT_EQ(p->mix, 0.0f);
    EXPECT_EQ(p->mixStep, 0.0f);
    EXPECT_EQ(p->fadeRate, 99.99999f / 48000.0f);
    AudioSource a(FRAMES), b(FRAMES);
    a.constant(1.0f);
    b.constant(2.0f);
    EventSource<engine::BoolEvent> selector(BOOL_VALUES);
    selector.set({{0, true}});
    p->connectInport(0, &a.port);
    p->connectInport(1, &b.port);
    p->connectInport(2, &selector.port);
    p->updateProcessFunc();
    run(*p);
    const auto* out = static_cast<engine::AudioOutport*>(p->getOutport(0))->resolveAudio();
    EXPECT_EQ(sampleAt(out, 0), 2.0f) << "the second input from the first frame";
    // Toggled: the fade takes just over 480 frames.
    selector.set({{0, false}});
    int frames = 0;
    for (int block = 0; block < 10 && p->mix > 0.0f; ++block) {
        run(*p);
        // The toggle belongs to the first fading block alone; after it the selection is carried
        // over. Frames are counted in whole blocks, so a fade of 481 frames reads as 512, inside
        // the bounds of 480 and 544.
        selector.set({{engine::kCarriedOver, false}});
        frames += FRAMES;
    }
    EXPECT_EQ(p->mix, 0.0f);
    EXPECT_GE(frames, 480);
    EXPECT_LE(frames, 480 + FRAMES);
}

TEST_F(AudioAtomProcessorsTest, BoolAtomsOfAnUnservedShapeHaveNoRoutine)
{
    EventSource<engine::BoolEvent> a(BOOL_VALUES), b(BOOL_VALUES);
    a.set({{0, true}});
    b.set({{0, true}});
    {
        auto p = makeProcessor<BoolAndAtomProcessor>({BOOL_VALUES, BOOL_VALUES}, {BOOL_VALUES});
        p->connectInport(0, &a.port);
        p->updateProcessFunc();
        EXPECT_TRUE(p->processFunc.isEmpty()) << "one input unconnected";
        p->connectInport(1, &b.port);
        p->updateProcessFunc();
        ASSERT_FALSE(p->processFunc.isEmpty());
        run(*p);
        const engine::EventBufferBase* out = static_cast<engine::EventOutport*>(p->getOutport(0))->getBuffer();
        ASSERT_GT(out->count, 0u);
        EXPECT_TRUE(out->event<engine::BoolEvent>(out->count - 1u).value);
    }
    for (const engine::PortTypeList& in : {engine::PortTypeList{BOOL_VALUES}, engine::PortTypeList{},
                                           engine::PortTypeList{BOOL_VALUES, BOOL_VALUES, BOOL_VALUES, BOOL_VALUES, BOOL_VALUES}}) {
        SCOPED_TRACE(in.size());
        auto both = makeProcessor<BoolAndAtomProcessor>(in, {BOOL_VALUES});
        auto either = makeProcessor<BoolOrAtomProcessor>(in, {BOOL_VALUES});
        // The inputs are connected throughout, so an empty routine comes from the count of 1, 0 or
        // 5 inputs and not from a missing connection.
        for (std::uint32_t i = 0; i < in.size(); ++i) {
            both->connectInport(i, &a.port);
            either->connectInport(i, &a.port);
        }
        both->updateProcessFunc();
        either->updateProcessFunc();
        EXPECT_TRUE(both->processFunc.isEmpty());
        EXPECT_TRUE(either->processFunc.isEmpty());
    }
    EXPECT_TRUE(makeProcessor<BoolOrAtomProcessor>({BOOL_VALUES, BOOL_VALUES}, {})->processFunc.isEmpty());
}

} // namespace
} // namespace tmo::common_atoms
