#pragma once
// engine::SampleInterpolator — reads a stereo sample at a fractional play position with a polyphase
// windowed-sinc filter whose length and cut-off follow the playback rate, so that pitching a sample up does
// not alias (the sampler's voice kernels, once per output frame).
//
// The filter comes from SharedConstants::sincTable: table 0 (16 taps) below rate 2^0 x 17/16, 32 taps up to
// rate 1.125, 64 taps above, table 64 from rate 16 on. Source frames are read through a 128-frame cache per
// voice, refilled only when the filter window leaves it, with the source's
//   readChannel(float* destination, std::uint32_t channel, std::int64_t firstFrame, std::uint32_t count)
// (frames outside the sample, and blocks not loaded yet, read as zeros). A null source reads silence.
// Threads: the audio thread or a voice worker; touches only the caller's cache and the read-only tables.

#include "engine/dsp/SharedConstants.h"

#include <cstdint>
#include <cstring>
#include <limits>

namespace engine {

// One per voice, owned by the caller. A start frame that does not cover the next read causes a refill, so a
// voice that changes its sample calls invalidate().
struct alignas(32) InterpolationCache {
    static constexpr std::uint32_t kFrames = 128;
    std::int64_t startFrame = std::numeric_limits<std::int64_t>::min() / 2;
    alignas(32) float left[kFrames] = {};
    alignas(32) float right[kFrames] = {};

    void invalidate() noexcept { startFrame = std::numeric_limits<std::int64_t>::min() / 2; }
};

struct SampleInterpolator {
    // The table for a 32.32 rate: 0 below 1.0; 16 k + the four bits below the leading one for an integer part
    // of 2^k .. 2^(k+1) - 1 with k <= 3; 64 from 16 on.
    static std::uint32_t tableForRate(std::uint64_t rate) noexcept {
        const std::uint32_t whole = std::uint32_t(rate >> 32);
        if (whole == 0)
            return 0;
        const std::uint32_t k = 31u - std::uint32_t(__builtin_clz(whole));
        return k <= 3 ? 16 * k + std::uint32_t((rate >> (28 + k)) & 15) : 64;
    }

    // The filtered left and right values at `position` (32.32 frames, signed) into out[0] and out[1] for the
    // playback rate `rate` (32.32 source frames per output frame). Real-time; never allocates.
    template <class Source>
    static void interpolateStereo(const float* tables, float* out, Source* source, std::int64_t position,
                                  std::uint64_t rate, InterpolationCache& cache) noexcept {
        const std::uint32_t table = tableForRate(rate);
        const std::uint32_t taps = SharedConstants::tapCount(table);
        const std::int64_t first = (position >> 32) - std::int64_t(taps / 2) + 1;
        if (first < cache.startFrame || first + taps > cache.startFrame + InterpolationCache::kFrames) {
            cache.startFrame = first;
            if (source) {
                source->readChannel(cache.left, 0, first, InterpolationCache::kFrames);
                source->readChannel(cache.right, 1, first, InterpolationCache::kFrames);
            } else {
                std::memset(cache.left, 0, sizeof cache.left);
                std::memset(cache.right, 0, sizeof cache.right);
            }
        }
        const std::uint32_t phase = std::uint32_t(position) >> 22;
        const float* coefficients =
            tables + (std::size_t(table) * SharedConstants::kSincPhases + phase) * SharedConstants::kSincStride;
        filter(coefficients, taps, cache, std::uint32_t(first - cache.startFrame), out);
    }

    // out[c] = sum over j < taps of coefficients[j] x channel c at offset + j, in eight interleaved partial sums.
    static void filter(const float* coefficients, std::uint32_t taps, const InterpolationCache& cache,
                       std::uint32_t offset, float* out) noexcept;
};

} // namespace engine
