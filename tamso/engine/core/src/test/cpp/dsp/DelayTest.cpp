// The sample delay line: exact delays against a reference for every distance up to the ring length, the
// compressed paths, the one-channel push, and a delay above the ring length.

#include "engine/dsp/Delay.h"

#include "support/AssertionRecorder.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <deque>
#include <random>
#include <vector>

namespace engine::test {
namespace {

AudioBufferPtr makeBuffer(uint channels, uint frames) { return AudioBufferPtr(AudioBuffer::create(frames, channels)); }

void fillCompressed(AudioBuffer& buffer, float value) {
    for (int i = 0; i < 8; ++i)
        buffer.samples()[i] = value;
    buffer.layout = 0;
}

TEST(SampleDelayTest, RingIsAPowerOfTwoOfAtLeastSixteenFrames) {
    struct Case {
        uint maximum, length;
    };
    for (Case c : {Case{0, 16}, Case{3, 16}, Case{16, 16}, Case{17, 32}, Case{20, 32}, Case{1000, 1024}})
        EXPECT_EQ(SampleDelay(2, c.maximum).length(), c.length) << c.maximum;
}

// Output frame t equals input frame t - d (zero before the start), whatever the block sizes.
TEST(SampleDelayTest, DelaysEveryChannelCountByExactlyTheDelay) {
    std::mt19937 random(7);
    for (uint channels : {1u, 2u, 4u, 8u}) {
        for (uint delay : {0u, 1u, 5u, 31u, 32u, 40u, 64u}) {
            SampleDelay line(channels, 64);
            line.setDelayTime(delay);
            std::vector<float> history; // every input sample, frame-interleaved
            std::uint64_t t = 0;
            for (uint frames : {7u, 64u, 100u, 1u, 33u, 130u}) {
                auto in = makeBuffer(channels, frames);
                auto out = makeBuffer(channels, frames);
                in->layout = channels;
                for (uint i = 0; i < frames * channels; ++i) {
                    in->samples()[i] = float(random() % 1000) + 1.0f;
                    history.push_back(in->samples()[i]);
                }
                line.process(*in, *out, frames);
                ASSERT_EQ(out->layout, channels);
                for (uint f = 0; f < frames; ++f, ++t)
                    for (uint c = 0; c < channels; ++c) {
                        float expected = t >= delay ? history[(t - delay) * channels + c] : 0.0f;
                        ASSERT_EQ(out->samples()[f * channels + c], expected)
                            << channels << " channels, delay " << delay << ", frame " << t;
                    }
            }
        }
    }
}

TEST(SampleDelayTest, ConstantInputFillingTheRingGivesCompressedOutput) {
    SampleDelay line(2, 16);
    line.setDelayTime(10);
    auto in = makeBuffer(2, 12);
    auto out = makeBuffer(2, 12);
    in->layout = 2;
    for (int i = 0; i < 24; ++i)
        in->samples()[i] = 1.0f;
    line.process(*in, *out, 12);
    // Silence: uncompressed until 16 frames of it are in the ring, then compressed without touching it.
    fillCompressed(*in, 0.0f);
    line.process(*in, *out, 12);
    EXPECT_EQ(out->layout, 2u);
    EXPECT_EQ(out->samples()[0], 1.0f);   // frame 2 of the first block
    EXPECT_EQ(out->samples()[20], 0.0f);  // frame 10: input frame 0 of this block
    line.process(*in, *out, 12);
    EXPECT_EQ(out->layout, 2u);           // 24 frames of silence written; the delay still reads the 1s
    EXPECT_EQ(out->samples()[0], 0.0f);
    const uint writeIndex = line.writeIndex;
    line.process(*in, *out, 12);
    EXPECT_EQ(out->layout, 0u);
    for (int i = 0; i < 8; ++i)
        EXPECT_EQ(out->samples()[i], 0.0f);
    EXPECT_EQ(line.writeIndex, writeIndex);
    // A new constant value: uncompressed again until it fills the ring.
    fillCompressed(*in, 0.5f);
    line.process(*in, *out, 12);
    EXPECT_EQ(out->layout, 2u);
    EXPECT_EQ(out->samples()[0], 0.0f);
    EXPECT_EQ(out->samples()[23], 0.5f);
    line.process(*in, *out, 12);
    EXPECT_EQ(out->layout, 2u);
    line.process(*in, *out, 12);
    EXPECT_EQ(out->layout, 0u);
    EXPECT_EQ(out->samples()[7], 0.5f);
}

TEST(SampleDelayTest, DelayOfTheRingLengthReturnsTheFrameWrittenThatLongAgo) {
    SampleDelay line(1, 16);
    line.setDelayTime(16);
    auto in = makeBuffer(1, 16);
    auto out = makeBuffer(1, 16);
    in->layout = 1;
    for (int i = 0; i < 16; ++i)
        in->samples()[i] = float(i + 1);
    line.process(*in, *out, 16);
    for (int i = 0; i < 16; ++i)
        in->samples()[i] = 0.0f;
    line.process(*in, *out, 16);
    for (int i = 0; i < 16; ++i)
        EXPECT_EQ(out->samples()[i], float(i + 1));
}

// Beyond the ring a long block would read past its end (AddressSanitizer builds catch it): the delay is
// reported and limited to the ring length.
TEST(SampleDelayTest, DelayAboveTheRingIsReportedAndLimited) {
    AssertionRecorder recorder;
    SampleDelay line(1, 32);
    line.setDelayTime(40);
    ASSERT_EQ(AssertionRecorder::conditions().size(), 1u);
    EXPECT_EQ(AssertionRecorder::conditions()[0], "time <= _len (40 <= 32)");
    EXPECT_EQ(line.delay, 32u);
    auto in = makeBuffer(1, 128);
    auto out = makeBuffer(1, 128);
    in->layout = 1;
    for (int i = 0; i < 128; ++i)
        in->samples()[i] = float(i + 1);
    line.process(*in, *out, 128);
    for (int i = 0; i < 128; ++i)
        ASSERT_EQ(out->samples()[i], i >= 32 ? float(i - 31) : 0.0f) << i;
}

TEST(SampleDelayTest, PushReadsZeroWhileTheZeroCountLastsThenTheDelayedSample) {
    SampleDelay line(1, 16);
    line.setDelayTime(3);
    line.zeroCount = 5;
    std::vector<float> out;
    for (int i = 1; i <= 10; ++i)
        out.push_back(line.push(float(i)));
    EXPECT_EQ(out, (std::vector<float>{0, 0, 0, 0, 0, 3, 4, 5, 6, 7}));
    line.setDelayTime(0);
    EXPECT_EQ(line.push(42.0f), 42.0f);
    line.setDelayTime(16);
    for (int push = 12; push <= 16; ++push)
        EXPECT_EQ(line.push(0.0f), 0.0f) << push; // 16 pushes ago: before the first push
    EXPECT_EQ(line.push(0.0f), 1.0f);               // push 17 returns push 1
}

} // namespace
} // namespace engine::test
