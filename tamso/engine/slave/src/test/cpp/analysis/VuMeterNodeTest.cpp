// The level meter: what its record shows for sines, squares, clips, NaN and
// silence, when it stops, and what its owners' flags and messages do.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include "ReadoutFixtures.h"
#include "tmo/core/TamsoCoreModule.h"
#include "tmo/analysis/VuMeterAtom.h"
#include "tmo/analysis/VuMeterNode.h"

namespace tmo::core {
namespace {

// Drives a VuMeterNode through a Readout, which supplies the 24 bytes the node publishes into, and
// checks those bytes after blocks of known audio. A test calls make(), connects an AudioInput to
// inport 0, runs blocks and decodes the record with shown(). Levels are squares, so an amplitude
// of 0.5 reads 0.25 and 1.5 reads 2.25. Decay carries over between blocks, so what a block shows
// depends on the blocks before it.
constexpr uint32_t FRAMES = 256;
constexpr float SILENCE = 1.0f / 8388608.0f;

// Decoded copy of the record: two squared peaks at bytes 0 and 4, two mean squares at 8 and 12,
// the clip flag at 16 and the squared peak hold at 20. The hold is one value for both channels:
// sine beside square expects the sine's 1.0.
struct Shown {
    float peak[2];
    float mean[2];
    uint32_t clip;
    float hold;
};

class VuMeterNodeTest : public ::testing::Test {
protected:
    // A looking meter of `channels` (the atom's default channel count is
    // replaced by the channel message) with a 24-byte record.
    void make(int32_t channels, uint8_t fill = 0)
    {
        test::engineModel();
        meter = std::make_unique<test::Readout<VuMeterNode>>(TamsoCoreModule::instance->vuMeterAtomClass.get(), 24,
                                                             fill);
        meter->sendInt(VuMeterNode::CHANNELS_MESSAGE, channels);
        meter->look();
    }
    Shown shown() const
    {
        return {{meter->at<float>(0), meter->at<float>(4)},
                {meter->at<float>(8), meter->at<float>(12)},
                meter->at<uint32_t>(16),
                meter->at<float>(20)};
    }

    std::unique_ptr<test::Readout<VuMeterNode>> meter;
};

// A 750 Hz wave at 48 kHz: 64 frames per period, four whole periods a block.
std::vector<float> wave(uint32_t channels, const std::vector<float (*)(uint32_t)>& shapes)
{
    // Interleaved, so channel c of frame j sits at j * channels + c. shapes needs at least
    // `channels` entries, since the index is not checked. As 64 divides 256, playing the same
    // block again continues the wave without a jump.
    std::vector<float> samples(FRAMES * channels);
    for (uint32_t j = 0; j < FRAMES; ++j) {
        for (uint32_t c = 0; c < channels; ++c) {
            samples[j * channels + c] = shapes[c](j);
        }
    }
    return samples;
}
float sine(uint32_t j)
{
    // Frame 16 gives sin(π/2), which is 1.0, and the cases below still expect a clip of 0, so full
    // scale itself does not count as a clip.
    return float(std::sin(2.0 * M_PI * j / 64.0));
}
float halfSquare(uint32_t j)
{
    return j % 64 < 32 ? 0.5f : -0.5f;
}

TEST_F(VuMeterNodeTest, SinesAndSquaresShowTheirPeakAndMeanSquare)
{
    struct Case {
        const char* name;
        int32_t meterChannels;
        uint32_t bufferChannels;
        std::vector<float (*)(uint32_t)> shapes;
        Shown expected;
    };
    // A meter wider than its buffer shows the mono channel twice. A narrower one reads the first
    // channel alone, so the mono meter shows the square's 0.25 and not the sine's 1.0. The sine's
    // mean is 0.5 because a block holds whole periods.
    const std::vector<Case> cases = {
        {"mono sine", 1, 1, {sine}, {{1.0f, 0.0f}, {0.5f, 0.0f}, 0, 1.0f}},
        {"stereo sine and square", 2, 2, {sine, halfSquare}, {{1.0f, 0.25f}, {0.5f, 0.25f}, 0, 1.0f}},
        {"mono meter over a stereo buffer", 1, 2, {halfSquare, sine}, {{0.25f, 0.0f}, {0.25f, 0.0f}, 0, 0.25f}},
        {"stereo meter over a mono buffer", 2, 1, {sine}, {{1.0f, 1.0f}, {0.5f, 0.5f}, 0, 1.0f}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        make(c.meterChannels);
        test::AudioInput input(FRAMES, c.bufferChannels);
        input.set(wave(c.bufferChannels, c.shapes));
        meter->node->connectInport(0, &input.port);
        for (int chunk = 0; chunk < 40; ++chunk) {
            ASSERT_TRUE(meter->run(test::blockContext(FRAMES, chunk % 3 == 0)));
        }
        const Shown s = shown();
        for (int ch = 0; ch < 2; ++ch) {
            EXPECT_NEAR(s.peak[ch], c.expected.peak[ch], 1e-5) << ch;
            EXPECT_NEAR(s.mean[ch], c.expected.mean[ch], 1e-4) << ch;
        }
        EXPECT_EQ(s.clip, 0u);
        EXPECT_NEAR(s.hold, c.expected.hold, 1e-5);
    }
}

TEST_F(VuMeterNodeTest, AClipShowsForFourPublishesAfterThePeakFellBelowFullScale)
{
    make(1);
    test::AudioInput input(FRAMES, 1);
    std::vector<float> once(FRAMES, 0.0f);
    once[10] = 1.5f;
    input.set(once);
    meter->node->connectInport(0, &input.port);
    ASSERT_TRUE(meter->run(test::blockContext(FRAMES)));
    EXPECT_EQ(shown().clip, 1u);
    EXPECT_FLOAT_EQ(shown().peak[0], 2.25f);
    EXPECT_FLOAT_EQ(shown().hold, 2.25f);

    input.set(std::vector<float>(FRAMES, 0.0f));
    // The flag shows on the publish of the last chunk whose decayed peak is
    // above full scale and on the next three: four in all.
    std::vector<Shown> published;
    // Sixty chunks are 0.32 s, or 8 dB at 25 dB/s. The peak starts 3.5 dB above full scale
    // (10·log10 2.25) and crosses 1.0 after about 0.14 s, which leaves room to see the flag go
    // down again.
    for (int chunk = 0; chunk < 60; ++chunk) {
        ASSERT_TRUE(meter->run(test::blockContext(FRAMES)));
        published.push_back(shown());
    }
    size_t lastAbove = 0;
    for (size_t i = 0; i < published.size(); ++i) {
        if (published[i].peak[0] > 1.0f) {
            lastAbove = i;
        }
    }
    ASSERT_GT(lastAbove, 10u) << "25 dB/s: about 26 chunks of 256 frames above full scale";
    for (size_t i = 0; i < published.size(); ++i) {
        EXPECT_EQ(published[i].clip, i < lastAbove + 4 ? 1u : 0u) << i;
    }
    EXPECT_FLOAT_EQ(shown().hold, 2.25f) << "the record's hold only grows";

    meter->send(VuMeterNode::RESET_PEAK_HOLD_MESSAGE, [](engine::Arguments&) {});
    EXPECT_EQ(shown().hold, 0.0f);
    // The decaying peak is still near 0.35 here, above the square's 0.25. A hold of 0.25 therefore
    // comes from the new block's own samples and not from the decayed level.
    input.set(wave(1, {halfSquare}));
    ASSERT_TRUE(meter->run(test::blockContext(FRAMES)));
    EXPECT_FLOAT_EQ(shown().hold, 0.25f) << "the hold collected since the reset";
}

TEST_F(VuMeterNodeTest, NonFiniteInputResetsTheMeterAndPublishesZeros)
{
    for (float bad : {std::nanf(""), INFINITY}) {
        make(2);
        test::AudioInput input(FRAMES, 2);
        input.set(wave(2, {sine, sine}));
        meter->node->connectInport(0, &input.port);
        ASSERT_TRUE(meter->run(test::blockContext(FRAMES)));
        ASSERT_GT(shown().peak[0], 0.9f);
        std::vector<float> samples = wave(2, {sine, sine});
        // Index 7 is frame 3 of the second channel, yet both channels must read zero: one bad
        // sample discards the state of the whole meter.
        samples[7] = bad;
        input.set(samples);
        ASSERT_TRUE(meter->run(test::blockContext(FRAMES)));
        const Shown s = shown();
        EXPECT_EQ(s.peak[0], 0.0f);
        EXPECT_EQ(s.peak[1], 0.0f);
        EXPECT_EQ(s.mean[0], 0.0f);
        EXPECT_EQ(s.mean[1], 0.0f);

        input.set(wave(2, {halfSquare, halfSquare}));
        ASSERT_TRUE(meter->run(test::blockContext(FRAMES)));
        EXPECT_NEAR(shown().peak[1], 0.25f, 1e-6) << "measures again from zero";
    }
}

TEST_F(VuMeterNodeTest, CompressedSilenceAfterSilenceIsSkipped)
{
    make(2);
    test::AudioInput input(FRAMES, 2);
    input.setCompressed({0.0f, 0.0f});
    meter->node->connectInport(0, &input.port);
    std::memset(meter->data(), 0xAB, 24);
    const std::vector<uint8_t> before = meter->memory;
    ASSERT_TRUE(meter->run(test::blockContext(FRAMES)));
    EXPECT_EQ(meter->memory, before) << "nothing published";

    input.setCompressed({0.5f, 0.0f});
    ASSERT_TRUE(meter->run(test::blockContext(FRAMES)));
    EXPECT_FLOAT_EQ(shown().peak[0], 0.25f);
    EXPECT_EQ(shown().peak[1], 0.0f);
    // The same zero buffer that was skipped above is processed now, because the meter still holds
    // a level. One chunk costs about 0.13 dB, from 0.25 to roughly 0.243, hence the two bounds.
    input.setCompressed({0.0f, 0.0f});
    ASSERT_TRUE(meter->run(test::blockContext(FRAMES)));
    EXPECT_LT(shown().peak[0], 0.25f) << "a compressed zero after sound still decays";
    EXPECT_GT(shown().peak[0], 0.2f);
}

TEST_F(VuMeterNodeTest, AnInactiveSourceStopsTheMeterOnceItIsSilent)
{
    make(1);
    test::AudioInput input(FRAMES, 1);
    input.set(wave(1, {sine}));
    meter->node->connectInport(0, &input.port);
    ASSERT_TRUE(meter->run(test::blockContext(FRAMES)));
    // Clearing the flag does not stop the meter at once; it runs on until its levels are gone. The
    // limit of 2000 chunks, over 10 s, keeps a meter that fails to stop from hanging the test.
    meter->node->setChildFlag(0, false);
    input.set(std::vector<float>(FRAMES, 0.0f));
    int chunks = 0;
    while (meter->run(test::blockContext(FRAMES)) && chunks < 2000) {
        ++chunks;
    }
    EXPECT_LT(chunks, 2000) << "the meter never stopped";
    EXPECT_GT(chunks, 10) << "levels decay first";
    const Shown s = shown();
    EXPECT_EQ(s.peak[0], 0.0f);
    EXPECT_EQ(s.mean[0], 0.0f);
    EXPECT_TRUE(meter->node->isSilent());

    meter->node->setChildFlag(0, true);
    EXPECT_FALSE(meter->node->processFunc.isEmpty()) << "an active source runs it again";
}

TEST_F(VuMeterNodeTest, MetersThatCannotRunWriteZeros)
{
    struct Case {
        const char* name;
        int32_t channels;
        bool looking;
        bool connected;
    };
    const std::vector<Case> cases = {
        {"nobody looks", 2, false, true},
        {"no input", 2, true, false},
        {"four channels", 4, true, true},
        {"no channels (5.1)", 0, true, true},
    };
    // The meter first runs with a good set-up so that its record holds a sine's levels. The zeros
    // checked afterwards must come from the setters, as no block runs in between.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        make(2);
        test::AudioInput input(FRAMES, 2);
        input.set(wave(2, {sine, sine}));
        meter->node->connectInport(0, &input.port);
        ASSERT_TRUE(meter->run(test::blockContext(FRAMES)));
        ASSERT_GT(shown().mean[0], 0.4f);
        meter->look(c.looking);
        meter->sendInt(VuMeterNode::CHANNELS_MESSAGE, c.channels);
        meter->node->connectInport(0, c.connected ? &input.port : nullptr);
        EXPECT_TRUE(meter->node->processFunc.isEmpty());
        EXPECT_EQ(shown().peak[0], 0.0f);
        EXPECT_EQ(shown().mean[0], 0.0f);
        EXPECT_EQ(shown().mean[1], 0.0f);
    }
}

TEST_F(VuMeterNodeTest, WithoutARecordTheMeterMeasuresAndWritesNothing)
{
    make(1);
    // An empty record detaches the node from the bytes, which the Readout keeps. A block and a
    // deactivation are both tried, and the first word must keep its pattern through them.
    meter->setRecord({});
    std::memset(meter->data(), 0x5A, 24);
    test::AudioInput input(FRAMES, 1);
    input.set(wave(1, {sine}));
    meter->node->connectInport(0, &input.port);
    ASSERT_TRUE(meter->run(test::blockContext(FRAMES)));
    meter->node->deactivate();
    EXPECT_EQ(meter->at<uint32_t>(0), 0x5A5A5A5Au);
}

} // namespace
} // namespace tmo::core
