// The multimode ladder filter's block routine: the limiter's settling value, the low-pass and high-pass
// mixes, silence from zero weights, and independent channels.

#include "engine/dsp/MultimodeFilterProcessor.h"

#include "engine/core/Context.h"
#include "engine/core/Oversampling.h"

#include "support/PortFixtures.h"
#include "support/TestEngine.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <vector>

namespace engine::test {
namespace {

constexpr uint kBlock = 128;

// Inport 0 takes the audio and inports 1 to 7 take pitch, resonance and five mix weights. The
// filter keeps its stage values between runs, so consecutive calls of run() form one continuous
// signal.
struct Ladder {
    TestEngine engine{48000, kBlock};
    PortLayout layout;
    MultimodeFilterProcessor filter;
    AudioSource input;
    AudioSource controls[7] = {{1, kBlock}, {1, kBlock}, {1, kBlock}, {1, kBlock}, {1, kBlock}, {1, kBlock}, {1, kBlock}};

    // Counting trailing zeros turns 1, 2, 4 or 8 channels into port type 0, 1, 2 or 3, so the
    // channel count must be a power of two.
    Ladder(uint channels, float pitch, float resonance, std::initializer_list<float> weights)
        : layout{nullptr, {PortType(std::countr_zero(channels)), 0, 0, 0, 0, 0, 0, 0},
                 {PortType(std::countr_zero(channels))}, getOversamplingOneX()},
          filter(&layout, nullptr), input(channels, kBlock) {
        filter.connectInport(0, input.port.get());
        for (uint i = 0; i < 7; ++i)
            filter.connectInport(i + 1, controls[i].port.get());
        controls[0].constant(pitch);
        controls[1].constant(resonance);
        // Weights fill controls 2 to 6 in order. The list may hold five at most, since a sixth
        // would be written past the array.
        uint i = 2;
        for (float w : weights)
            controls[i++].constant(w);
        filter.setParent(nullptr);
    }
    void run() { filter.processFunc.call(engine.context()); }
    const AudioBuffer& out() { return *filter.output.getBuffer(); }
};

TEST(MultimodeFilterProcessorTest, ConstantHundredSettlesAtTheSaturatedLimit) {
    // With just the last weight set, the output is the fourth stage alone, which is why the sample
    // and stage4[0] are expected to agree.
    Ladder ladder(1, 100.0f, 0.0f, {0, 0, 0, 0, 1});
    ladder.input.constant(100.0f);
    // Twenty blocks are 2560 frames, about 53 ms at 48 kHz, which gives the stages time to settle
    // before the last sample is read.
    for (int block = 0; block < 20; ++block)
        ladder.run();
    EXPECT_EQ(ladder.out().layout, 1u);
    EXPECT_NEAR(ladder.out().samples()[kBlock - 1], 11.5f, 1e-4f);
    EXPECT_NEAR(ladder.filter.stage4[0], 11.5f, 1e-4f);
}

// Resonance 0: four one-pole low-passes; the 4-pole low-pass and the (1, -4, 6, -4, 1) high-pass at a
// frequency far above and far below the cut-off.
TEST(MultimodeFilterProcessorTest, LowPassAndHighPassMixes) {
    const float pitch = 69.0f; // 440 Hz
    // Measures gain as the root of output energy over input energy, so a phase shift through the
    // filter does not affect the result.
    auto gainAt = [&](std::initializer_list<float> weights, double hz) {
        Ladder ladder(1, pitch, 0.0f, weights);
        double energyIn = 0, energyOut = 0;
        for (int block = 0; block < 40; ++block) {
            std::vector<float> x(kBlock);
            // Adding block * kBlock keeps the sine's phase continuous from block to block. The
            // amplitude of 0.1 stays far below the limit seen in the previous test.
            for (uint f = 0; f < kBlock; ++f)
                x[f] = 0.1f * float(std::sin(2 * std::numbers::pi * hz * (block * kBlock + f) / 48000.0));
            ladder.input.set(x);
            ladder.run();
            // The first 20 blocks are left out so that the start-up transient does not count
            // towards either energy.
            if (block >= 20)
                for (uint f = 0; f < kBlock; ++f) {
                    energyIn += double(x[f]) * x[f];
                    energyOut += double(ladder.out().samples()[f]) * ladder.out().samples()[f];
                }
        }
        return std::sqrt(energyOut / energyIn);
    };
    EXPECT_NEAR(gainAt({0, 0, 0, 0, 1}, 20.0), 1.0, 0.02);
    // 8000 Hz is about 18 times the cut-off, and four poles cut it by roughly 18 to the fourth
    // power, well under the bound.
    EXPECT_LT(gainAt({0, 0, 0, 0, 1}, 8000.0), 1e-3);
    // These weights are the expansion of (1 - L)^4 for a one-pole low-pass L, which amounts to
    // four one-pole high-passes in series.
    EXPECT_GT(gainAt({1, -4, 6, -4, 1}, 8000.0), 0.85);
    EXPECT_LT(gainAt({1, -4, 6, -4, 1}, 30.0), 1e-2);
}

TEST(MultimodeFilterProcessorTest, ZeroWeightsGiveUncompressedSilence) {
    Ladder ladder(2, 60.0f, 0.5f, {0, 0, 0, 0, 0});
    ladder.input.constant(0.7f);
    ladder.run();
    // Layout 2 means that the block is written out in full, unlike the mixer's silence, so all 256
    // samples are checked.
    EXPECT_EQ(ladder.out().layout, 2u);
    for (uint i = 0; i < 2 * kBlock; ++i)
        ASSERT_EQ(ladder.out().samples()[i], 0.0f);
}

// Channel 3 of a wide filter carries the same signal as a mono filter with equal settings, while
// its neighbours carry different constants. Any leak between channels would make the two outputs
// differ.
TEST(MultimodeFilterProcessorTest, FourAndEightChannelsAreFilteredIndependentlyAlike) {
    for (uint channels : {4u, 8u}) {
        Ladder many(channels, 80.0f, 0.8f, {0, 0, 0.5f, 0, 1});
        Ladder one(1, 80.0f, 0.8f, {0, 0, 0.5f, 0, 1});
        std::vector<float> xs(channels * kBlock), x1(kBlock);
        for (uint f = 0; f < kBlock; ++f) {
            x1[f] = float(std::sin(0.05 * f));
            for (uint c = 0; c < channels; ++c)
                xs[f * channels + c] = c == 3 ? x1[f] : float(c) * 0.1f;
        }
        many.input.set(xs);
        one.input.set(x1);
        // The second block starts from the state the first one left, so the stored stages of
        // channel 3 are compared as well.
        for (int block = 0; block < 2; ++block) {
            many.run();
            one.run();
            // Equality is exact, so the wide and the mono routine have to round alike on every
            // frame.
            for (uint f = 0; f < kBlock; ++f)
                ASSERT_EQ(many.out().samples()[f * channels + 3], one.out().samples()[f]) << channels << " " << f;
        }
    }
}

} // namespace
} // namespace engine::test
