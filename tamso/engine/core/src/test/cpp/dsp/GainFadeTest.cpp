// Gain fades: the smoothstep shape, the end report and compressed input.

#include "engine/dsp/GainFade.h"

#include <gtest/gtest.h>

#include <vector>

namespace engine::test {
namespace {

TEST(GainFadeTest, FadeInOverFiveHundredTwelveFramesEndsOnItsLastFrame) {
    GainFade fade;
    fade.increment = 1.0f / 512;
    const float one = 1.0f;
    std::vector<float> out(511);
    // Stride 0 reads the single value again for every frame. The position advances before the gain
    // is taken, so index 255 uses 256/512 and index 510 uses 511/512, just short of the end.
    EXPECT_FALSE(fade.process(&one, 0, out.data(), 511, 1));
    EXPECT_NEAR(out[255], 0.5f, 1e-6f); // position 256/512: gain 0.5
    EXPECT_LT(out[510], 1.0f);
    float last[2] = {};
    // The fade ends on the first of these two frames. The end is reported once: the increment is
    // then 0 and the next call returns false.
    EXPECT_TRUE(fade.process(&one, 0, last, 2, 1));
    EXPECT_EQ(last[0], 1.0f);
    EXPECT_EQ(fade.increment, 0.0f);
    EXPECT_FALSE(fade.process(&one, 0, last, 1, 1));
}

TEST(GainFadeTest, StereoFadeOutScalesBothChannelsAndStopsAtSilence) {
    GainFade fade;
    fade.position = 1.0f;
    fade.increment = -0.25f;
    const float in[8] = {1, -2, 1, -2, 1, -2, 1, -2};
    float out[8] = {};
    EXPECT_TRUE(fade.process(in, 2, out, 4, 2));
    // Gains 3p² - 2p³ at positions 0.75, 0.5, 0.25 and 0; the first is 1.6875 - 0.84375 = 0.84375.
    const float gains[4] = {0.84375f, 0.5f, 0.15625f, 0.0f};
    for (int f = 0; f < 4; ++f) {
        EXPECT_FLOAT_EQ(out[2 * f], gains[f]);
        EXPECT_FLOAT_EQ(out[2 * f + 1], -2 * gains[f]);
    }
}

TEST(GainFadeTest, OtherChannelCountsWriteNothing) {
    GainFade fade;
    fade.increment = 0.5f;
    const float in[4] = {1, 1, 1, 1};
    float out[4] = {7, 7, 7, 7};
    fade.process(in, 4, out, 1, 4);
    EXPECT_EQ(out[0], 7.0f);
}

} // namespace
} // namespace engine::test
