#pragma once
// onset::OnsetDecision — the detector's per-step decision: fed one detection value per step (the logarithm of
// the bands' envelope-to-average ratios), it finds peaks of a strongly smoothed copy, measures how far and how
// steeply the averaged detection value rose since the last valley, and places a qualifying onset where that
// rise began. A valley of the smoothed copy is a step below the next one and not above the one before, so
// that a rise straight out of a flat stretch (silence holds the copy exactly constant) starts at its foot.
//
// Aims: the same decisions step by step whatever the block boundaries (all state carries across blocks);
// never an onset at or before the last reported one; after clear() the same results as a fresh object.
//
// Life cycle: construct with the input sample rate -> step() once per step; when it returns a candidate,
// accept() with the step's time decides and places the onset -> clear() for a new run. One thread.

#include "engine/dsp/Delay.h"

#include <vamp-sdk/RealTime.h>

#include <cstdint>

namespace onset {

// Whether a peak qualifies: a rise above `raiseThresholdPercent` hundredths and a rise per step above
// 0.0002, both strictly.
bool isOnsetCandidate(float rise, std::int32_t stepsSinceValley, float raiseThresholdPercent) noexcept;

// The mean of the last `steps` pushed values, kept as a running sum over a zero-filled delay line.
class MovingAverager {
public:
    // A line of 4096 entries; `steps` at most that. Throws engine::BadAllocation.
    explicit MovingAverager(std::uint32_t steps);

    // Adds x, drops the value pushed `steps` pushes earlier (0 until then) and returns the mean.
    float push(float x) noexcept {
        const float y = line.push(x);
        sum = sum + x - y;
        return sum * scale;
    }

    // Back to the state of construction: an all-zero line and sum.
    void clear() noexcept;

private:
    engine::SampleDelay line;
    float sum = 0.0f;
    float scale;
};

// A peak that passed both thresholds: the rise since the valley and how many steps back the walk went.
struct OnsetCandidate {
    float rise = 0.0f;
    std::uint32_t walkBack = 0;
};

class OnsetDecision {
public:
    // Steps the averaged detection value is delayed by before it is compared.
    static constexpr std::uint32_t kHistoryDelay = 100;
    // The walk back from a peak stops at this many positions.
    static constexpr std::uint32_t kLongestWalk = 999;
    // Frames per step.
    static constexpr std::uint32_t kStepFrames = 4;

    // `inputSampleRate` truncated to whole frames per second places onsets. Throws engine::BadAllocation.
    explicit OnsetDecision(float inputSampleRate);

    // One step with the detection value L; true when the step recognises a peak that qualifies as an onset
    // (`candidate` then says how far it rose and where the rise began).
    bool step(float detection, float raiseThresholdPercent, OnsetCandidate& candidate) noexcept;

    // Places a candidate recognised at the step whose first frame is at `stepTime`: true, with the onset's
    // time and value (the rise, at most 2), when it lies after the last reported onset, which it then becomes.
    bool accept(const Vamp::RealTime& stepTime, const OnsetCandidate& candidate, Vamp::RealTime& time,
                float& value) noexcept;

    // The state of construction: no onset reported yet, empty averagers and histories.
    void clear() noexcept;

    const Vamp::RealTime& lastReportedOnset() const noexcept { return lastOnset; }

private:
    // The averaged detection value of `stepsBack` steps before the newest one.
    float history(std::uint32_t stepsBack) const noexcept {
        const engine::SampleDelay& line = detectionHistory;
        return line.samples[(line.writeIndex - 1 - stepsBack) & (line.length() - 1)];
    }

    unsigned int rate;
    MovingAverager detectionAverager{24};
    MovingAverager firstSmoothing{200};
    MovingAverager secondSmoothing{200};
    engine::SampleDelay detectionHistory{1, 65536};
    float smoothed1 = 0.0f; // N2 of the previous step
    float smoothed2 = 0.0f; // N2 of the step before
    float valleyBase = 0.0f;
    std::int32_t stepsSinceValley = 0;
    Vamp::RealTime lastOnset;
};

} // namespace onset
