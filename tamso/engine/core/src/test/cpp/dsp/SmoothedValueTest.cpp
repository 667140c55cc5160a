// Parameter smoothing: settled ranges, linear ramps across blocks, jumps and the slew follower.

#include "engine/dsp/SmoothedValue.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace engine::test {
namespace {

// Renders smoothed values into plain float buffers and checks the samples, the state left behind
// and the returned flag. setTarget gives the goal and a ramp length; renderTo then fills a
// half-open range and returns whether the value moved, and the object carries an unfinished ramp
// into the next call. This first case starts settled, so nothing moves, yet frames 3 to 96 must be
// filled and the -1 guards at 2 and 97 left alone.
TEST(SmoothedValueTest, SettledValueFillsTheRangeAndReportsNoChange) {
    SmoothedValue value;
    value.current = value.output = 0.25;
    std::vector<float> out(100, -1.0f);
    EXPECT_FALSE(value.renderTo(out.data(), 3, 97));
    EXPECT_EQ(out[2], -1.0f);
    EXPECT_EQ(out[97], -1.0f);
    for (int i = 3; i < 97; ++i)
        EXPECT_EQ(out[i], 0.25f) << i;
}

// The step is 1 / 100 and the first frame is already one step on, so frame 63 holds 0.64 and 36
// steps are left for the second block.
TEST(SmoothedValueTest, RampOfOneHundredFramesSpansTwoBlocksOfSixtyFour) {
    SmoothedValue value;
    value.setTarget(1.0, 100);
    std::vector<float> out(64);
    EXPECT_TRUE(value.renderTo(out.data(), 0, 64));
    EXPECT_FLOAT_EQ(out[0], 0.01f);
    EXPECT_FLOAT_EQ(out[63], 0.64f);
    EXPECT_EQ(value.remaining, 36);
    EXPECT_TRUE(value.renderTo(out.data(), 0, 64));
    EXPECT_FLOAT_EQ(out[0], 0.65f);
    EXPECT_FLOAT_EQ(out[35], 1.0f);
    for (int i = 36; i < 64; ++i)
        EXPECT_EQ(out[i], float(value.current)) << i;
    // The tolerance leaves room for rounding in the repeated steps, which is also why the tail
    // above is compared with current and not with 1.0.
    EXPECT_NEAR(value.current, 1.0, 1e-12);
    EXPECT_FALSE(value.renderTo(out.data(), 0, 64));
}

TEST(SmoothedValueTest, JumpWithoutRampChangesOnceThenSettles) {
    SmoothedValue value;
    value.setTarget(-2.0, 0);
    std::vector<float> out(16);
    EXPECT_TRUE(value.renderTo(out.data(), 0, 16));
    for (float v : out)
        EXPECT_EQ(v, -2.0f);
    EXPECT_FALSE(value.renderTo(out.data(), 0, 16));
}

// The squared distance gives a step of only 0.035 x 0.035 x 0.5, about 0.0006, so the minimum of
// 0.01 applies. After three steps 0.005 is left, less than one step, and the value must land on
// the target without overshooting.
TEST(SmoothedValueTest, FollowerNearItsTargetMovesByTheMinimumStepAndLandsExactly) {
    SmoothedValue value;
    value.follow = true;
    value.followRate = 0.5;
    value.minimumStep = 0.01;
    value.setTarget(0.035, 0);
    std::vector<float> out(6);
    EXPECT_TRUE(value.renderTo(out.data(), 0, 6));
    const float expected[6] = {0.01f, 0.02f, 0.03f, 0.035f, 0.035f, 0.035f};
    for (int i = 0; i < 6; ++i)
        EXPECT_FLOAT_EQ(out[i], expected[i]) << i;
    EXPECT_EQ(value.output, 0.035);
    EXPECT_FALSE(value.renderTo(out.data(), 0, 6));
}

TEST(SmoothedValueTest, FollowerFarFromItsTargetMovesQuadratically) {
    SmoothedValue value;
    value.follow = true;
    value.followRate = 0.25;
    value.minimumStep = 1e-3;
    value.setTarget(1.0, 0);
    float out[2];
    value.renderTo(out, 0, 2);
    EXPECT_FLOAT_EQ(out[0], 0.25f);                    // 1 x |1| x 0.25
    // The distance left is 0.75, so the step shrinks to 0.140625 and the value becomes 0.390625.
    EXPECT_FLOAT_EQ(out[1], 0.25f + 0.75f * 0.75f * 0.25f);
}

} // namespace
} // namespace engine::test
