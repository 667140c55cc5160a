// The per-step decision fed with detection values directly: the strict thresholds, the cap, the walk back,
// placement after the last onset and a clean run after clear().

#include "onset/OnsetDecision.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <vector>

namespace onset::test {
namespace {

constexpr unsigned int kRate = 48000;

TEST(OnsetDecisionTest, ThresholdsAreStrict) {
    struct Case {
        const char* name;
        float rise;
        std::int32_t steps;
        float threshold;
        bool onset;
    };
    const float exactRise = 12.0f * 0.01f;
    const float exactSlopeRise = 0.0002f * 1024.0f; // divided by 1024 exactly 0.0002 again
    const std::vector<Case> cases = {
        {"rise exactly the threshold", exactRise, 10, 12.0f, false},
        {"rise just above the threshold", std::nextafter(exactRise, 1.0f), 10, 12.0f, true},
        {"slope exactly 0.0002", exactSlopeRise, 1024, 0.0f, false},
        {"slope just above 0.0002", std::nextafter(exactSlopeRise, 1.0f), 1024, 0.0f, true},
        {"threshold 0 takes any steep positive rise", 0.001f, 1, 0.0f, true},
        {"threshold 0 still wants a rise", 0.0f, 1, 0.0f, false},
        {"a fall is no onset", -0.5f, 1, 0.0f, false},
        {"steep enough but too small", 0.1f, 1, 12.0f, false},
        {"large but too slow", 1.0f, 5001, 12.0f, false},
        {"large and fast enough", 1.0f, 4999, 12.0f, true},
    };
    for (const Case& c : cases)
        EXPECT_EQ(isOnsetCandidate(c.rise, c.steps, c.threshold), c.onset) << c.name;
}

TEST(OnsetDecisionTest, MovingAveragerIsTheMeanOfTheLastSteps) {
    MovingAverager averager(4);
    const float inputs[] = {4, 8, 12, 16, 20, 0, 0, 0, 0};
    const float means[] = {1, 3, 6, 10, 14, 12, 9, 5, 0};
    for (int i = 0; i < 9; ++i)
        EXPECT_FLOAT_EQ(averager.push(inputs[i]), means[i]) << i;
    averager.push(100.0f);
    averager.clear();
    EXPECT_FLOAT_EQ(averager.push(4.0f), 1.0f);
}

struct Onset {
    double seconds;
    float value;
};

// Feeds L(t) for t = 0 .. steps - 1, each step 4 frames after the previous one; returns the onsets.
std::vector<Onset> feed(OnsetDecision& decision, int steps, const std::function<float(int)>& detection,
                        float threshold = 12.0f, std::vector<std::uint32_t>* walks = nullptr) {
    std::vector<Onset> onsets;
    for (int t = 0; t < steps; ++t) {
        OnsetCandidate candidate;
        if (!decision.step(detection(t), threshold, candidate))
            continue;
        if (walks != nullptr)
            walks->push_back(candidate.walkBack);
        Vamp::RealTime time;
        float value;
        if (decision.accept(Vamp::RealTime::frame2RealTime(4L * t, kRate), candidate, time, value))
            onsets.push_back({time.sec + time.nsec * 1e-9, value});
    }
    return onsets;
}

// A small wiggle (valleys and peaks far below any threshold) with a pulse of `height` from step 3000 to 3300,
// as a sharp sound raises the envelopes over their averages for a while.
std::function<float(int)> pulse(float height) {
    return [height](int t) {
        const float base = 0.02f * std::sin(float(t) / 37.0f);
        return t >= 3000 && t < 3300 ? base + height : base;
    };
}

// One onset at the foot of a rise that starts at `step`, about as high as the pulse.
void expectOneOnsetAtTheFootOf(const std::vector<Onset>& onsets, int step) {
    ASSERT_EQ(onsets.size(), 1u);
    const double time = step * 4.0 / kRate;
    EXPECT_LE(onsets[0].seconds, time);
    EXPECT_NEAR(onsets[0].seconds, time, 0.005);
    EXPECT_NEAR(onsets[0].value, 1.0f, 0.1f);
}

TEST(OnsetDecisionTest, APulseIsOneOnsetPlacedWhereItBegan) {
    OnsetDecision decision{float(kRate)};
    // At the foot of the rise: the walk back passes the pulse's edge and the wiggle's last rise before it.
    expectOneOnsetAtTheFootOf(feed(decision, 8000, pulse(1.0f)), 3000);

    // A pulse of 0.13 rises less than the default 12 %; with threshold 0 it counts.
    OnsetDecision quiet{float(kRate)};
    EXPECT_TRUE(feed(quiet, 8000, pulse(0.13f)).empty());
    OnsetDecision eager{float(kRate)};
    EXPECT_EQ(feed(eager, 8000, pulse(0.13f), 0.0f).size(), 1u);
}

TEST(OnsetDecisionTest, ARiseOutOfAFlatStretchStartsFromItsFoot) {
    // The wiggle, then a detection value held exactly constant (as silence holds it) for 10000 steps, then
    // the pulse (wiggling too, so that it has one top): measured from the wiggle's last valley the rise would
    // be far too slow.
    auto flatThenPulse = [](int t) {
        const float wiggle = 0.02f * std::sin(float(t) / 37.0f);
        if (t < 2000)
            return wiggle;
        return t >= 12000 && t < 12300 ? 1.0f + wiggle : 0.0f;
    };
    OnsetDecision decision{float(kRate)};
    expectOneOnsetAtTheFootOf(feed(decision, 16000, flatThenPulse), 12000);

    // Held flat throughout, nothing rises: no onset.
    OnsetDecision still{float(kRate)};
    EXPECT_TRUE(feed(still, 16000, [](int) { return 0.25f; }).empty());
}

TEST(OnsetDecisionTest, TheValueIsCappedAtTwo) {
    OnsetDecision decision{float(kRate)};
    const std::vector<Onset> onsets = feed(decision, 8000, pulse(3.0f));
    ASSERT_EQ(onsets.size(), 1u);
    EXPECT_EQ(onsets[0].value, 2.0f);
}

TEST(OnsetDecisionTest, TheWalkBackStopsAfterAThousandPositions) {
    // A dip, then a rise of 0.0005 per step for 2000 steps (never flat enough to be its foot), then a slow
    // fall: the peak qualifies and the walk runs out at c = 999.
    auto ramp = [](int t) {
        if (t < 1000)
            return 0.0f;
        if (t < 1500)
            return -0.05f;
        if (t < 3500)
            return -0.05f + 0.0005f * float(t - 1500);
        return 0.95f - 0.0001f * float(t - 3500);
    };
    OnsetDecision decision{float(kRate)};
    std::vector<std::uint32_t> walks;
    feed(decision, 5000, ramp, 12.0f, &walks);
    ASSERT_EQ(walks.size(), 1u);
    EXPECT_EQ(walks[0], OnsetDecision::kLongestWalk);

    // Placed 117 + 999 steps (4464 frames) before the step that recognised the peak.
    OnsetCandidate candidate;
    candidate.rise = 1.0f;
    candidate.walkBack = 999;
    Vamp::RealTime time;
    float value;
    OnsetDecision placing{float(kRate)};
    ASSERT_TRUE(placing.accept(Vamp::RealTime(10, 0), candidate, time, value));
    EXPECT_EQ(time, Vamp::RealTime(10, 0) - Vamp::RealTime::frame2RealTime(4464, kRate));
}

TEST(OnsetDecisionTest, OnlyOnsetsAfterTheLastOneAreReported) {
    OnsetDecision decision{float(kRate)};
    OnsetCandidate candidate;
    candidate.rise = 0.5f;
    Vamp::RealTime time;
    float value;
    // At construction the last onset is frame -1: an onset at time 0 is reported.
    const Vamp::RealTime atZero = Vamp::RealTime::frame2RealTime(4 * 117, kRate);
    ASSERT_TRUE(decision.accept(atZero, candidate, time, value));
    EXPECT_EQ(time, Vamp::RealTime::zeroTime);
    EXPECT_EQ(value, 0.5f);
    EXPECT_FALSE(decision.accept(atZero, candidate, time, value)) << "the same time again";
    EXPECT_FALSE(decision.accept(atZero - Vamp::RealTime(0, 1), candidate, time, value)) << "earlier";
    EXPECT_TRUE(decision.accept(atZero + Vamp::RealTime(0, 1), candidate, time, value)) << "one ns later";
}

TEST(OnsetDecisionTest, ClearGivesAFreshRun) {
    OnsetDecision decision{float(kRate)};
    auto twoJumps = [](int t) {
        const float base = 0.02f * std::sin(float(t) / 37.0f);
        return (t >= 3000 && t < 3300) || (t >= 7000 && t < 7300) ? base + 1.0f : base;
    };
    const std::vector<Onset> first = feed(decision, 10000, twoJumps);
    ASSERT_EQ(first.size(), 2u);
    decision.clear();
    const std::vector<Onset> second = feed(decision, 10000, twoJumps);
    ASSERT_EQ(second.size(), first.size()) << "a run after clear() reports every onset again";
    for (std::size_t i = 0; i < first.size(); ++i) {
        EXPECT_EQ(second[i].seconds, first[i].seconds);
        EXPECT_EQ(second[i].value, first[i].value);
    }
}

} // namespace
} // namespace onset::test
