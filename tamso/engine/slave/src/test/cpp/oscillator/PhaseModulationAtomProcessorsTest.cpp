// The operator bank and the sine resonator on a test engine's context,
// against double-precision models of their recurrences.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <vector>

#include "engine/core/Arguments.h"
#include "engine/core/Context.h"
#include "engine/event/Events.h"
#include "engine/port/Outport.h"
#include "engine/vector/AudioBuffer.h"
#include "support/TestEngine.h"
#include "tmo/oscillator/PhaseModulationAtomProcessors.h"
#include "tmo/test/AtomProcessorRig.h"

namespace tmo::common_atoms {
namespace {

using test::AudioSource;
using test::EventSource;
using test::audioOut;
using test::makeProcessor;
using test::sampleAt;

constexpr std::uint32_t FRAMES = 256;
constexpr engine::PortType MONO = 0, DECIMAL_EVENTS = 9;

class PhaseModulationAtomProcessorsTest : public ::testing::Test {
protected:
    void run(engine::Processor& p) { p.processFunc.call(engine.context()); }
    engine::test::TestEngine engine{48000, FRAMES};
};

// Input 0 is the external modulator; operator k takes its frequency from input 1 + 2k and its
// modulation level from input 2 + 2k. All nine are connected here, and a test sets those it needs.
struct Bank {
    Bank() : p(makeProcessor<PhasemodOscillatorBankAtomProcessor>({MONO, MONO, MONO, MONO, MONO, MONO, MONO, MONO, MONO},
                                                                   {MONO, MONO, MONO, MONO}))
    {
        for (std::uint32_t i = 0; i < 9; ++i) {
            p->connectInport(i, &inputs[i].port);
        }
    }
    // Sends one row of the modulation matrix as message 0: the index and then four amounts, one
    // for each operator. Row 4 holds the amounts of the external input.
    void row(std::int32_t index, float a, float b, float c, float d)
    {
        engine::ArgumentsToNode arguments;
        arguments.addInt(index);
        for (float v : {a, b, c, d}) {
            arguments.addFloat(v);
        }
        p->processMessage(0, &arguments);
    }
    test::MadeProcessor<PhasemodOscillatorBankAtomProcessor> p;
    AudioSource inputs[9] = {AudioSource(FRAMES), AudioSource(FRAMES), AudioSource(FRAMES),
                             AudioSource(FRAMES), AudioSource(FRAMES), AudioSource(FRAMES),
                             AudioSource(FRAMES), AudioSource(FRAMES), AudioSource(FRAMES)};
};

TEST_F(PhaseModulationAtomProcessorsTest, WithoutModulationEachOperatorIsAParabolicSine)
{
    // The curve is 8q - 16q|q|: at 0.25 it gives 2 - 1 = 1, and at 0.5 it gives 4 - 4 = 0.
    EXPECT_EQ(parabolicSine(0.25f), 1.0f);
    EXPECT_EQ(parabolicSine(-0.25f), -1.0f);
    EXPECT_EQ(parabolicSine(0.5f), 0.0f);
    EXPECT_EQ(parabolicSine(0.0f), 0.0f);
    Bank bank;
    const float frequencies[4] = {187.5f, 375.0f, 1000.0f, 48.0f};
    for (int k = 0; k < 4; ++k) {
        bank.inputs[1 + 2 * k].constant(frequencies[k]);
        bank.inputs[2 + 2 * k].constant(1.0f);
    }
    run(*bank.p);
    for (int k = 0; k < 4; ++k) {
        const engine::AudioBuffer* out = audioOut(*bank.p, k);
        float p = 0.0f;
        for (std::uint32_t i = 0; i < FRAMES; ++i) {
            // The step is computed in float with the same rounded 1 / 48000 as in the processor; a
            // sum in double would drift away from it beyond what ASSERT_FLOAT_EQ allows.
            p += frequencies[k] * float(1.0 / 48000);
            p -= std::floor(p);
            // Takes off the nearest whole number to bring the phase to within half a cycle of 0:
            // 0.75 becomes -0.25, where the curve is -1.
            const float q = p - std::trunc(p + std::copysign(0.49999997f, p));
            ASSERT_FLOAT_EQ(sampleAt(out, i), 8 * q - 16 * q * std::fabs(q)) << k << " " << i;
        }
    }
    // 187.5 Hz: 256 frames a cycle, the peak at frame 63 (phase 0.25).
    EXPECT_FLOAT_EQ(sampleAt(audioOut(*bank.p, 0), 63), 1.0f);
}

TEST_F(PhaseModulationAtomProcessorsTest, AnOperatorModulatesItselfOneFrameLate)
{
    Bank bank;
    bank.inputs[1].constant(440.0f);
    bank.inputs[2].constant(0.5f);
    bank.row(0, 1.0f, 0.0f, 0.0f, 0.0f);
    bank.row(5, 9.0f, 9.0f, 9.0f, 9.0f); // no such row: ignored
    bank.row(4, 0.0f, 2.0f, 0.0f, 0.0f); // the external input into operator 1
    bank.inputs[0].frames([](std::uint32_t i) { return std::sin(i * 0.01); });
    bank.inputs[3].constant(100.0f);
    run(*bank.p);
    // Amounts are stored divided by four: 1.0 becomes 0.25 here, and the external 2.0 acts as the
    // 0.5 in the model below.
    EXPECT_EQ(bank.p->matrix[0][0], 0.25f);
    // An index of 5 wrapped to four rows would have put its nines into row 1.
    for (int k = 0; k < 4; ++k) {
        EXPECT_EQ(bank.p->matrix[1][k], 0.0f);
        EXPECT_EQ(bank.p->matrix[3][k], 0.0f);
    }
    // A model of the same recurrence: the phases accumulate in float as the
    // processor's do, the rest in double.
    float p0 = 0, p1 = 0;
    // The operator's previous output; starting at 0 leaves the first frame unmodulated.
    double m0 = 0;
    const engine::AudioBuffer* out0 = audioOut(*bank.p, 0);
    const engine::AudioBuffer* out1 = audioOut(*bank.p, 1);
    for (std::uint32_t i = 0; i < FRAMES; ++i) {
        p0 += 440.0f * float(1.0 / 48000);
        p0 -= std::floor(p0);
        p1 += 100.0f * float(1.0 / 48000);
        p1 -= std::floor(p1);
        double q0 = p0 + m0 * 0.25;
        q0 -= std::round(q0);
        // The external input acts in the same frame, unlike the feedback, which uses the value of
        // the frame before.
        double q1 = p1 + float(std::sin(i * 0.01)) * 0.5;
        q1 -= std::round(q1);
        const double y0 = 8 * q0 - 16 * q0 * std::fabs(q0);
        ASSERT_NEAR(sampleAt(out0, i), y0, 2e-5) << i;
        ASSERT_NEAR(sampleAt(out1, i), 8 * q1 - 16 * q1 * std::fabs(q1), 2e-5) << i;
        // The level of 0.5 scales only what goes back into the matrix. The output compared above
        // is the full curve.
        m0 = y0 * 0.5;
    }
}

// Inport 0 takes the strikes as events, 1 the frequency and 2 the decay. The frequency is in hertz
// until exponentialPitch(true) makes it a pitch in semitones.
struct Resonator {
    Resonator() : p(makeProcessor<SineResonatorAtomProcessor>({DECIMAL_EVENTS, MONO, MONO}, {MONO}))
    {
        p->connectInport(0, &trigger.port);
        p->connectInport(1, &frequency.port);
        p->connectInport(2, &decay.port);
        frequency.constant(440.0f);
        decay.constant(1.0f);
    }
    void exponentialPitch(bool on)
    {
        engine::ArgumentsToNode arguments;
        arguments.addBool(on);
        p->processMessage(0, &arguments);
    }
    test::MadeProcessor<SineResonatorAtomProcessor> p;
    EventSource<engine::FloatEvent> trigger{DECIMAL_EVENTS};
    AudioSource frequency{FRAMES}, decay{FRAMES};
};

TEST_F(PhaseModulationAtomProcessorsTest, TheResonatorStrikesAtItsPeakTheFrameAfterItsEvent)
{
    Resonator r;
    r.trigger.set({{10 * 256, 0.5f}});
    run(*r.p);
    const engine::AudioBuffer* out = audioOut(*r.p, 0);
    EXPECT_EQ(sampleAt(out, 10), 0.0f);
    // The strike's value becomes the peak, less the little that is lost in the first step, so the
    // result must come close to 0.5 and not exceed it.
    EXPECT_NEAR(sampleAt(out, 11), 0.5f, 1e-3);
    EXPECT_LE(sampleAt(out, 11), 0.5f);
    // Exponential pitch: 69 is 440 Hz, 81 is 880 Hz.
    for (auto [pitch, hertz] : {std::pair{69.0f, 440.0f}, std::pair{81.0f, 880.0f}}) {
        Resonator e;
        e.exponentialPitch(true);
        e.frequency.constant(pitch);
        e.trigger.set({{0, 1.0f}});
        run(*e.p);
        // The increment is in cycles a frame: 440 Hz gives 440 / 48000, about 0.00917.
        EXPECT_NEAR(e.p->increment, hertz / 48000.0f, 1e-7) << pitch;
    }
}

TEST_F(PhaseModulationAtomProcessorsTest, TheResonatorFallsFortyDecibelsInItsDecayAndThenRestsAtZero)
{
    Resonator r;
    r.trigger.set({{0, 1.0f}});
    run(*r.p);
    // The source keeps its events from run to run, so it is emptied; otherwise each chunk would
    // strike again.
    r.trigger.set({});
    // Taken after the chunk with the strike, so the ratio below covers only the 187 chunks that
    // follow.
    const float start = r.p->amplitude;
    const int chunks = 187;
    for (int c = 0; c < chunks; ++c) {
        run(*r.p);
    }
    // Forty decibels are a factor of 100, reached after the decay of one second. 187 chunks of 256
    // frames are 47872 frames, so about 0.0101 should remain.
    const double expected = std::pow(100.0, -double(chunks * FRAMES) / 48000);
    EXPECT_NEAR(r.p->amplitude / start / expected, 1.0, 3e-3); // float products drift a little
    // A negative decay is no growth: silent at once, then one constant frame.
    r.decay.constant(-2.0f);
    r.trigger.set({{0, 1.0f}});
    run(*r.p);
    r.trigger.set({});
    EXPECT_EQ(r.p->amplitude, 0.0f);
    // The run above brought the amplitude to 0; this second one, starting from silence, gives the
    // compressed chunk whose first sample stands for all frames.
    run(*r.p);
    const engine::AudioBuffer* out = audioOut(*r.p, 0);
    EXPECT_TRUE(out->isCompressed());
    EXPECT_EQ(out->samples()[0], 0.0f);
    // Silent below 2^-23: the amplitude becomes exactly 0.
    r.p->amplitude = 1e-8f;
    run(*r.p);
    EXPECT_EQ(r.p->amplitude, 0.0f);
}

} // namespace
} // namespace tmo::common_atoms
