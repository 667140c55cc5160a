#pragma once

// Fixed-point helpers shared by the engine's own stretch workers: steps and
// ratios arrive from the engine (and, through it, from clip data), so the
// workers keep them inside a range where 32.32 arithmetic cannot overflow.

#include <algorithm>
#include <cmath>
#include <cstdint>

namespace tmo::core {

// 2^-32: a 32.32 value times this is its value in frames.
inline constexpr double FRACTION_32 = 1.0 / 4294967296.0;
inline constexpr double ONE_32 = 4294967296.0;

// The largest step a worker takes per output frame: 256 source frames.
inline constexpr int64_t MOST_STEP = int64_t(1) << 40;

inline int64_t clampStep(int64_t step) noexcept
{
    return std::clamp(step, -MOST_STEP, MOST_STEP);
}

// A pitch ratio within the same range, 0 for no number.
inline double clampRatio(float ratio) noexcept
{
    const double r = double(ratio);
    return r == r ? std::clamp(r, -256.0, 256.0) : 0.0;
}

// trunc(v) saturated to int32 (0 for no number).
inline int32_t truncToInt32(double v) noexcept
{
    return v == v ? int32_t(std::clamp(std::trunc(v), -2147483648.0, 2147483647.0)) : 0;
}

// trunc(ratio * 2^32): the 32.32 step of a clamped ratio.
inline int64_t stepOf(double ratio) noexcept
{
    return int64_t(std::trunc(ratio * ONE_32));
}

} // namespace tmo::core
