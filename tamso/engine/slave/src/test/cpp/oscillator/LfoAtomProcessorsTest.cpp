// The LFO atoms' processors on a test engine's context: shapes, the one-frame
// lag, offsets, retriggers, the lock to the song position, the random ring,
// the multiphase LFO's control ramps and the triangle LFO.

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
#include "tmo/oscillator/LfoAtomProcessors.h"
#include "tmo/test/AtomProcessorRig.h"

namespace tmo::common_atoms {
namespace {

using test::AudioSource;
using test::EventSource;
using test::audioOut;
using test::makeProcessor;
using test::sampleAt;

constexpr std::uint32_t FRAMES = 480;
constexpr engine::PortType MONO = 0, EVENTS = 8, INT_VALUES = 25, BOOL_VALUES = 26;

// One LFO with its sources. Only rate and shape are connected at the start; a test connects inport
// 2 (retrigger), 3 (sync) or 4 (offset) itself, so the others run with those ports open. The
// processor is given the addresses of ports inside this struct, which must therefore stay in
// place.
struct Lfo {
    Lfo() : p(makeProcessor<LfoAtomProcessor>({MONO, INT_VALUES, EVENTS, BOOL_VALUES, MONO, BOOL_VALUES}, {MONO}))
    {
        p->connectInport(0, &rate.port);
        p->connectInport(1, &shape.port);
        rate.constant(1.0f);
    }
    // The shape travels as an event at time 0 and takes effect in the next run, while the polarity
    // is sent as message 0 at once.
    void shapeIs(std::int32_t value, bool bipolar)
    {
        shape.set({{0, value}});
        engine::ArgumentsToNode arguments;
        arguments.addBool(bipolar);
        p->processMessage(0, &arguments);
    }
    test::MadeProcessor<LfoAtomProcessor> p;
    AudioSource rate{FRAMES}, offset{FRAMES};
    EventSource<engine::IntEvent> shape{INT_VALUES};
    EventSource<engine::Event> retrigger{EVENTS};
    EventSource<engine::BoolEvent> sync{BOOL_VALUES}, free{BOOL_VALUES};
};

class LfoAtomProcessorsTest : public ::testing::Test {
protected:
    // The rings draw from one generator shared by all LFOs, so it is seeded afresh for each test
    // to make the values repeatable.
    void SetUp() override { seedLfoRandom(1); }
    void run(engine::Processor& p) { p.processFunc.call(engine.context()); }
    // Copies each chunk before the next run replaces it. The port only selects what is read: every
    // call moves the processor on, so rendering port 0 and then port 1 gives two successive
    // stretches of time.
    std::vector<float> render(engine::Processor& p, int chunks, std::uint32_t port = 0)
    {
        std::vector<float> out;
        for (int c = 0; c < chunks; ++c) {
            run(p);
            const engine::AudioBuffer* b = audioOut(p, port);
            for (std::uint32_t i = 0; i < FRAMES; ++i) {
                out.push_back(sampleAt(b, i));
            }
        }
        return out;
    }
    engine::test::TestEngine engine{48000, FRAMES};
};

TEST_F(LfoAtomProcessorsTest, AFreeRampRisesOneFrameLateAndWrapsEverySecond)
{
    Lfo lfo;
    lfo.shapeIs(LfoAtomProcessor::rampUp, false);
    const std::vector<float> v = render(*lfo.p, 201); // 96480 frames
    // Frame i shows the phase after i steps (the value frame i - 1 computed).
    EXPECT_EQ(v[0], 0.0f);
    // Frame 48000 is expected back at 0 and the second cycle has to fit as closely as the first,
    // so steps that drifted over the 96480 frames would fail.
    for (std::uint32_t i = 1; i < v.size(); ++i) {
        ASSERT_NEAR(v[i], double(i % 48000) / 48000.0, 1e-7) << i;
    }
    EXPECT_NEAR(v[47999], 47999.0 / 48000, 1e-7);
    EXPECT_LT(v[48000], 1e-7);
}

TEST_F(LfoAtomProcessorsTest, ShapesAndOffsetsTakeTheirPlaces)
{
    {
        SCOPED_TRACE("bipolar square");
        Lfo lfo;
        lfo.shapeIs(LfoAtomProcessor::square, true);
        lfo.rate.constant(100.0f); // 480 frames a cycle
        const std::vector<float> v = render(*lfo.p, 1);
        for (std::uint32_t i = 1; i < FRAMES; ++i) {
            // The phase of frame i is that of i - 1 steps because of the lag. The first half cycle
            // is -1, and frame 241, showing 240 of 480 steps, is the first at 1.
            const double x = double(i - 1) / 480.0;
            ASSERT_EQ(v[i], x >= 0.5 - 1e-12 ? 1.0f : -1.0f) << i;
        }
    }
    {
        SCOPED_TRACE("an offset of 1.25 is a quarter cycle on");
        Lfo plain, shifted;
        plain.shapeIs(LfoAtomProcessor::sine, true);
        shifted.shapeIs(LfoAtomProcessor::sine, true);
        plain.rate.constant(100.0f);
        shifted.rate.constant(100.0f);
        // The sine repeats each cycle, so only the fraction 0.25 shows: 120 of the 480 frames.
        shifted.offset.constant(1.25f);
        shifted.p->connectInport(4, &shifted.offset.port);
        const std::vector<float> a = render(*plain.p, 1), b = render(*shifted.p, 1);
        // Frame 0 is left out as it still holds the value from before the first step, and the end
        // is cut so that i + 120 stays in the chunk.
        for (std::uint32_t i = 1; i + 120 < FRAMES; ++i) {
            ASSERT_NEAR(b[i], a[i + 120], 1e-5) << i;
        }
    }
    {
        SCOPED_TRACE("sample and hold reads one ring step ahead with c = 1");
        Lfo plain, shifted;
        plain.shapeIs(LfoAtomProcessor::sampleAndHold, false);
        shifted.shapeIs(LfoAtomProcessor::sampleAndHold, false);
        // Each LFO drew its own random values when it was made, so the ring is copied to make the
        // two comparable.
        shifted.p->ring = plain.p->ring;
        // Here the whole part of the offset counts: 1 moves the read position one ring step on.
        // The remaining 0.25 crosses no cycle, because at the default 1 Hz the phase gets only to
        // 0.01 in this chunk.
        shifted.offset.constant(1.25f);
        shifted.p->connectInport(4, &shifted.offset.port);
        const std::vector<float> a = render(*plain.p, 1), b = render(*shifted.p, 1);
        const LfoRandomRing& ring = plain.p->ring;
        // No cycle ends within the chunk, so writeIndex read after the run is still the one the
        // samples were made with.
        EXPECT_EQ(a[2], ring.values[(ring.writeIndex + 2) % 6]);
        EXPECT_EQ(b[2], ring.values[(ring.writeIndex + 3) % 6]);
    }
}

TEST_F(LfoAtomProcessorsTest, ARetriggerRestartsThePhaseAtItsOwnFrame)
{
    Lfo lfo;
    lfo.shapeIs(LfoAtomProcessor::rampUp, false);
    lfo.rate.constant(10.0f);
    lfo.p->connectInport(2, &lfo.retrigger.port);
    // Event times count in 256ths of a frame, so this is the start of frame 10.
    lfo.retrigger.set({{10 * 256, 0}});
    const LfoRandomRing before = lfo.p->ring;
    const std::vector<float> v = render(*lfo.p, 1);
    const double step = 10.0 / 48000;
    EXPECT_NEAR(v[9], 9 * step, 1e-9);
    EXPECT_NEAR(v[10], step, 1e-9); // the phase from 0, one step on, at once
    EXPECT_NEAR(v[11], step, 1e-9); // then one frame late again
    EXPECT_NEAR(v[12], 2 * step, 1e-9);
    // The retrigger itself draws a new random value: at 10 Hz the chunk covers a tenth of a cycle,
    // so no wrap could have moved the ring.
    EXPECT_EQ(lfo.p->ring.writeIndex, (before.writeIndex + 1) % 6);
}

TEST_F(LfoAtomProcessorsTest, ALockedLfoTakesItsPhaseFromTheSongPosition)
{
    Lfo lfo;
    lfo.shapeIs(LfoAtomProcessor::rampUp, false);
    lfo.p->connectInport(3, &lfo.sync.port);
    lfo.sync.set({{0, true}});
    // A locked phase is position times rate: 6.5 * 0.25 = 1.625, of which the fraction 0.625
    // remains.
    lfo.rate.constant(0.25f);
    std::vector<std::uint8_t> flags(FRAMES, 1);
    // Positions are fixed-point numbers with 32 fractional bits, hence the factor 2^32. Every
    // frame gets the same position, so the phase has a single value to arrive at.
    std::vector<std::int64_t> positions(FRAMES, std::int64_t(6.5 * 4294967296.0));
    engine::Context* context = engine.context();
    // The index of the newest entry comes first, then the count, then the data; the flag 1 in each
    // frame stands for a running transport.
    context->transportFlagHistory = {std::int32_t(FRAMES - 1), std::int32_t(FRAMES), flags.data()};
    context->positionHistory.newest = std::int32_t(FRAMES - 1);
    context->positionHistory.count = std::int32_t(FRAMES);
    context->positionHistory.entries = positions.data();
    run(*lfo.p);
    EXPECT_DOUBLE_EQ(lfo.p->phase, 0.625);
    // From above 0.625 the phase goes once round: 1.625 wraps and takes a new random value.
    lfo.p->phase = 0.75;
    const std::int32_t written = lfo.p->ring.writeIndex;
    run(*lfo.p);
    EXPECT_DOUBLE_EQ(lfo.p->phase, 0.625);
    EXPECT_EQ(lfo.p->ring.writeIndex, (written + 1) % 6);
    // A rate of 0 freezes it; a stopped transport runs it at the tempo instead.
    lfo.rate.constant(0.0f);
    lfo.p->phase = 0.1;
    run(*lfo.p);
    EXPECT_DOUBLE_EQ(lfo.p->phase, 0.1);
    lfo.rate.constant(1.0f);
    std::fill(flags.begin(), flags.end(), 0);
    // 120 beats a minute are 2 a second, and a rate of 1 is one cycle a beat, so 480 frames add
    // 0.02 and the phase ends at 0.12.
    double tempo = 120.0;
    context->tempo = &tempo;
    run(*lfo.p);
    EXPECT_NEAR(lfo.p->phase, 0.1 + FRAMES * 2.0 / 48000, 1e-12);
    // The context belongs to the fixture's engine, which outlives this test body, so its pointers
    // to the local tempo, flags and positions are taken out before those go.
    context->tempo = nullptr;
    context->transportFlagHistory = {};
    context->positionHistory = {};
}

TEST_F(LfoAtomProcessorsTest, TheRandomRingStaysInsideForAnyOffset)
{
    // Negative offsets matter most: the remainder of a negative number is negative in C++, which
    // without correction would index before the ring.
    for (float offset : {-1.5f, -7.25f, 3.5f}) {
        SCOPED_TRACE(offset);
        for (std::int32_t shape : {LfoAtomProcessor::sampleAndHold, LfoAtomProcessor::sampleAndSlideCubic}) {
            Lfo lfo;
            lfo.shapeIs(shape, false);
            // A cycle lasts 240 frames, so the ring advances during the 960 frames rendered while
            // the offset is applied.
            lfo.rate.constant(200.0f);
            lfo.offset.constant(offset);
            lfo.p->connectInport(4, &lfo.offset.port);
            const std::vector<float> v = render(*lfo.p, 2);
            for (float x : v) {
                ASSERT_TRUE(std::isfinite(x));
                // Random values lie in 0 to 1, but a cubic through them may overshoot, so the
                // bounds are wider than that.
                ASSERT_GE(x, -1.0f);
                ASSERT_LE(x, 2.0f);
            }
            if (shape == LfoAtomProcessor::sampleAndHold) {
                const LfoRandomRing& ring = lfo.p->ring;
                // Sample and hold does not interpolate, so its last output has to equal one of the
                // six values exactly.
                bool found = false;
                for (float value : ring.values) {
                    found = found || value == v.back();
                }
                EXPECT_TRUE(found);
            }
        }
    }
}

TEST_F(LfoAtomProcessorsTest, TheGeneratorAndTheRingFollowTheirFormulas)
{
    seedLfoRandom(1);
    EXPECT_EQ(nextLfoRandom(), 41.0f / 32767.0f); // the first value of state 1
    EXPECT_EQ(nextLfoRandom(), 18467.0f / 32767.0f);
    LfoRandomRing ring;
    ring.initialise();
    // Each segment runs from its second point to its third.
    EXPECT_FLOAT_EQ(ring.segmentAt(0, 0.0f), ring.values[1]);
    EXPECT_FLOAT_EQ(ring.segmentAt(0, 1.0f), ring.values[2]);
    // One step moves both indices on. The new segment's four points are then values 3, 4, 5 and 0,
    // wrapping at the end of the ring, so it runs from value 4 to value 5.
    ring.advance();
    EXPECT_EQ(ring.writeIndex, 1);
    EXPECT_EQ(ring.segmentIndex, 1);
    // The recomputed segment (index + 2) runs through the values from w + 2 on.
    EXPECT_FLOAT_EQ(ring.segmentAt(0, 0.0f), ring.values[4]);
    EXPECT_FLOAT_EQ(ring.segmentAt(0, 1.0f), ring.values[5]);
}

TEST_F(LfoAtomProcessorsTest, TheMultiphaseLfoRampsToEachTargetOver128Frames)
{
    auto p = makeProcessor<MultiphaseLfoAtomProcessor>({MONO, INT_VALUES, MONO}, {MONO, MONO});
    AudioSource rate(FRAMES), offset(FRAMES);
    EventSource<engine::IntEvent> shape(INT_VALUES);
    rate.constant(10.0f);
    offset.constant(0.25f);
    shape.set({{0, LfoAtomProcessor::sine}});
    p->connectInport(0, &rate.port);
    p->connectInport(1, &shape.port);
    p->connectInport(2, &offset.port);
    const std::vector<float> a = render(*p, 1, 0);
    // Index 0 of this vector is frame 480 of the run, as the call above has already used up the
    // first chunk.
    const std::vector<float> b = render(*p, 1, 1); // the next chunk's
    // The first update at frame 0: phase 128·10/48000, both outputs ramp from 0.
    const double p0 = 128.0 * 10 / 48000;
    EXPECT_EQ(a[0], 0.0f);
    // Halfway through the 128 frames the ramp has covered half the distance from 0 to its target.
    EXPECT_NEAR(a[64], 0.5 * std::sin(6.283185307179586 * p0), 1e-5);
    EXPECT_NEAR(a[128], std::sin(6.283185307179586 * p0), 1e-5);
    const double p3 = 4 * p0; // the update at frame 384 (of the first chunk) reaches its target at 512
    // Frame 512 is index 32 here. The updates at 0, 128, 256 and 384 make four steps of p0, and
    // the second output adds the offset of a quarter cycle.
    EXPECT_NEAR(b[512 - FRAMES], std::sin(6.283185307179586 * (p3 + 0.25)), 1e-4);
}

TEST_F(LfoAtomProcessorsTest, TheMultiphaseRingsTakeOneValueACycleAtAnyOffset)
{
    // With 0.35 the second output wraps at a different update from the first. After 9.4 cycles its
    // phase stands at 9.75, so it too has wrapped nine times.
    for (float offset : {0.0f, 0.35f}) {
        SCOPED_TRACE(offset);
        auto p = makeProcessor<MultiphaseLfoAtomProcessor>({MONO, INT_VALUES, MONO}, {MONO, MONO});
        AudioSource rate(FRAMES), offsets(FRAMES);
        EventSource<engine::IntEvent> shape(INT_VALUES);
        rate.constant(37.5f); // 10 updates a cycle
        offsets.constant(offset);
        shape.set({{0, LfoAtomProcessor::sampleAndHold}});
        p->connectInport(0, &rate.port);
        p->connectInport(1, &shape.port);
        p->connectInport(2, &offsets.port);
        const std::int32_t a0 = p->ringA.writeIndex, b0 = p->ringB.writeIndex;
        render(*p, 25); // 12000 frames: 94 updates, 9 whole cycles and a bit
        // The index shows steps only modulo 6, so nine show as three; adding 6 keeps the
        // difference from going negative.
        const int aSteps = (p->ringA.writeIndex - a0 + 6) % 6;
        const int bSteps = (p->ringB.writeIndex - b0 + 6) % 6;
        EXPECT_EQ(aSteps, 9 % 6);
        EXPECT_EQ(bSteps, 9 % 6);
    }
}

TEST_F(LfoAtomProcessorsTest, TheTriangleLfoRisesFirstAndTurnsAtEachEnd)
{
    auto p = makeProcessor<TriangleLfoProcessor>({MONO}, {MONO});
    AudioSource rate(FRAMES);
    rate.constant(100.0f); // 960 frames a cycle
    p->connectInport(0, &rate.port);
    const std::vector<float> v = render(*p, 4);
    // The first frame is already above 0, so this LFO outputs its phase after the step, without
    // the one-frame lag of the other.
    EXPECT_GT(v[1], v[0]);
    EXPECT_GT(v[0], 0.0f);
    int turns = 0;
    for (std::size_t i = 1; i + 1 < v.size(); ++i) {
        // Neighbouring differences of opposite sign mark a turn.
        if ((v[i] - v[i - 1]) * (v[i + 1] - v[i]) < 0) {
            ++turns;
            // The wave covers 2 in 480 frames, about 0.0042 a frame, so a turning point may miss
            // the end by up to one step.
            EXPECT_NEAR(std::fabs(v[i]), 1.0f, 2.0f * 100 / 48000) << i;
        }
    }
    EXPECT_EQ(turns, 4); // 1920 frames: two whole cycles
}

} // namespace
} // namespace tmo::common_atoms
