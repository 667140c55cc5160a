/*
 * Checks that upsampling repeats whole frames and downsampling keeps the first frame of each whole
 * group, across channel counts and factors. Inputs are mostly filled with index values so that a
 * wrong frame or channel shows up, and outputs that may stay partly unwritten start at -1.
 * process() is expected to return the number of input frames it was given, even when some of them
 * produce no output.
 */
#include "ResamplerFactory.h"

#include <gtest/gtest.h>

#include <vector>

namespace dsp::test {
namespace {

TEST(TrivialResamplersTest, HoldAndPickWholeFramesForEveryClass)
{
    for (int channels : {1, 2, 4, 8}) {
        for (int factor : {2, 4, 8}) {
            // 11 frames: two loop turns of four and a remainder of three.
            const std::size_t frames = 11;
            std::vector<float> in(frames * factor * channels);
            for (std::size_t i = 0; i < in.size(); ++i)
                in[i] = float(i);

            auto up = makeResampler(Kind::TrivialUp, channels, factor, 48000, frames);
            // The extra element at the end must stay -1, which shows that process() does not run
            // on past frames * factor frames.
            std::vector<float> held(frames * factor * channels + 1, -1.0f);
            EXPECT_EQ(frames, up->process(in.data(), held.data(), frames));
            for (std::size_t j = 0; j < frames * factor; ++j)
                for (int c = 0; c < channels; ++c)
                    ASSERT_EQ(in[(j / factor) * channels + c], held[j * channels + c]) << channels << "x" << factor;
            EXPECT_EQ(-1.0f, held.back());

            // One frame short of a whole last group: that group is dropped.
            const std::size_t downFrames = frames * factor - 1;
            auto down = makeResampler(Kind::TrivialDown, channels, factor, 48000 * factor, downFrames);
            // With factor 2, 21 input frames make 10 whole groups; the eleventh output frame has
            // room here but must stay -1.
            std::vector<float> picked(frames * channels, -1.0f);
            EXPECT_EQ(downFrames, down->process(in.data(), picked.data(), downFrames));
            for (std::size_t j = 0; j + 1 < frames; ++j)
                for (int c = 0; c < channels; ++c)
                    ASSERT_EQ(in[j * factor * channels + c], picked[j * channels + c]) << channels << "x" << factor;
            for (int c = 0; c < channels; ++c)
                EXPECT_EQ(-1.0f, picked[(frames - 1) * channels + c]);

            EXPECT_EQ(0u, up->getLatency());
            EXPECT_EQ(0.0, up->getLatencyFraction());
            EXPECT_EQ(frames * factor, up->getMaxOutputFrames());
            EXPECT_EQ(0u, down->getLatency());
            EXPECT_EQ(downFrames / factor, down->getMaxOutputFrames());
        }
    }
}

TEST(TrivialResamplersTest, SmallCases)
{
    const float stereo[] = {1, 2, 3, 4};
    float up[8] = {};
    TrivialUpsamplingResampler<2, 2>(48000, 2).process(stereo, up, 2);
    EXPECT_EQ((std::vector<float>{1, 2, 1, 2, 3, 4, 3, 4}), std::vector<float>(up, up + 8));

    const float mono[] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9};
    float down[3] = {-1, -1, -1};
    // Frames 0 and 4 start whole groups of four; 8 and 9 do not fill a third, so down[2] is
    // untouched.
    TrivialDownsamplingResampler<1, 4>(192000, 10).process(mono, down, 10);
    EXPECT_EQ((std::vector<float>{0, 4, -1}), std::vector<float>(down, down + 3));

    float none = -1;
    // Seven frames are less than one group of eight, so nothing is written. The outer parentheses
    // keep the comma in <1, 8> from splitting the macro's arguments.
    EXPECT_EQ(7u, (TrivialDownsamplingResampler<1, 8>(384000, 8).process(mono, &none, 7)));
    EXPECT_EQ(-1.0f, none);

    EXPECT_EQ(44100u, (TrivialDownsamplingResampler<1, 8>(352800, 8).getOutputSampleRate()));
    EXPECT_EQ(192000u, (TrivialUpsamplingResampler<2, 4>(48000, 8).getOutputSampleRate()));
    EXPECT_EQ(48000u, (TrivialUpsamplingResampler<2, 4>(48000, 8).getInputSampleRate()));
}

}  // namespace
}  // namespace dsp::test
