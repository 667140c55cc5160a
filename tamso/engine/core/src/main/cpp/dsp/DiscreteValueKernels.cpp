#include "engine/dsp/DiscreteValueKernels.h"

namespace engine {

namespace {

// floor(b + m) clamped to [low, high] (integers): the clamp comes first, which
// gives the same result since the bounds are whole, and keeps the truncating
// conversion in range; floor is then the truncation, one less where it rounded
// up. No library call, so that the loops below vectorise.
inline int32_t roundClamped(double b, float m, double low, double high) noexcept
{
    // The comparisons are written in the operand order of the min and max
    // instructions, so that the loops vectorise.
    const float finite = m == m ? m : 0.0f;
    double v = b + double(finite);
    v = v < high ? v : high;
    v = v > low ? v : low;
    const int32_t t = int32_t(v);
    return t - int32_t(double(t) > v);
}

} // namespace

int32_t roundDiscreteIndex(int32_t base, float modulation, int32_t lo, int32_t hi) noexcept
{
    return roundClamped(double(base) + 0.5, modulation, double(lo), double(hi));
}

void roundDiscreteIndices(const float* modulation, uint32_t frames, int32_t base, int32_t lo, int32_t hi,
                          int32_t* out) noexcept
{
    // Every intermediate is exact in double precision, whatever the int32 range.
    const double b = double(base) + 0.5;
    const double low = double(lo);
    const double high = double(hi);
    for (uint32_t j = 0; j < frames; ++j) {
        out[j] = roundClamped(b, modulation[j], low, high);
    }
}

void thresholdSwitchValues(const float* modulation, uint32_t frames, bool base, float threshold, bool* out) noexcept
{
    // A NaN compares false both ways: "not at or below -t" keeps a switch on,
    // "at or above t" leaves it off, as a modulation of 0 would.
    const float below = -threshold;
    if (base) {
        for (uint32_t j = 0; j < frames; ++j) {
            out[j] = !(modulation[j] <= below);
        }
    } else {
        for (uint32_t j = 0; j < frames; ++j) {
            out[j] = modulation[j] >= threshold;
        }
    }
}

} // namespace engine
