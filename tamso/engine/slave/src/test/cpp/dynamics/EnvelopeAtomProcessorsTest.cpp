// The envelope atoms' processors on a test engine's context: the AHDSR's
// four-frame groups, stages, fast paths and running flag, and the
// exponential decay's attack, decay and triggers.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <utility>
#include <vector>

#include "engine/core/Context.h"
#include "engine/event/EventBuffer.h"
#include "engine/event/Events.h"
#include "engine/port/Outport.h"
#include "engine/vector/AudioBuffer.h"
#include "support/TestEngine.h"
#include "tmo/dynamics/EnvelopeAtomProcessors.h"
#include "tmo/test/AtomProcessorRig.h"

namespace tmo::common_atoms {
namespace {

using test::AudioSource;
using test::EventSource;
using test::audioOut;
using test::makeProcessor;
using test::sampleAt;

constexpr std::uint32_t FRAMES = 64;
constexpr std::int32_t CARRIED = engine::kCarriedOver;
constexpr engine::PortType MONO = 0, DECIMAL_EVENTS = 9, BOOL_VALUES = 26;

std::int32_t at(std::int32_t frame)
{
    return frame * 256;
}

struct Ahdsr {
    Ahdsr()
        : p(makeProcessor<AhdsrAtomProcessor>({BOOL_VALUES, MONO, MONO, MONO, MONO, MONO, MONO, MONO, MONO},
                                              {MONO, BOOL_VALUES}))
    {
        p->connectInport(0, &gate.port);
        for (std::uint32_t i = 1; i < 9; ++i) {
            p->connectInport(i, &controls[i].port);
        }
        times(0.01f, 0.0f, 0.05f, 0.5f, 0.1f);
    }
    void times(float attack, float hold, float decay, float sustain, float release)
    {
        controls[1].constant(attack);
        controls[3].constant(hold);
        controls[4].constant(decay);
        controls[6].constant(sustain);
        controls[7].constant(release);
    }
    std::vector<std::pair<std::int32_t, bool>> running() const
    {
        std::vector<std::pair<std::int32_t, bool>> out;
        const engine::EventBufferBase* b = static_cast<engine::EventOutport*>(p->getOutport(1))->getBuffer();
        for (std::uint32_t i = 0; i < b->count; ++i) {
            out.emplace_back(b->timeAt(i), b->event<engine::BoolEvent>(i).value);
        }
        return out;
    }
    test::MadeProcessor<AhdsrAtomProcessor> p;
    EventSource<engine::BoolEvent> gate{BOOL_VALUES};
    AudioSource controls[9] = {AudioSource(FRAMES), AudioSource(FRAMES), AudioSource(FRAMES),
                               AudioSource(FRAMES), AudioSource(FRAMES), AudioSource(FRAMES),
                               AudioSource(FRAMES), AudioSource(FRAMES), AudioSource(FRAMES)};
};

using Flags = std::vector<std::pair<std::int32_t, bool>>;

class EnvelopeAtomProcessorsTest : public ::testing::Test {
protected:
    void run(engine::Processor& p) { p.processFunc.call(engine.context()); }
    // Runs `chunks` chunks, the gate events in the first only; the envelope's frames.
    std::vector<float> render(Ahdsr& a, int chunks)
    {
        std::vector<float> out;
        for (int c = 0; c < chunks; ++c) {
            run(*a.p);
            a.gate.set({});
            const engine::AudioBuffer* b = audioOut(*a.p, 0);
            for (std::uint32_t i = 0; i < FRAMES; ++i) {
                out.push_back(sampleAt(b, i));
            }
        }
        return out;
    }
    engine::test::TestEngine engine{48000, FRAMES};
};

TEST_F(EnvelopeAtomProcessorsTest, TheAttackTakesItsGroupsAlongTheBentCurve)
{
    Ahdsr a;
    a.gate.set({{at(0), true}});
    const std::vector<float> v = render(a, 10);
    const float step = float(4.0 / 48000) / 0.01f;
    // Straight attack (w = 0): group k ends at (k + 1) · c_a, frames between on the line.
    for (int k = 0; k < 100; ++k) {
        ASSERT_NEAR(v[4 * k + 3], (k + 1) * step, 1e-5) << k;
        ASSERT_NEAR(v[4 * k + 1], (k + 0.5f) * step, 1e-5) << k;
    }
    // About 120 groups (480 frames) to the top, then the decay starts (no hold).
    int top = 0;
    while (top < int(v.size()) && v[top] < 1.0f - 1e-6f) {
        ++top;
    }
    EXPECT_NEAR(top, 479, 4);
    // The last group's phase passes 1 a little (it is not clamped), then
    // hold (no time: one group) and the decay falls.
    EXPECT_LT(v[top + 4], 1.01f);
    EXPECT_LT(v[top + 12], 1.0f);
    EXPECT_EQ(a.running(), (Flags{{CARRIED, true}}));
}

TEST_F(EnvelopeAtomProcessorsTest, BentSegmentsStartAndEndWhereTheStraightOnesDo)
{
    for (float k : {-1.0f, 0.0f, 0.5f, 1.0f}) {
        EXPECT_EQ(AhdsrAtomProcessor::bend(k, 0.0f), 0.0f) << k;
        EXPECT_FLOAT_EQ(AhdsrAtomProcessor::bend(k, 1.0f), 1.0f) << k;
    }
    EXPECT_FLOAT_EQ(AhdsrAtomProcessor::bend(1.0f, 0.5f), 0.75f);
    EXPECT_FLOAT_EQ(AhdsrAtomProcessor::bend(-1.0f, 0.5f), 0.25f);
}

TEST_F(EnvelopeAtomProcessorsTest, AShortAttackGoesStraightToHoldAndTheReleaseEndsTheRunningFlag)
{
    Ahdsr a;
    a.times(0.0005f, 0.001f, 0.001f, 0.5f, 0.001f);
    a.gate.set({{at(0), true}});
    run(*a.p);
    a.gate.set({});
    const engine::AudioBuffer* out = audioOut(*a.p, 0);
    EXPECT_FLOAT_EQ(sampleAt(out, 0), 0.25f);
    EXPECT_FLOAT_EQ(sampleAt(out, 3), 1.0f);
    EXPECT_EQ(a.running(), (Flags{{CARRIED, false}, {0, true}}));
    // Sustain holds S as one constant frame.
    for (int c = 0; c < 4; ++c) {
        run(*a.p);
    }
    EXPECT_EQ(a.p->stage, AhdsrAtomProcessor::sustain);
    EXPECT_TRUE(out->isCompressed());
    EXPECT_EQ(out->samples()[0], 0.5f);
    // Gate off: the release runs from S to 0 and appends false where it ends.
    a.gate.set({{at(8), false}});
    run(*a.p);
    a.gate.set({});
    EXPECT_FLOAT_EQ(sampleAt(out, 7), 0.5f); // the release starts in the group of frame 8
    EXPECT_LT(sampleAt(out, 8), 0.5f);
    EXPECT_EQ(sampleAt(out, 63), 0.0f);
    EXPECT_EQ(a.p->stage, AhdsrAtomProcessor::idle);
    const Flags flags = a.running();
    ASSERT_EQ(flags.size(), 2u);
    EXPECT_EQ(flags[0], (std::pair<std::int32_t, bool>{CARRIED, true}));
    EXPECT_FALSE(flags[1].second);
    // Idle without gate events: one constant frame of 0, the flag carried over.
    run(*a.p);
    EXPECT_TRUE(out->isCompressed());
    EXPECT_EQ(out->samples()[0], 0.0f);
    EXPECT_EQ(a.running(), (Flags{{CARRIED, false}}));
}

TEST_F(EnvelopeAtomProcessorsTest, AGateOffAtZeroSkipsTheReleaseAndASecondEventInAGroupWaits)
{
    {
        Ahdsr a;
        a.gate.set({{at(0), true}, {at(1), false}});
        run(*a.p);
        // The gate-off waited for the second group, then released from the first group's value.
        const float first = float(4.0 / 48000) / 0.01f;
        EXPECT_EQ(audioOut(*a.p, 0)->samples()[3], first);
        EXPECT_EQ(a.p->stage, AhdsrAtomProcessor::release);
        EXPECT_EQ(a.p->releaseLevel, first);
        EXPECT_EQ(a.running(), (Flags{{CARRIED, false}, {0, true}}));
    }
    {
        Ahdsr a;
        a.gate.set({{at(0), false}});
        run(*a.p);
        EXPECT_EQ(a.p->stage, AhdsrAtomProcessor::idle);
        EXPECT_EQ(a.running(), (Flags{{CARRIED, false}}));
    }
}

// Segments of no length (zero, negative or NaN times) end in their first
// group at their end value instead of giving NaN or never ending.
TEST_F(EnvelopeAtomProcessorsTest, SegmentsOfNoLengthEndAtTheirEndValue)
{
    for (float t : {0.0f, -0.5f, NAN}) {
        SCOPED_TRACE(t);
        Ahdsr a;
        a.times(0.0005f, t, t, 0.25f, t);
        a.gate.set({{at(0), true}, {at(20), false}});
        const std::vector<float> v = render(a, 2);
        EXPECT_FLOAT_EQ(v[3], 1.0f);  // hold's end
        EXPECT_FLOAT_EQ(v[7], 0.25f);  // hold took one group, decay its first at S
        EXPECT_FLOAT_EQ(v[11], 0.25f); // sustain
        EXPECT_FLOAT_EQ(v[23], 0.0f); // release ended in its first group
        for (float x : v) {
            ASSERT_TRUE(std::isfinite(x));
            ASSERT_LE(x, 1.0f);
            ASSERT_GE(x, 0.0f);
        }
        EXPECT_EQ(a.p->stage, AhdsrAtomProcessor::idle);
    }
}

TEST_F(EnvelopeAtomProcessorsTest, DeactivationEndsARunningEnvelope)
{
    Ahdsr a;
    a.gate.set({{at(0), true}});
    run(*a.p);
    a.p->deactivate();
    EXPECT_EQ(a.p->stage, AhdsrAtomProcessor::idle);
    EXPECT_EQ(a.p->lastValue, 0.0f);
    EXPECT_EQ(a.running(), (Flags{{CARRIED, true}, {0, false}}));
}

struct Decay {
    explicit Decay(bool withAttack)
        : p(makeProcessor<ExponentialDecayAtomProcessor>({DECIMAL_EVENTS, MONO, MONO}, {MONO}))
    {
        p->connectInport(0, &trigger.port);
        p->connectInport(1, &decay.port);
        if (withAttack) {
            p->connectInport(2, &attack.port);
        }
        p->activate();
        decay.constant(1.0f);
    }
    test::MadeProcessor<ExponentialDecayAtomProcessor> p;
    EventSource<engine::FloatEvent> trigger{DECIMAL_EVENTS};
    AudioSource decay{FRAMES}, attack{FRAMES};
};

TEST_F(EnvelopeAtomProcessorsTest, TheDecayJumpsToItsTriggerAndFallsFortyDecibelsInItsTime)
{
    Decay d(false);
    d.trigger.set({{at(0), 0.8f}});
    run(*d.p);
    d.trigger.set({});
    const engine::AudioBuffer* out = audioOut(*d.p, 0);
    EXPECT_EQ(sampleAt(out, 0), 0.8f);
    const double f = std::pow(100.0, -1.0 / 48000);
    EXPECT_NEAR(sampleAt(out, 1), 0.8 * f, 1e-7);
    for (int c = 1; c < 750; ++c) { // 48000 frames of decay after frame 0
        run(*d.p);
    }
    EXPECT_NEAR(sampleAt(out, 0) / 0.8, 0.01, 1e-4);
}

TEST_F(EnvelopeAtomProcessorsTest, TheDecayTakesTriggersBetweenFramesAndStaysSilentBelowItsFloor)
{
    Decay d(true);
    d.attack.constant(0.0f);
    // Between frames 5 and 6, then at frame 20: both strike.
    d.trigger.set({{at(5) + 128, 0.5f}, {at(20), 0.9f}});
    run(*d.p);
    const engine::AudioBuffer* out = audioOut(*d.p, 0);
    EXPECT_EQ(sampleAt(out, 4), 0.0f);
    EXPECT_EQ(sampleAt(out, 5), 0.5f);
    EXPECT_EQ(sampleAt(out, 20), 0.9f);
    // A negative decay time counts as 0: silent at once, never growing.
    d.decay.constant(-1.0f);
    d.trigger.set({});
    run(*d.p);
    EXPECT_EQ(sampleAt(out, 0), 0.0f);
    EXPECT_EQ(d.p->value, 0.0f);
    run(*d.p);
    EXPECT_TRUE(out->isCompressed());
    EXPECT_EQ(out->samples()[0], 0.0f);
    EXPECT_EQ(d.p->target, 0.0f);
    EXPECT_TRUE(d.p->decaying);
}

TEST_F(EnvelopeAtomProcessorsTest, TheDecaysAttackCrossesOneAtItsTime)
{
    Decay d(true);
    d.attack.constant(0.001f); // 48 frames
    d.trigger.set({{at(0), 1.2f}});
    run(*d.p);
    const engine::AudioBuffer* out = audioOut(*d.p, 0);
    EXPECT_LT(sampleAt(out, 46), 1.0f);
    EXPECT_GT(sampleAt(out, 48), 0.999f);
}

} // namespace
} // namespace tmo::common_atoms
