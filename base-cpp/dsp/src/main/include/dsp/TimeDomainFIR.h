#pragma once

// The building blocks of the low-latency FIR resamplers: the prototype lowpass
// records of the four kernels, a short multichannel FIR filter with a mirrored
// delay line, and the polyphase 2x stage made of two such filters (the even and
// the odd phase of a prototype).
//
// Every prototype h[0..N-1] has h[0] = 0 and h[k] = h[N-k]: a symmetric,
// linear-phase lowpass centred on tap N/2, padded with one zero tap so that each
// phase has N/2 taps, a multiple of 8. Frames are C interleaved floats; every tap
// is stored C times so that eight consecutive coefficient floats multiply eight
// consecutive delay floats lane by lane, without shuffling.

#include <immintrin.h>

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "dsp/MultiplyAdd.h"

namespace dsp {

template <int Taps>
struct StageCoefficients {
    std::uint32_t latency;              // Taps / 2: the centre tap, the stage's delay at its higher rate
    alignas(32) float coefficients[Taps];  // h[0 .. Taps-1]
};

template <int Stage1Taps, int Stage2Taps, int Stage3Taps>
struct KernelCoefficients {
    StageCoefficients<Stage1Taps> stage1;  // base rate <-> 2x
    StageCoefficients<Stage2Taps> stage2;  // 2x <-> 4x
    StageCoefficients<Stage3Taps> stage3;  // 4x <-> 8x
};

// The four kernels, immutable and shared. XL holds the values of L.
extern const KernelCoefficients<48, 32, 16> kSKernelCoefficients;
extern const KernelCoefficients<64, 48, 32> kMKernelCoefficients;
extern const KernelCoefficients<128, 64, 48> kLKernelCoefficients;
extern const KernelCoefficients<128, 64, 48> kXLKernelCoefficients;

namespace fir_detail {

// The filter's multiply-adds: fused in the AVX2 build, a rounded product then
// a rounded sum in the SSE4.1 build.
using dsp::mulAdd;

}  // namespace fir_detail

// A K-tap FIR filter over C interleaved channels, all with the same taps.
template <int K, int C>
struct TimeDomainFIR {
    static_assert(C == 1 || C == 2 || C == 4 || C == 8);
    static_assert((K * C) % 8 == 0, "the window is covered by whole groups of eight floats");

    // Float index of the newest frame in `delay`: 0, (K-1)·C, (K-2)·C, …, C, 0, …
    std::int32_t position = 0;
    // Every frame is stored twice, K·C floats apart, so the K newest frames lie
    // contiguously in delay[position .. position + K·C), newest first.
    alignas(32) float delay[2 * K * C] = {};
    // coefficients[k·C + c] = tap k, for every channel c.
    alignas(32) float coefficients[K * C] = {};

    // Taps from taps[0], taps[stride], taps[2·stride], …
    void setTaps(const float* taps, int stride) noexcept
    {
        for (int k = 0; k < K; ++k)
            for (int c = 0; c < C; ++c)
                coefficients[k * C + c] = taps[k * stride];
    }

    void pushFrame(const float* frame) noexcept
    {
        std::memcpy(delay + position, frame, C * sizeof(float));
        std::memcpy(delay + position + K * C, frame, C * sizeof(float));
    }

    // out[c] = Σ_k tap k × the frame pushed k frames ago (tap 0 on the newest),
    // for each channel. Per channel the sum runs over the lanes of eight-float
    // groups that belong to it, folded in a fixed order at the end.
    void dotProduct(float* out) const noexcept
    {
        const float* window = delay + position;
#if defined(__AVX__)
        __m256 acc = _mm256_setzero_ps();
#pragma GCC unroll 16
        for (int g = 0; g < K * C; g += 8)
            acc = fir_detail::mulAdd(_mm256_load_ps(coefficients + g), _mm256_loadu_ps(window + g), acc);
        if constexpr (C == 8) {
            _mm256_storeu_ps(out, acc);
            return;
        }
        const __m128 lo = _mm256_castps256_ps128(acc);
        const __m128 hi = _mm256_extractf128_ps(acc, 1);
#else
        __m128 lo = _mm_setzero_ps();
        __m128 hi = _mm_setzero_ps();
#pragma GCC unroll 16
        for (int g = 0; g < K * C; g += 8) {
            lo = fir_detail::mulAdd(_mm_load_ps(coefficients + g), _mm_loadu_ps(window + g), lo);
            hi = fir_detail::mulAdd(_mm_load_ps(coefficients + g + 4), _mm_loadu_ps(window + g + 4), hi);
        }
        if constexpr (C == 8) {
            _mm_storeu_ps(out, lo);
            _mm_storeu_ps(out + 4, hi);
            return;
        }
#endif
        // Lanes 0-3 and 4-7 of the eight-float sums, folded per channel in a fixed order.
        const __m128 s = _mm_add_ps(lo, hi);
        if constexpr (C == 4) {
            _mm_storeu_ps(out, s);
        } else if constexpr (C == 2) {
            const __m128 t = _mm_add_ps(s, _mm_movehl_ps(s, s));
            _mm_storel_pi(reinterpret_cast<__m64*>(out), t);
        } else if constexpr (C == 1) {
            const __m128 t = _mm_add_ps(s, _mm_movehl_ps(s, s));
            out[0] = _mm_cvtss_f32(_mm_add_ss(t, _mm_shuffle_ps(t, t, 1)));
        }
    }

    void advance() noexcept { position = position == 0 ? (K - 1) * C : position - C; }
};

// One 2x stage of an N-tap prototype for C channels: the even phase h[0], h[2],
// …, h[N-2] and the odd phase h[1], h[3], …, h[N-1]. Allocate with `new` (the
// record is 32-byte aligned).
template <int N, int C>
struct alignas(32) PolyphaseStage {
    float carry[C] = {};  // the odd phase's last result, used by decimation only
    TimeDomainFIR<N / 2, C> even;
    TimeDomainFIR<N / 2, C> odd;

    explicit PolyphaseStage(const StageCoefficients<N>& prototype) noexcept
    {
        even.setTaps(prototype.coefficients, 2);
        odd.setTaps(prototype.coefficients + 1, 2);
    }

    // Zero-stuffs n source frames to 2n and filters them with 2·h: destination
    // frame 2i from the even phase, 2i+1 from the odd phase.
    void interpolate(const float* source, float* destination, std::size_t n) noexcept
    {
        for (std::size_t i = 0; i < n; ++i) {
            float x[C];
            for (int c = 0; c < C; ++c)
                x[c] = source[i * C + c] * 2.0f;
            even.pushFrame(x);
            even.dotProduct(destination + 2 * i * C);
            even.advance();
            odd.pushFrame(x);
            odd.dotProduct(destination + (2 * i + 1) * C);
            odd.advance();
        }
    }

    // Filters with h and keeps every second output: each pair of source frames
    // (x0, x1) gives one destination frame carry + even(x0); carry = odd(x1).
    void decimate(const float* source, float* destination, std::size_t pairs) noexcept
    {
        for (std::size_t k = 0; k < pairs; ++k) {
            float e[C];
            even.pushFrame(source + 2 * k * C);
            even.dotProduct(e);
            even.advance();
            float* out = destination + k * C;
            for (int c = 0; c < C; ++c)
                out[c] = carry[c] + e[c];
            odd.pushFrame(source + (2 * k + 1) * C);
            odd.dotProduct(carry);
            odd.advance();
        }
    }
};

}  // namespace dsp
