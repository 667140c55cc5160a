// The state-variable filter's processor against a scalar model of its
// equations fed the coefficient buffers the buffer operations make: every
// lane layout, sub-step count and limiter variant, 1, 2, 4 and 8 channels,
// every filter type, over modulated and compressed blocks. Built into the
// tests of both instruction-set levels, each with its own rounding.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <functional>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "SvfReference.h"
#include "SvfRig.h"
#include "engine/core/Context.h"
#include "engine/vector/AudioBuffer.h"
#include "support/TestEngine.h"
#include "tmo/filter/SvfFilterAtomProcessor.h"

namespace tmo::common_atoms {
namespace {

using engine::AudioBuffer;
using engine::AudioBufferPtr;
using Processor = SvfFilterAtomProcessor;

// The model divides by this rate to get the sampling period, and the engine fixture is built with
// it, so both sides work with the same rate.
constexpr double RATE = 48000.0;
constexpr uint32_t FRAMES = 600; // three passes of the coefficient stages, the last one short
constexpr float NaN = std::numeric_limits<float>::quiet_NaN();

// Comparing bit patterns is stricter than comparing floats: 0.0 and -0.0 differ here though ==
// calls them equal, and two NaNs of one pattern match though == calls them different.
uint32_t bits(float v)
{
    uint32_t b;
    std::memcpy(&b, &v, 4);
    return b;
}

// The rig of the tests: blocks of FRAMES.
struct Rig : test::SvfRig {
    explicit Rig(uint32_t channels, bool withEnable = false, uint32_t controlChannels = 1)
        : SvfRig(channels, FRAMES, withEnable, controlChannels) {}
};

// Each call makes a new one-channel buffer of FRAMES. The coefficient stages may leave it
// compressed, so read it through at(), which honours the layout.
AudioBufferPtr mono()
{
    return AudioBufferPtr(AudioBuffer::create(FRAMES, 1));
}

// Layout 0 means one frame stands for the whole block, so the frame index is dropped. In a stereo
// buffer, frame 5 of channel 1 is sample 11 when stored per frame and sample 1 when compressed.
float at(const AudioBuffer& b, uint32_t frame, uint32_t channel = 0)
{
    return b.samples()[std::size_t(b.layout == 0 ? 0 : frame) * b.channels + channel];
}

// The model's output for one block of the rig's current inputs, its state
// carried in `state`.
std::vector<float> modelBlock(const Rig& rig, int type, int n, bool limiter, int32_t resonanceMode,
                              float inverseClipGain, std::vector<test::Channel>& state, uint32_t frames)
{
    // The kernel's rules replace the requested settings, so the code below uses kn.steps and
    // kn.limit: type 8 asked for n 1 without a limiter runs two sub-steps and limits.
    const test::Kernel kn = test::Kernel::of(type, n, limiter);
    const AudioBuffer& x = rig.in.buffer();
    std::vector<float> out(std::size_t(frames) * rig.channels);
    // A type without a filter gives the input back and leaves `state` alone, so a later filtering
    // block goes on from the old state.
    if (!kn.filters()) {
        for (uint32_t i = 0; i < frames; ++i) {
            for (uint32_t c = 0; c < rig.channels; ++c) {
                out[std::size_t(i) * rig.channels + c] = at(x, i, c);
            }
        }
        return out;
    }
    // Not every branch makes all five. The shelves get only g and G, which is enough because
    // frame() fixes their damping at 1 and never uses k, s or q for them.
    AudioBufferPtr g = mono(), k = mono(), G = mono(), s = mono(), q = mono();
    // The damping is followed through a pointer because prepareCoefficients may answer a buffer
    // other than k: in resonance mode 1 it answers the resonance input itself.
    const AudioBuffer* damping = k.get();
    const double period = 1.0 / RATE;
    if (type == 3) {
        // The bell has its own stage, which also makes q. It takes no step count and no resonance
        // mode, so neither can alter a bell.
        Processor::prepareGainCoefficients(rig.cutoff.buffer(), rig.resonance.buffer(), rig.gain.buffer(), period,
                                           inverseClipGain, kn.limit, *g, *k, *G, *q, s.get(), frames);
    } else if (type == 5 || type == 6) {
        Processor::prepareCutoffCoefficients(n, rig.cutoff.buffer(), period, *g, *G, frames);
    } else {
        // The returned pointer must be kept: reading k directly would ignore the resonance in mode
        // 1.
        damping = Processor::prepareCoefficients(kn.steps, rig.cutoff.buffer(), rig.resonance.buffer(),
                                                 resonanceMode, period, inverseClipGain, kn.limit, *g, *k, *G,
                                                 s.get(), frames);
    }
    for (uint32_t i = 0; i < frames; ++i) {
        // The order is that of the fields of Coefficients: g, k, G, s, q, A. A is the raw gain
        // input, which only the shelves use in frame().
        const test::Coefficients c{at(*g, i), at(*damping, i), at(*G, i), at(*s, i), at(*q, i),
                                   at(rig.gain.buffer(), i)};
        // `state` needs at least rig.channels entries. Channels share a frame's coefficients, but
        // each advances its own state.
        for (uint32_t ch = 0; ch < rig.channels; ++ch) {
            out[std::size_t(i) * rig.channels + ch] = test::frame(kn, c, at(x, i, ch), state[ch]);
        }
    }
    return out;
}

// GoogleTest builds a new fixture for each test, so the engine and the random sequence start
// afresh and no test depends on which ran before it.
class SvfFilterKernelsTest : public ::testing::Test {
protected:
    engine::Context* context(uint32_t frames = FRAMES)
    {
        // The context is one shared object, so the length is written at every call. A run with
        // context(0) therefore leaves no trace in the next plain context().
        engine.context()->chunkLength = frames;
        return engine.context();
    }

    engine::test::TestEngine engine{RATE, FRAMES};
    // The fixed seed makes a failing block come back on the next run.
    std::mt19937 random{94};
};

// Noise of `channels`, and per-frame controls that sweep the cutoff from
// 40 Hz to beyond the ceiling, the resonance and the gain.
void modulate(const Rig& rig, std::mt19937& random, uint32_t block, bool compressedControls, bool r2)
{
    std::uniform_real_distribution<float> noise(-1.0f, 1.0f);
    std::vector<float> x(std::size_t(FRAMES) * rig.channels);
    for (float& v : x) {
        v = noise(random);
    }
    rig.in.set(x);
    // Only the controls are constant here; the audio stays per-frame noise. Block 1 jumps to a
    // cutoff above the ceiling and, in Q mode, to 0.05, which is under the damping floor, so the
    // step between blocks is tested with the limits.
    if (compressedControls) {
        rig.cutoff.constant(block == 0 ? 1200.0f : 31000.0f);
        rig.resonance.constant(r2 ? 0.3f : (block == 0 ? 4.0f : 0.05f));
        rig.gain.constant(block == 0 ? 3.0f : 0.3f);
        return;
    }
    std::vector<float> fc(FRAMES), res(FRAMES), a(FRAMES);
    for (uint32_t i = 0; i < FRAMES; ++i) {
        // t runs from 0 to 1 over two blocks: block 0 covers 0 to just under 0.5, and block 1
        // starts at 600/1200 = 0.5, so the curves join without a jump.
        const double t = double(i + block * FRAMES) / double(2 * FRAMES);
        // At t = 0 the exponent is 0 and the cutoff 40 Hz. At t = 0.5 it is 10, giving 40·1024 =
        // 40960 Hz at the first frame of block 1, after which the sweep falls back.
        fc[i] = float(40.0 * std::pow(2.0, 10.0 * (0.5 - 0.5 * std::cos(6.283185307179586 * t))));
        // As a Q, the sweep starts at 0.05 and passes the floor of 0.1 near frame 77, so one block
        // holds frames on both sides of the floor.
        res[i] = r2 ? float(0.02 + 1.9 * t) : float(0.05 + 12.0 * t * t);
        // The gain passes 1 at t = 0.16, frame 192 of block 0, so bells and shelves both cut and
        // boost within a block.
        a[i] = float(0.2 + 5.0 * t);
    }
    rig.cutoff.set(fc);
    rig.resonance.set(res);
    rig.gain.set(a);
}

TEST_F(SvfFilterKernelsTest, EveryDispatcherEqualsTheModelInEveryTypeBitForBit)
{
    // Only types that filter are listed; 9, 10 and those from 13 up copy the input and have a test
    // of their own.
    const int types[] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 11, 12};
    int cases = 0;
    for (uint32_t channels : {1u, 2u, 4u, 8u}) {
        for (int n = 1; n <= 4; ++n) {
            for (bool limiter : {false, true}) {
                for (int type : types) {
                    // Variant 0 sweeps the controls with the resonance as a Q, variant 1 holds
                    // them constant, and variant 2 sweeps them with the resonance as the damping.
                    for (int variant = 0; variant < 3; ++variant) {
                        const bool compressed = variant == 1;
                        const int32_t mode = variant == 2 ? 1 : 0;
                        SCOPED_TRACE(::testing::Message() << channels << " channels, N " << n << ", limiter "
                                                          << limiter << ", type " << type << ", variant " << variant);
                        Rig rig(channels);
                        rig.message(Processor::kInternalOversamplingMessage, n);
                        rig.message(Processor::kNonlinearityMessage, limiter ? 4 : 0);
                        rig.message(Processor::kResonanceModeMessage, mode);
                        // The processor is given the gain and the model its reciprocal, 1.0f /
                        // 0.7f in single precision. A double reciprocal could round to another s
                        // and break the bit comparison.
                        rig.clipGain(0.7f);
                        ASSERT_FALSE(rig.p->processFunc.isEmpty());
                        rig.setType(type);
                        // Declared outside the block loop so that the second block starts from the
                        // state the first one left, as in the processor.
                        std::vector<test::Channel> state(channels);
                        for (uint32_t block = 0; block < 2; ++block) {
                            modulate(rig, random, block, compressed, mode == 1);
                            const std::vector<float> expected =
                                modelBlock(rig, type, n, limiter, mode, 1.0f / 0.7f, state, FRAMES);
                            rig.run(context());
                            // Noise per frame must give output per frame even when every control
                            // is compressed.
                            ASSERT_EQ(rig.out().layout, channels);
                            const std::vector<float> got = rig.output(FRAMES);
                            for (std::size_t i = 0; i < got.size(); ++i) {
                                // An assertion stops at the first wrong sample. Samples after it
                                // would mostly fail too, since the error stays in the filter's
                                // state. With two channels, sample 7 is reported as frame 3,
                                // channel 1.
                                ASSERT_EQ(bits(got[i]), bits(expected[i]))
                                    << "block " << block << " frame " << i / channels << " channel " << i % channels
                                    << ": " << got[i] << " against " << expected[i];
                            }
                        }
                        ++cases;
                    }
                }
            }
        }
    }
    // The count, 1056, shows that no loop was cut short or skipped.
    EXPECT_EQ(cases, 4 * 4 * 2 * 11 * 3);
}

TEST_F(SvfFilterKernelsTest, CoefficientStagesHoldTheCeilingTheDampingFloorAndTheLimiterSensitivity)
{
    auto constant = [](float v) {
        AudioBufferPtr b = mono();
        // Eight equal floats fill 32 bytes, so a vector read of the single frame finds the value
        // in every lane.
        for (int i = 0; i < 8; ++i) {
            b->samples()[i] = v;
        }
        b->layout = 0;
        return b;
    };
    AudioBufferPtr g = mono(), k = mono(), G = mono(), s = mono();
    const double period = 1.0 / RATE;
    // Factor 4 at 48 kHz: 30 kHz and 23.761 kHz both reach tan(0.3887721).
    AudioBufferPtr ceiling = constant(0.3887721f);
    // The expected value comes from the buffer's own tangent, not from the maths library, so it
    // can be compared exactly.
    ceiling->tan(0, 1);
    // 23761 Hz lies just over the limit: π·23761/(4·48000) is about 0.388788 against 0.3887721.
    for (float fc : {30000.0f, 23761.0f}) {
        Processor::prepareCoefficients(4, *constant(fc), *constant(0.707f), 0, period, 1.0f, false, *g, *k, *G,
                                       nullptr, 1);
        EXPECT_EQ(g->layout, 0u);
        EXPECT_EQ(at(*g, 0), at(*ceiling, 0)) << fc;
    }
    // With one step the angle stops near 0.495·π, whose tangent is about 63.66. Unclamped, 1e9 Hz
    // would land at an arbitrary point of the tangent's period.
    Processor::prepareCutoffCoefficients(1, *constant(1e9f), period, *g, *G, 1);
    EXPECT_NEAR(at(*g, 0), 63.656892f, 1e-3f);
    // Q below 0.1 acts as 0.1; Q 0.5 is critically damped.
    for (auto [q, damping] : {std::pair{0.05f, 10.0f}, std::pair{0.5f, 2.0f}, std::pair{2.0f, 0.5f}}) {
        const AudioBuffer* used = Processor::prepareCoefficients(1, *constant(1000.0f), *constant(q), 0, period, 1.0f,
                                                                 false, *g, *k, *G, nullptr, 1);
        EXPECT_EQ(used, k.get());
        EXPECT_EQ(at(*k, 0), damping) << q;
    }
    // "R2": the resonance is the damping, without a floor.
    AudioBufferPtr zero = constant(0.0f);
    // Comparing pointers shows that the resonance buffer is itself the damping and not a copy, so
    // it must live as long as the coefficients are in use.
    EXPECT_EQ(Processor::prepareCoefficients(1, *constant(1000.0f), *zero, 1, period, 1.0f, false, *g, *k, *G,
                                             nullptr, 1),
              zero.get());
    // k ≥ 0.9: s = 0.1·(0.1·r)·g with r the inverse clip gain.
    const float r = 1.0f / 1.9952623f;
    Processor::prepareCoefficients(2, *constant(3000.0f), *constant(1.0f / 0.95f), 0, period, r, true, *g, *k, *G,
                                   s.get(), 1);
    // The grouping of the products matters: another order could round differently and fail the
    // exact comparison. The value here is about 0.0501·0.1·0.0985, or 0.00049.
    EXPECT_EQ(at(*s, 0), 0.1f * (0.1f * r) * at(*g, 0));
    // A bell gain of 0 or below counts as 2^-126 in the root: k stays finite.
    AudioBufferPtr q = mono();
    Processor::prepareGainCoefficients(*constant(1000.0f), *constant(1.0f), *constant(-1.0f), period, 1.0f, false, *g,
                                       *k, *G, *q, nullptr, 1);
    EXPECT_TRUE(std::isfinite(at(*k, 0)));
    EXPECT_TRUE(std::isfinite(at(*G, 0)));
}

TEST_F(SvfFilterKernelsTest, PassThroughCopiesTheInputAndKeepsTheState)
{
    Rig rig(2, true);
    rig.setType(0);
    rig.setEnabled(true);
    modulate(rig, random, 0, false, false);
    rig.run(context());
    const Processor::FilterState before = rig.p->_filterState;
    // The state must be non-zero here, or the checks below could not tell a kept state from a
    // cleared one.
    ASSERT_NE(before.lowState[0], 0.0f);

    auto expectCopy = [&](const char* what) {
        SCOPED_TRACE(what);
        EXPECT_EQ(rig.out().layout, rig.in.buffer().layout);
        // A compressed block has one valid frame, so only 8 bytes are compared for stereo; a full
        // one has 600·2·4 = 4800 bytes.
        const uint32_t n = rig.in.buffer().layout == 0 ? 1 : FRAMES;
        EXPECT_EQ(std::memcmp(rig.out().samples(), rig.in.buffer().samples(), n * 2 * 4), 0);
        EXPECT_EQ(std::memcmp(&rig.p->_filterState, &before, sizeof before), 0);
    };
    // New noise comes first, so output left from the earlier block cannot pass for a copy of the
    // input.
    modulate(rig, random, 1, false, false);
    rig.setEnabled(false);
    rig.run(context());
    expectCopy("disabled");
    rig.setEnabled(true);
    // The types without a filter here copy too, as "bypass" does, and so
    // does an empty type buffer.
    for (int32_t type : {13, 9, 10, 14, 15, 16, 17, 18, -1, 1000}) {
        rig.setType(type);
        rig.run(context());
        expectCopy(std::to_string(type).c_str());
    }
    rig.type.events().clear();
    rig.run(context());
    expectCopy("no type");
    // A compressed input stays compressed, its frame through 32 bytes.
    rig.in.constant(0.25f);
    rig.setType(13);
    rig.run(context());
    expectCopy("compressed");
    for (int i = 0; i < 8; ++i) {
        EXPECT_EQ(rig.out().samples()[i], 0.25f);
    }
    // Enabled again, the filter goes on from the state it had.
    rig.setType(0);
    std::vector<test::Channel> state(2);
    for (uint32_t c = 0; c < 2; ++c) {
        // The order follows Stage: u1, s1, s2, d, h. The second stage stays zero because type 0
        // uses only the first.
        state[c].one = {before.inputHistory[c], before.bandState[c], before.lowState[c], before.limiterGain[c],
                        before.stageOutput[c]};
    }
    modulate(rig, random, 1, false, false);
    // No message was sent to this rig, so the arguments are the processor's starting settings: one
    // step, limiter on, resonance as a Q, and a reciprocal clip gain of 1.
    const std::vector<float> expected = modelBlock(rig, 0, 1, true, 0, 1.0f, state, FRAMES);
    rig.run(context());
    EXPECT_EQ(rig.output(FRAMES), expected);
    // An empty enable buffer, and none connected, filter.
    rig.enable.events().clear();
    rig.run(context());
    EXPECT_EQ(rig.out().layout, 2u);
    Rig open(1);
    open.setType(1);
    open.in.constant(1.0f);
    open.cutoff.constant(1000.0f);
    open.resonance.constant(0.707f);
    open.run(context());
    // Type 1 removes a constant input, so the last output falls away from 1.0, while a
    // pass-through would give exactly 1.0.
    EXPECT_NE(open.output(FRAMES).back(), 1.0f);
}

TEST_F(SvfFilterKernelsTest, UnitGainBellsAndShelvesCopyOnlyWhenTheGainIsOneConstantFrame)
{
    for (int type : {3, 5, 6}) {
        SCOPED_TRACE(type);
        Rig rig(2);
        rig.setType(type);
        rig.gain.constant(2.0f);
        modulate(rig, random, 0, false, false);
        // This has to follow modulate(), which writes a gain sweep of its own.
        rig.gain.constant(2.0f);
        rig.run(context());
        const Processor::FilterState before = rig.p->_filterState;
        // These are 1.0 and the two nearest floats on each side. 1.0000004f further down is three
        // steps above 1.0 and already filters.
        for (float unit : {1.0f, 1.0000001f, 1.0000002f, 0.99999994f, 0.99999988f}) {
            rig.gain.constant(unit);
            rig.run(context());
            EXPECT_EQ(std::memcmp(rig.out().samples(), rig.in.buffer().samples(), FRAMES * 2 * 4), 0) << unit;
            EXPECT_EQ(std::memcmp(&rig.p->_filterState, &before, sizeof before), 0) << unit;
        }
        // Fresh input: the state at the end of a block forgets where it began.
        modulate(rig, random, 1, false, false);
        rig.gain.constant(1.0000004f);
        rig.run(context());
        EXPECT_NE(std::memcmp(&rig.p->_filterState, &before, sizeof before), 0);
        // A per-frame gain of 1.0 filters: the shelves give back the input
        // while their state moves on.
        modulate(rig, random, 0, false, false);
        // The values are all 1.0, but there is one per frame, so the block is not taken for a
        // constant.
        rig.gain.set(std::vector<float>(FRAMES, 1.0f));
        const Processor::FilterState moving = rig.p->_filterState;
        rig.run(context());
        EXPECT_NE(std::memcmp(&rig.p->_filterState, &moving, sizeof moving), 0);
        // A shelf returns (A − 1)·(states) + x, which is exactly x at A = 1. The bell returns x
        // plus its band state, so it is left out.
        if (type != 3) {
            EXPECT_EQ(std::memcmp(rig.out().samples(), rig.in.buffer().samples(), FRAMES * 2 * 4), 0);
        }
    }
}

// A block of one type, from zero state, with constant controls.
std::vector<float> oneBlock(engine::Context* context, int type, int n, int32_t nonlinearity,
                            const std::vector<float>& x, int32_t resonanceMode = 0, float cutoff = 2000.0f,
                            float resonance = 3.0f, float gain = 4.0f)
{
    // A new rig for each call means that two results differ only through the arguments. The clip
    // gain keeps its starting value.
    Rig rig(1);
    rig.message(Processor::kInternalOversamplingMessage, n);
    rig.message(Processor::kNonlinearityMessage, nonlinearity);
    rig.message(Processor::kResonanceModeMessage, resonanceMode);
    rig.setType(type);
    rig.in.set(x);
    rig.cutoff.constant(cutoff);
    rig.resonance.constant(resonance);
    rig.gain.constant(gain);
    rig.run(context);
    return rig.output(FRAMES);
}

TEST_F(SvfFilterKernelsTest, SettingsThatMustNotChangeTheOutputDoNot)
{
    std::vector<float> x(FRAMES);
    // The limiter's gain is 1 − s·s1², so louder noise moves it further from 1 and makes limited
    // and unlimited output easy to tell apart.
    std::uniform_real_distribution<float> noise(-4.0f, 4.0f);
    for (float& v : x) {
        v = noise(random);
    }
    // Only "soft_limit" limits; the other nonlinearities filter alike.
    for (int type : {0, 1, 2, 4, 7}) {
        const std::vector<float> none = oneBlock(context(), type, 2, 0, x);
        for (int32_t nl : {1, 2, 3, 7, -1}) {
            EXPECT_EQ(oneBlock(context(), type, 2, nl, x), none) << type << " " << nl;
        }
        // The counterpart of the loop above: without a setting that does change the output, the
        // equalities would prove little.
        EXPECT_NE(oneBlock(context(), type, 2, 4, x), none) << type;
    }
    // The bell takes one step at every N and reads the resonance as a Q.
    const std::vector<float> bell = oneBlock(context(), 3, 1, 0, x);
    for (int n = 2; n <= 4; ++n) {
        EXPECT_EQ(oneBlock(context(), 3, n, 0, x), bell) << n;
    }
    EXPECT_EQ(oneBlock(context(), 3, 1, 0, x, 1), bell);
    // The cascades: N 1 is N 2, and they limit whatever the nonlinearity.
    for (int type : {8, 11, 12}) {
        EXPECT_EQ(oneBlock(context(), type, 1, 0, x), oneBlock(context(), type, 2, 4, x)) << type;
        // Above two the step count does matter to the cascades, so 3 must differ from 2.
        EXPECT_NE(oneBlock(context(), type, 3, 0, x), oneBlock(context(), type, 2, 0, x)) << type;
    }
    // The shelves ignore the resonance and the limiter.
    for (int type : {5, 6}) {
        // The two calls differ in nonlinearity, resonance mode and resonance (0.2 against 9), and
        // agree in type, step count, cutoff and gain.
        EXPECT_EQ(oneBlock(context(), type, 3, 0, x, 0, 500.0f, 0.2f), oneBlock(context(), type, 3, 4, x, 1, 500.0f, 9.0f));
    }
}

TEST_F(SvfFilterKernelsTest, FirstFramesAfterAResetAndTheShelvesEnds)
{
    std::vector<float> impulse(FRAMES, 0.0f);
    impulse[0] = 1.0f;
    // The first limited frame scales the states by D = 0.
    EXPECT_EQ(oneBlock(context(), 0, 1, 4, impulse)[0], 0.0f);
    // With the states scaled to zero and no later sub-step to refill them, type 1 gives x − k·0 −
    // 0 = 1.
    EXPECT_EQ(oneBlock(context(), 1, 1, 4, impulse)[0], 1.0f);
    for (int type : {8, 11, 12}) {
        const std::vector<float> y = oneBlock(context(), type, 1, 0, impulse);
        // The second stage is fed the first stage's output of the previous frame, which is 0 after
        // a reset, so the impulse comes through one frame late.
        EXPECT_EQ(y[0], 0.0f) << type;
        EXPECT_NE(y[1], 0.0f) << type;
    }
    // Low shelf: DC at the gain, Nyquist untouched; high shelf the other way.
    const std::vector<float> dc(FRAMES, 0.5f);
    std::vector<float> nyquist(FRAMES);
    for (uint32_t i = 0; i < FRAMES; ++i) {
        // The last frame, 599, is odd and therefore −0.5. That is where the negative expectations
        // come from: −0.5 untouched, −1.0 with the gain of 2.
        nyquist[i] = i % 2 == 0 ? 0.5f : -0.5f;
    }
    for (int n = 1; n <= 4; ++n) {
        // Only the last frame is checked, after 600 frames for the start-up transient to die away:
        // 0.5·2 = 1.0.
        EXPECT_NEAR(oneBlock(context(), 5, n, 0, dc, 0, 3000.0f, 1.0f, 2.0f).back(), 1.0f, 1e-4f) << n;
        EXPECT_NEAR(oneBlock(context(), 5, n, 0, nyquist, 0, 3000.0f, 1.0f, 2.0f).back(), -0.5f, 1e-4f) << n;
        EXPECT_NEAR(oneBlock(context(), 6, n, 0, dc, 0, 3000.0f, 1.0f, 2.0f).back(), 0.5f, 1e-4f) << n;
        EXPECT_NEAR(oneBlock(context(), 6, n, 0, nyquist, 0, 3000.0f, 1.0f, 2.0f).back(), -1.0f, 1e-4f) << n;
    }
}

TEST_F(SvfFilterKernelsTest, ANonFiniteValueAnywhereInTheStateResetsAndPassesTheBlockThrough)
{
    struct Row {
        const char* what;
        int type;
        // Run after the inputs are set and just before the block, because modulate() would
        // overwrite a spoiled sample.
        std::function<void(Rig&)> spoil;
    };
    const Row rows[] = {
        {"the last sample of channel 0", 0, [](Rig& r) { r.in.buffer().samples()[(FRAMES - 1) * 2] = NaN; }},
        // Neither of these reaches channel 0's last input.
        {"a sample of channel 1", 1, [](Rig& r) { r.in.buffer().samples()[101] = NaN; }},
        {"an infinite band state", 2, [](Rig& r) { r.p->_filterState.bandState[0] = INFINITY; }},
        {"a cascade's second stage", 8, [](Rig& r) { r.p->_filterState.lowState[9] = NaN; }},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        Rig rig(2);
        rig.setType(row.type);
        modulate(rig, random, 0, false, false);
        // A clean block first fills the state, so that the zeros found later come from the reset.
        rig.run(context());
        modulate(rig, random, 1, false, false);
        row.spoil(rig);
        rig.run(context());
        const Processor::FilterState zero{};
        // The whole state must be zero, including the channel that was never spoiled.
        EXPECT_EQ(std::memcmp(&rig.p->_filterState, &zero, sizeof zero), 0);
        // Bytes are compared because a spoiled input holds a NaN, which is not equal to itself as
        // a float.
        EXPECT_EQ(std::memcmp(rig.out().samples(), rig.in.buffer().samples(), FRAMES * 2 * 4), 0);
        // The next block starts from zero state.
        modulate(rig, random, 0, false, false);
        std::vector<test::Channel> state(2);
        const std::vector<float> expected = modelBlock(rig, row.type, 1, true, 0, 1.0f, state, FRAMES);
        rig.run(context());
        EXPECT_EQ(rig.output(FRAMES), expected);
    }
}

TEST_F(SvfFilterKernelsTest, MessagesChooseAgainOnlyForTheRoutineAndTakeEffectAtTheNextBlock)
{
    Rig rig(4);
    rig.setType(0);
    const engine::ProcessableAndProcessFunc first = rig.p->processFunc;
    // Step counts outside 1 to 4 leave no routine at all; a valid count afterwards brings back the
    // one chosen before.
    for (int32_t n : {0, 5, -3}) {
        rig.message(Processor::kInternalOversamplingMessage, n);
        EXPECT_TRUE(rig.p->processFunc.isEmpty()) << n;
    }
    rig.message(Processor::kInternalOversamplingMessage, 1);
    EXPECT_EQ(rig.p->processFunc, first);
    rig.message(Processor::kNonlinearityMessage, 0);
    // The limiter is part of the choice of routine, whereas resonance mode and clip gain are only
    // read when a block runs, so they leave processFunc as it was.
    EXPECT_FALSE(rig.p->processFunc == first);
    rig.message(Processor::kNonlinearityMessage, 4);
    rig.message(Processor::kResonanceModeMessage, 1);
    rig.clipGain(0.25f);
    EXPECT_EQ(rig.p->processFunc, first);
    EXPECT_EQ(rig.p->_clipGainReciprocal, 4.0f);

    // Both settings reach the next block's coefficients; activate starts
    // from zero state, deactivate keeps it.
    modulate(rig, random, 0, false, true);
    rig.run(context());
    rig.p->deactivate();
    // This shows that deactivate kept the state, and that activate has something to clear.
    EXPECT_NE(rig.p->_filterState.lowState[0], 0.0f);
    rig.p->activate();
    modulate(rig, random, 1, false, true);
    // A zero model state matches the processor after activate, although it has already run a
    // block.
    std::vector<test::Channel> state(4);
    const std::vector<float> expected = modelBlock(rig, 0, 1, true, 1, 4.0f, state, FRAMES);
    rig.run(context());
    EXPECT_EQ(rig.output(FRAMES), expected);

    // A block of no frames writes nothing and keeps the state.
    const Processor::FilterState before = rig.p->_filterState;
    const std::vector<float> written = rig.output(FRAMES);
    // The inputs change before the empty run, so any frame written by mistake would show in the
    // output.
    modulate(rig, random, 0, false, true);
    rig.run(context(0));
    EXPECT_EQ(rig.output(FRAMES), written);
    EXPECT_EQ(std::memcmp(&rig.p->_filterState, &before, sizeof before), 0);
}

TEST_F(SvfFilterKernelsTest, WideControlsAreReadByTheirFirstChannel)
{
    Rig narrow(2), wide(2, false, 2);
    // These types cover the three coefficient stages: 0 and 8 use the general one, 3 the gain one
    // and 5 the cutoff one.
    for (int type : {0, 3, 5, 8}) {
        SCOPED_TRACE(type);
        narrow.setType(type);
        wide.setType(type);
        modulate(narrow, random, 0, false, false);
        // The same controls in channel 0, garbage in channel 1.
        auto widen = [](const engine::test::AudioSource& from, const engine::test::AudioSource& to) {
            // NaN in the second channel would spread into the output or reset the filter if it
            // were read, so equal output shows that it is ignored.
            std::vector<float> v(std::size_t(FRAMES) * 2, NaN);
            for (uint32_t i = 0; i < FRAMES; ++i) {
                v[2 * i] = from.buffer().samples()[i];
            }
            to.set(v);
        };
        widen(narrow.cutoff, wide.cutoff);
        widen(narrow.resonance, wide.resonance);
        widen(narrow.gain, wide.gain);
        // The audio is copied from the narrow rig, since a second modulate() would draw different
        // noise.
        wide.in.set(std::vector<float>(narrow.in.buffer().samples(), narrow.in.buffer().samples() + FRAMES * 2));
        narrow.run(context());
        wide.run(context());
        EXPECT_EQ(wide.output(FRAMES), narrow.output(FRAMES));
    }
}

} // namespace
} // namespace tmo::common_atoms
