/*
 * Renders a parameter value per sample, either as a linear ramp towards its target or, in follow
 * mode, as an output that chases the ramp with a distance-dependent speed. The state carries over
 * between calls, so consecutive ranges continue one movement. The result is false only when the
 * whole range was constant and nothing was moving.
 */
#include "engine/dsp/SmoothedValue.h"

#include "vector/kernel/Simd.h"

#include <algorithm>
#include <cmath>

namespace engine {

namespace {

// Constant stretches are the common case: whole vectors where the range allows.
void fill(float* values, std::uint32_t start, std::uint32_t end, float value) noexcept {
    std::uint32_t i = start;
    const simd::V v = simd::set1(value);
    // Single writes up to a 32-byte boundary, so that the vector stores start aligned.
    for (; i < end && (reinterpret_cast<std::uintptr_t>(values + i) & 31) != 0; ++i)
        values[i] = value;
    for (; i + simd::kLanes <= end; i += simd::kLanes)
        simd::store(values + i, v);
    for (; i < end; ++i)
        values[i] = value;
}

} // namespace

bool SmoothedValue::renderTo(float* values, std::uint32_t start, std::uint32_t end) noexcept {
    if (remaining == 0 && current == output) {
        fill(values, start, end, float(current));
        return false;
    }
    if (follow) {
        for (std::uint32_t i = start; i < end; ++i) {
            if (remaining > 0) {
                current += step;
                --remaining;
            }
            const double d = current - output;
            // The step grows with the square of the distance and keeps its sign. With followRate
            // 0.5, a distance of 1 moves by 0.5, while a distance of 2 gives 2 and lands on the
            // target.
            const double g = d * std::fabs(d) * followRate;
            if (std::fabs(g) <= minimumStep)
                output = std::clamp(current, output - minimumStep, output + minimumStep);
            else if (std::fabs(g) >= std::fabs(d))
                // A target farther than 1 / followRate would be overshot (and,
                // past 2 / followRate, chased into ever larger swings): the
                // step ends at the target.
                output = current;
            else
                output += g;
            values[i] = float(output);
        }
        return true;
    }
    // Added in 64 bits so a long ramp cannot wrap. With start 0, end 64 and 10 steps remaining, 10
    // values are ramped and 54 filled.
    const std::uint64_t rampEnd = std::uint64_t(start) + std::uint64_t(std::max(remaining, 0));
    const std::uint32_t stop = std::uint32_t(std::min<std::uint64_t>(rampEnd, end));
    for (std::uint32_t i = start; i < stop; ++i) {
        current += step;
        values[i] = float(current);
    }
    if (stop > start)
        remaining -= std::int32_t(stop - start);
    fill(values, std::max(stop, start), end, float(current));
    output = current;
    return true;
}

} // namespace engine
