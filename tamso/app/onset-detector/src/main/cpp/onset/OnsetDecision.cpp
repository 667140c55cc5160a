#include "onset/OnsetDecision.h"

#include <algorithm>
#include <cstring>

namespace onset {

namespace {

constexpr std::uint32_t kAveragerLine = 4096;
// The rise per step below which a peak is too slow to be an onset.
constexpr float kMinimumSlope = 0.0002f;
// The foot of a rise: the averaged value falls by no more than this from one step to the one before.
constexpr float kFootTolerance = 0.0001f;
// An onset is placed this many steps before the step where the walk back stopped: the 128-frame lag of the
// band filters and the 24-step averaging, less a little.
constexpr std::uint32_t kPlacementSteps = 117;
constexpr float kLargestValue = 2.0f;

void clearLine(engine::SampleDelay& line) noexcept {
    std::memset(line.samples, 0, std::size_t(line.length()) * line.channels * sizeof(float));
    line.writeIndex = 0;
    line.constantRun = 0;
    line.zeroCount = 0;
}

} // namespace

bool isOnsetCandidate(float rise, std::int32_t stepsSinceValley, float raiseThresholdPercent) noexcept {
    return rise > raiseThresholdPercent * 0.01f && rise / float(stepsSinceValley) > kMinimumSlope;
}

MovingAverager::MovingAverager(std::uint32_t steps) : line(1, kAveragerLine), scale(1.0f / float(steps)) {
    line.setDelayTime(steps);
}

void MovingAverager::clear() noexcept {
    clearLine(line);
    sum = 0.0f;
}

OnsetDecision::OnsetDecision(float inputSampleRate)
    : rate(inputSampleRate >= 1.0f ? (unsigned int)(inputSampleRate) : 0u) {
    detectionHistory.setDelayTime(kHistoryDelay);
    lastOnset = Vamp::RealTime::frame2RealTime(-1, rate);
}

void OnsetDecision::clear() noexcept {
    detectionAverager.clear();
    firstSmoothing.clear();
    secondSmoothing.clear();
    clearLine(detectionHistory);
    smoothed1 = 0.0f;
    smoothed2 = 0.0f;
    valleyBase = 0.0f;
    stepsSinceValley = 0;
    lastOnset = Vamp::RealTime::frame2RealTime(-1, rate);
}

bool OnsetDecision::step(float detection, float raiseThresholdPercent, OnsetCandidate& candidate) noexcept {
    const float averaged = detectionAverager.push(detection);
    const float delayed = detectionHistory.push(averaged);
    const float smoothed = secondSmoothing.push(firstSmoothing.push(detection));

    const float p1 = smoothed1, p2 = smoothed2;
    smoothed2 = smoothed1;
    smoothed1 = smoothed;
    // Silence, or anything under the noise floor, holds the smoothed value exactly constant: the first step
    // of a rise out of such a flat stretch is its valley too. Measured from the last dip before the silence,
    // a rise after more than about half a second of it would never be steep enough to count.
    if (p1 < smoothed && p1 <= p2) {
        valleyBase = delayed;
        stepsSinceValley = 1;
    } else {
        ++stepsSinceValley;
    }
    if (!(p1 > p2 && p1 > smoothed))
        return false;

    const float rise = delayed - valleyBase;
    if (!isOnsetCandidate(rise, stepsSinceValley, raiseThresholdPercent))
        return false;

    // Walk back from the delayed peak value to where the rise had covered less than half its height and had
    // flattened out.
    const float half = delayed - 0.5f * rise;
    std::uint32_t c = 0;
    for (;; ++c) {
        const float later = history(kHistoryDelay + c);
        const float earlier = history(kHistoryDelay + 1 + c);
        if ((later <= half && earlier >= later - kFootTolerance) || c == kLongestWalk)
            break;
    }
    candidate.rise = rise;
    candidate.walkBack = c;
    return true;
}

bool OnsetDecision::accept(const Vamp::RealTime& stepTime, const OnsetCandidate& candidate, Vamp::RealTime& time,
                           float& value) noexcept {
    const Vamp::RealTime placed =
        stepTime - Vamp::RealTime::frame2RealTime(long(kStepFrames * (kPlacementSteps + candidate.walkBack)), rate);
    if (!(placed > lastOnset))
        return false;
    lastOnset = placed;
    time = placed;
    value = std::min(candidate.rise, kLargestValue);
    return true;
}

} // namespace onset
