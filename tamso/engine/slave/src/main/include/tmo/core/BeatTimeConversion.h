#pragma once

// Beats to the engine's 32.32 fixed point (engine::BeatTime), the form in
// which positions and lengths reach nodes. The value is truncated toward
// zero; values outside the 64-bit range saturate and NaN gives 0, so no
// value from the peer makes the conversion undefined. Any thread.

#include <cmath>
#include <cstdint>

#include "engine/event/Events.h"

namespace tmo::core {

inline engine::BeatTime beatsToBeatTime(double beats) noexcept
{
    if (std::isnan(beats)) {
        return 0;
    }
    const double scaled = beats * 4294967296.0;
    if (scaled >= 9223372036854775808.0) {
        return INT64_MAX;
    }
    if (scaled < -9223372036854775808.0) {
        return INT64_MIN;
    }
    return static_cast<engine::BeatTime>(scaled);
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
