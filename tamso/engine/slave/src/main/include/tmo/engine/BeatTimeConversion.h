#pragma once

// Beats to the engine's 32.32 fixed point (engine::BeatTime), the form in
// which positions and lengths reach nodes. The value is truncated toward
// zero; values outside the 64-bit range saturate and NaN gives 0, so no
// value from the peer makes the conversion undefined. Any thread.

#include <cmath>
#include <cstdint>

#include "engine/event/Events.h"

namespace tmo::core {

// A double as int64: truncated toward zero, saturated, NaN as 0.
inline int64_t saturatingInt64(double value) noexcept
{
    if (std::isnan(value)) {
        return 0;
    }
    if (value >= 9223372036854775808.0) {
        return INT64_MAX;
    }
    if (value < -9223372036854775808.0) {
        return INT64_MIN;
    }
    return static_cast<int64_t>(value);
}

inline engine::BeatTime beatsToBeatTime(double beats) noexcept
{
    return saturatingInt64(beats * 4294967296.0);
}

// Sums and differences of beat times that stay at the range's ends instead
// of wrapping (positions and lengths from the peer may be extreme).
inline engine::BeatTime saturatingAdd(engine::BeatTime a, engine::BeatTime b) noexcept
{
    engine::BeatTime sum;
    if (__builtin_add_overflow(a, b, &sum)) {
        return b > 0 ? INT64_MAX : INT64_MIN;
    }
    return sum;
}

inline engine::BeatTime saturatingSubtract(engine::BeatTime a, engine::BeatTime b) noexcept
{
    engine::BeatTime difference;
    if (__builtin_sub_overflow(a, b, &difference)) {
        return b < 0 ? INT64_MAX : INT64_MIN;
    }
    return difference;
}

} // namespace tmo::core
