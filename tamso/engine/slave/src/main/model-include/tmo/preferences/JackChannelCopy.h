#pragma once

// The JACK device's sample moves between the engine's frame-interleaved
// buffers and JACK's one-channel port buffers. Stereo pairs (the common case:
// an engine bus on two adjacent ports) go two frames at a time through SSE
// shuffles; other channels are strided copies.
// Threads: the audio thread; nothing allocates or blocks.

#include <cstdint>
#include <cstring>

#include <xmmintrin.h>

namespace tmo::preferences::jack_copy {

// `frames` samples of one channel of an interleaved block (`stride` samples
// per frame, `from` at the channel's first sample) into `to`.
inline void fromInterleaved(const float* from, uint32_t stride, float* to, uint32_t frames) noexcept
{
    if (stride == 1) {
        std::memcpy(to, from, sizeof(float) * frames);
        return;
    }
    for (uint32_t f = 0; f < frames; ++f) {
        to[f] = from[size_t(f) * stride];
    }
}

// `frames` samples into one channel of an interleaved block.
inline void toInterleaved(const float* from, float* to, uint32_t stride, uint32_t frames) noexcept
{
    if (stride == 1) {
        std::memcpy(to, from, sizeof(float) * frames);
        return;
    }
    for (uint32_t f = 0; f < frames; ++f) {
        to[size_t(f) * stride] = from[f];
    }
}

// Two adjacent channels of a stereo block (stride 2) into two port buffers.
inline void fromStereo(const float* from, float* left, float* right, uint32_t frames) noexcept
{
    uint32_t f = 0;
    for (; f + 4 <= frames; f += 4) {
        const __m128 a = _mm_loadu_ps(from + 2 * f);
        const __m128 b = _mm_loadu_ps(from + 2 * f + 4);
        _mm_storeu_ps(left + f, _mm_shuffle_ps(a, b, _MM_SHUFFLE(2, 0, 2, 0)));
        _mm_storeu_ps(right + f, _mm_shuffle_ps(a, b, _MM_SHUFFLE(3, 1, 3, 1)));
    }
    for (; f < frames; ++f) {
        left[f] = from[2 * f];
        right[f] = from[2 * f + 1];
    }
}

// Two port buffers into a stereo block (stride 2).
inline void toStereo(const float* left, const float* right, float* to, uint32_t frames) noexcept
{
    uint32_t f = 0;
    for (; f + 4 <= frames; f += 4) {
        const __m128 l = _mm_loadu_ps(left + f);
        const __m128 r = _mm_loadu_ps(right + f);
        _mm_storeu_ps(to + 2 * f, _mm_unpacklo_ps(l, r));
        _mm_storeu_ps(to + 2 * f + 4, _mm_unpackhi_ps(l, r));
    }
    for (; f < frames; ++f) {
        to[2 * f] = left[f];
        to[2 * f + 1] = right[f];
    }
}

} // namespace tmo::preferences::jack_copy
