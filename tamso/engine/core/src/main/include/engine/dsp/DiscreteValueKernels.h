#pragma once
// The per-block steps of discrete parameters: an integer parameter's rounding
// of its modulated index and a switch's modulation threshold, over a stretch
// of frames. Compiled per instruction-set level with the engine core; audio
// thread, no allocation.

#include <cstdint>

namespace engine {

// floor(base + 0.5 + m) clamped to [lo, hi] (lo wins when lo > hi), a NaN
// modulation taken as 0; for `frames` modulation values into `out`. Formed in
// double precision, so that any int32 base and range is exact.
void roundDiscreteIndices(const float* modulation, std::uint32_t frames, std::int32_t base, std::int32_t lo,
                          std::int32_t hi, std::int32_t* out) noexcept;
// The same for one value.
std::int32_t roundDiscreteIndex(std::int32_t base, float modulation, std::int32_t lo, std::int32_t hi) noexcept;
// A switch's threshold t: on stays on while m > -t, off turns on from m >= t;
// a NaN modulation counts as 0.
void thresholdSwitchValues(const float* modulation, std::uint32_t frames, bool base, float threshold,
                           bool* out) noexcept;

} // namespace engine
