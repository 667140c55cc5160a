#pragma once
// engine::SmoothedValue — turns a stepwise parameter (values arriving as events) into a per-frame float
// signal: a linear ramp of a given length, or, in follower mode, that ramp chased by a quadratic slew
// follower. Plain data owned by value inside the node or processor that uses it (value-to-audio converters,
// pitch bend); the owner sets `followRate`, `minimumStep` and `follow` from its range and smoothing, and
// `current`, `step`, `remaining` when a value arrives (see setTarget). The value is carried in double
// precision; only written frames are rounded to float, so long ramps do not drift.

#include <cstdint>

namespace engine {

struct SmoothedValue {
    double current = 0;     // the ramping value; in follower mode the target the follower chases
    double output = 0;      // the value most recently written; in follower mode the follower's state
    double step = 0;        // change of `current` per frame while a ramp runs
    std::int32_t remaining = 0; // frames left in the ramp
    double followRate = 0;  // coefficient of the quadratic follower
    double minimumStep = 0; // smallest follower step per frame
    bool follow = false;

    // A new value: a ramp of `frames` frames towards it when frames > 0, else a jump. Audio thread.
    void setTarget(double value, std::int32_t frames) noexcept {
        if (frames > 0) {
            step = (value - current) / frames;
            remaining = frames;
        } else {
            current = value;
            step = 0;
            remaining = 0;
        }
    }

    // True when nothing changes any more (no ramp, the output at the value).
    bool isSettled() const noexcept { return remaining == 0 && current == output; }

    // Writes frames start .. end - 1 of `values`. Returns false when the value was settled for the whole range
    // (every frame then holds it), true when it changed or may still change. Audio thread; real-time.
    bool renderTo(float* values, std::uint32_t start, std::uint32_t end) noexcept;
};

} // namespace engine
