// The mixer module: pan law, centred pan, crossfader sides and silence.

#include "engine/processor/MixerModuleProcessor.h"

#include "engine/core/Context.h"
#include "engine/core/Oversampling.h"

#include "support/PortFixtures.h"
#include "support/TestEngine.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

namespace engine::test {
namespace {

// Frames per block. An expanded stereo buffer therefore holds 2 * 64 = 128 interleaved floats.
constexpr uint kBlock = 64;

// One processor with its sources, preset so that a centred stereo block gives 0.8 * 0.5 = 0.4 on
// both sides. The layout must stay declared before the mixer: members are built in declaration
// order, and the mixer's constructor is given the layout's address.
struct Mixer {
    TestEngine engine{48000, kBlock};
    PortLayout layout;
    MixerModuleProcessor mixer;
    AudioSource input, gain{1, kBlock}, pan{1, kBlock}, crossfader{1, kBlock};
    EventSource assignment{25};

    // Port types 0 and 1 stand for one and two channels here. Inport 3, the assignment, is left
    // unconnected, so a test that wants a crossfader side has to connect it itself.
    explicit Mixer(uint channels)
        : layout{nullptr, {PortType(channels == 2 ? 1 : 0), 0, 0, 25}, {1}, getOversamplingOneX()},
          mixer(&layout, nullptr), input(channels, kBlock) {
        mixer.connectInport(0, input.port.get());
        mixer.connectInport(1, gain.port.get());
        mixer.connectInport(2, pan.port.get());
        mixer.setParent(nullptr);
        // The context holds a plain pointer to this fixture's buffer, so a value a test sets later
        // is seen by the next run.
        engine.context()->crossfader = &crossfader.buffer();
        gain.constant(0.5f);
        pan.constant(0.0f);
        input.set(std::vector<float>(kBlock * channels, 0.8f));
    }
    void run() { mixer.processFunc.call(engine.context()); }
    // Layout 0 is a compressed block, where the left value sits at index 0 and the right at 1.
    // Otherwise frame 10 is read, at interleaved indices 20 and 21.
    float left() { return out().samples()[out().layout ? 2 * 10 : 0]; }
    float right() { return out().samples()[out().layout ? 2 * 10 + 1 : 1]; }
    const AudioBuffer& out() { return *mixer.output.getBuffer(); }
};

TEST(MixerModuleTest, PanLawValues) {
    EXPECT_EQ(MixerModuleProcessor::panLaw(0.0f), 0.0f);
    // The law is not exactly 1 at the centre. This small excess is what lets later tests tell
    // which routine handled a block.
    EXPECT_NEAR(MixerModuleProcessor::panLaw(1.0f), 1.000156f, 1e-6f);
    EXPECT_NEAR(MixerModuleProcessor::panLaw(2.0f), 1.6396f, 1e-5f);
}

TEST(MixerModuleTest, SilentInputGivesCompressedSilenceWhateverTheSettings) {
    Mixer m(2);
    m.input.constant(0.0f);
    // An off-centre pan and the preset gain of 0.5 are both in force, and the block must still
    // come out compressed.
    m.pan.constant(0.7f);
    m.run();
    EXPECT_EQ(m.out().layout, 0u);
    EXPECT_EQ(m.out().samples()[0], 0.0f);
}

TEST(MixerModuleTest, CentredCompressedPanIsExactlyGainButExpandedZerosApplyTheLaw) {
    Mixer m(2);
    m.run();
    // Exact equality matters: with the law applied the result would be about 0.40006.
    EXPECT_EQ(m.left(), 0.8f * 0.5f);
    // The pan is still zero, but written out as 64 samples, which selects the routine that applies
    // the law to every frame.
    m.pan.set(std::vector<float>(kBlock, 0.0f));
    m.run();
    EXPECT_FLOAT_EQ(m.left(), 0.8f * 0.5f * 1.000156f);
    EXPECT_FLOAT_EQ(m.right(), 0.8f * 0.5f * 1.000156f);
}

// A gain and a pan that hold for the block take a vector loop: the same products, bit for bit, as the
// per-frame routine that expanded parameter buffers take.
TEST(MixerModuleTest, SteadyGainAndPanGiveThePerFrameResultExactly) {
    std::vector<float> samples(2 * kBlock);
    for (uint i = 0; i < samples.size(); ++i)
        samples[i] = 0.9f * std::sin(0.37f * float(i));
    for (float position : {0.3f, -1.0f, 0.77f}) {
        // Each call builds a fresh mixer, so the two results share no state and differ just in how
        // gain and pan are supplied.
        auto run = [&](bool steady) {
            Mixer m(2);
            m.input.set(samples);
            if (steady) {
                m.gain.constant(0.61f);
                m.pan.constant(position);
            } else {
                m.gain.set(std::vector<float>(kBlock, 0.61f));
                m.pan.set(std::vector<float>(kBlock, position));
            }
            m.run();
            EXPECT_EQ(m.out().layout, 2u);
            // The samples are copied out because the mixer that owns them is destroyed when the
            // lambda returns.
            return std::vector<float>(m.out().samples(), m.out().samples() + 2 * kBlock);
        };
        const std::vector<float> steady = run(true);
        const std::vector<float> perFrame = run(false);
        // Comparing bytes is stricter than comparing floats: it would also tell 0.0 from -0.0.
        EXPECT_EQ(0, std::memcmp(steady.data(), perFrame.data(), steady.size() * sizeof(float))) << position;
    }
}

TEST(MixerModuleTest, MonoHardLeftRaisesTheLeftAndSilencesTheRight) {
    Mixer m(1);
    m.pan.constant(-1.0f);
    m.run();
    // At pan -1 the left takes the law's value for 2, giving 1.6396 * 0.4 = 0.65584, and the right
    // its value for 0, which is 0.
    EXPECT_NEAR(m.left(), 1.6396f * 0.5f * 0.8f, 1e-5f);
    EXPECT_EQ(m.right(), 0.0f);
}

// Side 0 is silent at position 1 and side 2 at position -1, while assignment 1 ignores the
// position. The unlisted number 7 behaves like side 0 at position 1.
TEST(MixerModuleTest, CrossfaderSidesAndDisconnection) {
    struct Row {
        std::int32_t assignment;
        float position, gain; // expected crossfade gain
    } rows[] = {{0, 1.0f, 0.0f}, {0, 0.0f, 1.0f}, {0, -1.0f, 1.0f}, {2, -1.0f, 0.0f},
                {2, 0.5f, 1.0f}, {1, 1.0f, 1.0f}, {7, 1.0f, 0.0f},  {0, 0.5f, 0.375f}};
    for (const Row& row : rows) {
        Mixer m(2);
        m.mixer.connectInport(3, m.assignment.port.get());
        m.assignment.send({IntEvent{0, row.assignment}});
        m.crossfader.constant(row.position);
        m.run();
        // Both sides ("crossfade_ab") take the plain stereo routine: a centred constant pan is exactly 1.
        const float expected = row.assignment == 1 ? 0.4f : 0.4f * 1.000156f * row.gain;
        // The tolerance is far below the 0.00006 between 0.4 and 0.4 * 1.000156, so taking the
        // wrong routine fails the row.
        EXPECT_NEAR(m.left(), expected, 1e-6f) << row.assignment << " at " << row.position;
        EXPECT_NEAR(m.right(), expected, 1e-6f);
    }
    Mixer m(2);
    m.mixer.connectInport(3, m.assignment.port.get());
    m.assignment.send({IntEvent{0, 0}});
    m.crossfader.constant(1.0f);
    // Breaking the connection and telling the processor about it are two separate steps, and the
    // test does both before the next run. Side 0 at position 1 would be silent if the old
    // assignment were still in force.
    m.mixer.crossfadeInport.disconnect();
    m.mixer.inportDisconnected(3);
    m.run();
    EXPECT_EQ(m.left(), 0.4f); // the plain stereo routine again
}

} // namespace
} // namespace engine::test
