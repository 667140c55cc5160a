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

} // namespace tmo::core
