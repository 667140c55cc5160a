// The analog envelope: attack past 1.0 into the sustain, release, the one-way decay and the held gate.

#include "engine/processor/AnalogAdsrProcessor.h"

#include "engine/core/Context.h"
#include "engine/core/Oversampling.h"
#include "engine/port/Outport.h"

#include "support/PortFixtures.h"
#include "support/TestEngine.h"

#include <gtest/gtest.h>

#include <vector>

namespace engine::test {
namespace {

// Drives the envelope block by block at 48 kHz and collects its audio and its on/off events into
// two growing lists, so that the tests can index both by absolute frame. The fixture holds the
// four times and levels constant, and a test only sends gate events, changes a level and calls
// run. Gate events last for one block, which makes the processor itself responsible for
// remembering an open gate.
constexpr uint kBlock = 256;

// Members are constructed in declaration order, so layout must stay above adsr, which takes its
// address.
struct Envelope {
    TestEngine engine{48000, kBlock};
    PortLayout layout{nullptr, {14, 0, 0, 0, 0}, {0, 26}, getOversamplingOneX()};
    AnalogAdsrProcessor adsr{&layout, nullptr};
    EventSource gate{14};
    AudioSource attack{1, kBlock}, decay{1, kBlock}, sustain{1, kBlock}, release{1, kBlock};
    std::vector<float> samples;
    std::vector<std::pair<std::size_t, bool>> flags; // (frame, value) sent on outport 1

    Envelope(float sustainLevel) {
        adsr.connectInport(0, gate.port.get());
        adsr.connectInport(1, attack.port.get());
        adsr.connectInport(2, decay.port.get());
        adsr.connectInport(3, sustain.port.get());
        adsr.connectInport(4, release.port.get());
        adsr.setParent(nullptr);
        attack.constant(0.0f);
        decay.constant(0.2f);
        sustain.constant(sustainLevel);
        release.constant(0.1f);
    }
    void run(int blocks) {
        for (int b = 0; b < blocks; ++b) {
            adsr.processFunc.call(engine.context());
            // Without this the same gate event would be delivered again in each following block.
            gate.events().clear();
            const float* s = static_cast<AudioOutport*>(adsr.getOutport(0))->getBuffer()->samples();
            const EventBufferBase& sent = *static_cast<EventOutport*>(adsr.getOutport(1))->getBuffer();
            for (uint i = 0; i < sent.count; ++i)
                if (sent.timeAt(i) != kCarriedOver)
                    flags.emplace_back(samples.size() + (sent.timeAt(i) >> 8), sent.event<BoolEvent>(i).value);
            samples.insert(samples.end(), s, s + kBlock);
        }
    }
    void setGate(bool open, int frame = 0) { gate.send({NoteTriggerEvent{frameToTime(frame), open, 60, 100, 0}}); }
};

TEST(AnalogAdsrTest, OpenGateRisesPastOneAndSettlesAtTheSquaredSustain) {
    Envelope e(0.5f);
    // One event is already waiting on outport 1 before the first block has run.
    EXPECT_EQ(static_cast<EventOutport*>(e.adsr.getOutport(1))->getBuffer()->count, 1);
    e.setGate(true);
    // 60 blocks are 15,360 frames or 0.32 seconds, enough for the envelope to overshoot and settle
    // at 0.5 × 0.5 = 0.25.
    e.run(60);
    float peak = 0;
    for (float s : e.samples)
        peak = std::max(peak, s);
    EXPECT_GT(peak, 1.0f);
    EXPECT_LT(peak, 1.5f);
    EXPECT_NEAR(e.samples.back(), 0.25f, 1e-3f);
    ASSERT_EQ(e.flags.size(), 1u);
    EXPECT_EQ(e.flags[0], (std::pair<std::size_t, bool>{0, true}));
}

TEST(AnalogAdsrTest, ClosingDuringTheAttackReleasesToSilenceAndReportsIt) {
    Envelope e(0.5f);
    e.attack.constant(0.5f); // slow enough to close before 1.0
    e.setGate(true);
    e.run(1);
    const float reached = e.samples.back();
    ASSERT_LT(reached, 1.0f);
    // Frame 10 of the second block is frame 266 overall. The comparison below takes one frame on
    // either side of it, 265 and 267.
    e.setGate(false, 10);
    e.run(200);
    EXPECT_LT(e.samples[kBlock + 11], e.samples[kBlock + 9]);
    ASSERT_EQ(e.flags.size(), 2u);
    const std::size_t off = e.flags[1].first;
    EXPECT_FALSE(e.flags[1].second);
    // The false event must fall on the first frame at or below 1e-5, hence the check that the
    // frame before it is still above.
    EXPECT_LE(e.samples[off], 1e-5f);
    EXPECT_GT(e.samples[off - 1], 1e-5f);
}

TEST(AnalogAdsrTest, RaisingTheSustainAboveTheOutputDoesNotRaiseIt) {
    Envelope e(0.3f);
    e.setGate(true);
    e.run(60);
    const float settled = e.samples.back();
    EXPECT_NEAR(settled, 0.09f, 1e-3f);
    // The new level would square to 0.81, but the output stays near 0.09, since the decay only
    // moves downwards.
    e.sustain.constant(0.9f);
    e.run(10); // no gate events: the open gate holds
    EXPECT_NEAR(e.samples.back(), settled, 1e-6f);
}

} // namespace
} // namespace engine::test
