#pragma once

// The JACK device's sample moves between the engine's frame-interleaved
// buffers and JACK's one-channel port buffers. Stereo pairs (the common case:
// an engine bus on two adjacent ports) go two frames at a time through SSE
// shuffles, groups of four channels four frames at a time through 4x4
// transposes; other channel counts are strided copies.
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
        // An empty buffer may have no storage at all, and memcpy wants valid
        // pointers even for no bytes.
        if (frames != 0) {
            std::memcpy(to, from, sizeof(float) * frames);
        }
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
        if (frames != 0) {
            std::memcpy(to, from, sizeof(float) * frames);
        }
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

// Four channels of an interleaved block (`stride` a multiple of 4, `from` at
// the first of the four) into four port buffers, four frames at a time.
inline void fromInterleavedQuad(const float* from, uint32_t stride, float* const* to, uint32_t frames) noexcept
{
    uint32_t f = 0;
    for (; f + 4 <= frames; f += 4) {
        const float* frame = from + size_t(f) * stride;
        __m128 r0 = _mm_loadu_ps(frame);
        __m128 r1 = _mm_loadu_ps(frame + stride);
        __m128 r2 = _mm_loadu_ps(frame + 2 * size_t(stride));
        __m128 r3 = _mm_loadu_ps(frame + 3 * size_t(stride));
        _MM_TRANSPOSE4_PS(r0, r1, r2, r3);
        _mm_storeu_ps(to[0] + f, r0);
        _mm_storeu_ps(to[1] + f, r1);
        _mm_storeu_ps(to[2] + f, r2);
        _mm_storeu_ps(to[3] + f, r3);
    }
    for (; f < frames; ++f) {
        for (uint32_t c = 0; c < 4; ++c) {
            to[c][f] = from[size_t(f) * stride + c];
        }
    }
}

// Four port buffers into four channels of an interleaved block.
inline void toInterleavedQuad(const float* const* from, float* to, uint32_t stride, uint32_t frames) noexcept
{
    uint32_t f = 0;
    for (; f + 4 <= frames; f += 4) {
        __m128 r0 = _mm_loadu_ps(from[0] + f);
        __m128 r1 = _mm_loadu_ps(from[1] + f);
        __m128 r2 = _mm_loadu_ps(from[2] + f);
        __m128 r3 = _mm_loadu_ps(from[3] + f);
        _MM_TRANSPOSE4_PS(r0, r1, r2, r3);
        float* frame = to + size_t(f) * stride;
        _mm_storeu_ps(frame, r0);
        _mm_storeu_ps(frame + stride, r1);
        _mm_storeu_ps(frame + 2 * size_t(stride), r2);
        _mm_storeu_ps(frame + 3 * size_t(stride), r3);
    }
    for (; f < frames; ++f) {
        for (uint32_t c = 0; c < 4; ++c) {
            to[size_t(f) * stride + c] = from[c][f];
        }
    }
}

// All `stride` channels of an interleaved block into port buffers (one per channel).
inline void fromInterleavedAll(const float* from, uint32_t stride, float* const* to, uint32_t frames) noexcept
{
    if (stride == 2) {
        fromStereo(from, to[0], to[1], frames);
    } else if (stride % 4 == 0) {
        for (uint32_t c = 0; c < stride; c += 4) {
            fromInterleavedQuad(from + c, stride, to + c, frames);
        }
    } else {
        for (uint32_t c = 0; c < stride; ++c) {
            fromInterleaved(from + c, stride, to[c], frames);
        }
    }
}

// Port buffers (one per channel) into all `stride` channels of an interleaved block.
inline void toInterleavedAll(const float* const* from, float* to, uint32_t stride, uint32_t frames) noexcept
{
    if (stride == 2) {
        toStereo(from[0], from[1], to, frames);
    } else if (stride % 4 == 0) {
        for (uint32_t c = 0; c < stride; c += 4) {
            toInterleavedQuad(from + c, to + c, stride, frames);
        }
    } else {
        for (uint32_t c = 0; c < stride; ++c) {
            toInterleaved(from[c], to + c, stride, frames);
        }
    }
}

} // namespace tmo::preferences::jack_copy
