// The all-pass delay kernels: the Schroeder vectors, compressed coefficients, odd block lengths, and the
// nested form against a frame-by-frame model.

#include "engine/dsp/AllpassDelay.h"

#include <gtest/gtest.h>

#include <random>
#include <vector>

namespace engine::test {
namespace {

AudioBufferPtr mono(uint frames) { return AudioBufferPtr(AudioBuffer::create(frames, 1)); }

// Copies without a bounds check, so values must not outnumber the buffer's samples. Layout 1 then
// says that each frame has its own sample.
void fill(AudioBuffer& buffer, const std::vector<float>& values) {
    std::copy(values.begin(), values.end(), buffer.samples());
    buffer.layout = 1;
}
// Writes just eight samples whatever the buffer's length; layout 0 makes them stand for the whole
// block.
void constant(AudioBuffer& buffer, float value) {
    for (int i = 0; i < 8; ++i)
        buffer.samples()[i] = value;
    buffer.layout = 0;
}

TEST(AllpassDelayTest, RingCoversTheLongestDelayPlusAHundredFrames) {
    AllpassDelayLine line(0.5, 48000);
    // 0.5 s at 48 kHz is 24000 frames, plus 100 is 24100, and the next power of two is 32768. The
    // allocation has 8 samples more than the ring.
    EXPECT_EQ(line.size, 32768u);
    EXPECT_EQ(line.allocated, 32776u);
}

TEST(AllpassDelayTest, HalfGainImpulseGivesHalfThenThreeQuarters) {
    AllpassDelayLine line(0.001, 48000);
    line.delay = 16;
    auto g = mono(64), x = mono(64), y = mono(64);
    constant(*g, 0.5f);
    std::vector<float> impulse(64, 0.0f);
    impulse[0] = 1.0f;
    fill(*x, impulse);
    // With v = x - g * delayed and y = g * v + delayed, frame 0 has v = 1 and y = 0.5. At frame 16
    // that 1 comes back: v = -0.5 and y = -0.25 + 1 = 0.75. Frame 15 still reads silence.
    line.process(*g, *x, *y, 64);
    EXPECT_EQ(y->layout, 1u);
    EXPECT_EQ(y->samples()[0], 0.5f);
    EXPECT_EQ(y->samples()[16], 0.75f);
    EXPECT_EQ(y->samples()[15], 0.0f);
}

TEST(AllpassDelayTest, ZeroGainDelaysAndOddBlocksAdvanceByTheirLength) {
    for (std::int32_t delay : {8, 13, 40, 100}) {
        AllpassDelayLine line(0.0, 48000); // 128 frames
        line.delay = delay;
        auto g = mono(64), x = mono(64), y = mono(64);
        constant(*g, 0.0f);
        std::vector<float> input, output;
        std::mt19937 random(delay);
        // The lengths add up to 324 frames, so the 128-frame ring wraps twice, and blocks such as
        // 37 or 5 leave the write index off a multiple of eight. Delays of 8, 13 and 40 are
        // shorter than some blocks, which then have to read back samples written within the same
        // call.
        for (uint frames : {37u, 64u, 5u, 61u, 64u, 64u, 29u}) {
            std::vector<float> block(frames);
            // Small whole numbers are exact in float, so the delayed output can be compared for
            // equality.
            for (float& v : block)
                v = float(random() % 100);
            input.insert(input.end(), block.begin(), block.end());
            fill(*x, block);
            const std::int32_t before = line.writeIndex;
            line.process(*g, *x, *y, frames);
            EXPECT_EQ(line.writeIndex, std::int32_t((before + frames) % 128));
            output.insert(output.end(), y->samples(), y->samples() + frames);
        }
        for (std::size_t t = 0; t < output.size(); ++t)
            ASSERT_EQ(output[t], t >= std::size_t(delay) ? input[t - delay] : 0.0f) << "delay " << delay << " t " << t;
    }
}

TEST(AllpassDelayTest, CompressedGainEqualsExpandedGain) {
    // A delay of 11 frames feeds each 64-frame block back through the gain several times, so a
    // difference between the two coefficient forms would build up in the output.
    AllpassDelayLine compressed(0.001, 48000), expanded(0.001, 48000);
    compressed.delay = expanded.delay = 11;
    auto gc = mono(64), ge = mono(64), x = mono(64), yc = mono(64), ye = mono(64);
    constant(*gc, 0.7f);
    fill(*ge, std::vector<float>(64, 0.7f));
    for (int block = 0; block < 4; ++block) {
        std::vector<float> input(64);
        for (int i = 0; i < 64; ++i)
            input[i] = std::sin(0.3f * float(block * 64 + i));
        fill(*x, input);
        compressed.process(*gc, *x, *yc, 64);
        expanded.process(*ge, *x, *ye, 64);
        for (int i = 0; i < 64; ++i)
            ASSERT_EQ(yc->samples()[i], ye->samples()[i]);
    }
}

TEST(AllpassDelayTest, NestedLineMatchesAFrameByFrameModel) {
    NestedAllpassDelayLine line(64);
    line.outerDelay = 23;
    line.innerDelay = 9;
    std::vector<double> outer(64, 0.0), inner(64, 0.0);
    auto x = mono(64), y = mono(64), g1 = mono(64), g2 = mono(64);
    constant(*g1, 0.5f);
    constant(*g2, -0.25f);
    std::mt19937 random(5);
    std::uniform_real_distribution<float> uniform(-1.0f, 1.0f);
    std::uint32_t position = 0;
    // The third block starts at frame 88, ring position 24, and so crosses the end of the 64-frame
    // ring after 40 frames.
    for (uint frames : {64u, 24u, 64u, 40u}) {
        std::vector<float> input(frames);
        for (float& v : input)
            v = uniform(random);
        fill(*x, input);
        line.process(*x, *y, *g1, *g2, frames);
        for (uint f = 0; f < frames; ++f, position = (position + 1) & 63) {
            // Both delayed values are read before this position is overwritten. The unsigned
            // subtraction wraps and the mask brings it into the ring: position 0 reads outer[41],
            // 23 frames back.
            const double c = outer[(position - 23) & 63], d = inner[(position - 9) & 63];
            const double v = input[f] - 0.5 * c;
            const double expected = 0.5 * v + c;
            const double h = v + 0.25 * d;
            // The outer ring stores the output of the inner all-pass, not v itself. With g2 =
            // -0.25 the inner step is h = v - g2 * d, and its output is g2 * h + d.
            outer[position] = -0.25 * h + d;
            inner[position] = h;
            ASSERT_NEAR(y->samples()[f], expected, 1e-5) << position;
        }
    }
}

} // namespace
} // namespace engine::test
