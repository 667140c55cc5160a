#pragma once
// The per-block measuring steps of the readouts (level meters, scopes, spectra): one pass over a block with
// vector reductions where the layout allows. Compiled per instruction-set level with the engine core; audio
// thread, no allocation, no lock.

#include <cstdint>

namespace engine {

// Per metered channel: the largest squared sample and the sum of the squared samples of a block.
struct BlockLevels {
    float peak[2] = {0.0f, 0.0f};
    float sumOfSquares[2] = {0.0f, 0.0f};
};

// Channels 0 and, when `channels` is 2, 1 of `frames` frames whose samples lie `stride` floats apart
// (stride >= channels >= 1). A NaN sample makes the sums NaN; the peaks of such a block are unspecified.
BlockLevels measureBlockLevels(const float* samples, std::uint32_t frames, std::uint32_t stride,
                               std::uint32_t channels) noexcept;

// lo = min(lo, every sample), hi = max(hi, every sample) over `frames` samples `stride` floats apart.
void extendMinMax(const float* samples, std::uint32_t frames, std::uint32_t stride, float& lo, float& hi) noexcept;

// out[k] = scale x window[k] x frame[k] for k < n (a null window is the rectangular one).
void windowFrame(const float* frame, const float* window, float scale, float* out, std::uint32_t n) noexcept;

// The powers of a packed real spectrum of n values (n a multiple of 8): value 0 the real DC bin, value 1
// the real Nyquist bin, then (re, im) of bins 1 ... n/2 - 1. Writes n/2 + 1 powers, DC to Nyquist.
void packedSpectrumPowers(const float* packed, std::uint32_t n, float* powers) noexcept;

// The falling display: display[k] = max(fall x display[k], powers[k]) for k < count; answers the sum of the
// absolute changes.
float fallTowardsPowers(float* display, const float* powers, std::uint32_t count, float fall) noexcept;

} // namespace engine
