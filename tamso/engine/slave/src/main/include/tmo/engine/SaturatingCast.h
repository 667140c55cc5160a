#pragma once

// Doubles that come from the user interface or from long-running arithmetic
// (rates, times in frames, scaled controller values) made int32 without the
// undefined behaviour of an out-of-range conversion.

#include <cmath>
#include <cstdint>
#include <limits>

namespace tmo::core {

// Truncated towards zero, saturating at the int32 range, NaN as 0.
inline int32_t saturatingInt32(double value) noexcept
{
    if (std::isnan(value)) {
        return 0;
    }
    if (value <= double(std::numeric_limits<int32_t>::min())) {
        return std::numeric_limits<int32_t>::min();
    }
    if (value >= double(std::numeric_limits<int32_t>::max())) {
        return std::numeric_limits<int32_t>::max();
    }
    return int32_t(value);
}

} // namespace tmo::core
