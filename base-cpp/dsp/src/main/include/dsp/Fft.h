#pragma once

// Single-precision FFT on vectors of four floats.
//
// Aims: real or complex transforms, forward or backward, unscaled
// (backward(forward(x)) = N·x), for sizes whose quarter factors into 2, 3 and 5,
// with no allocation and no trigonometry during a transform.
//
// How it works: the signal is split into four interleaved sub-sequences
// x[4m + j] that travel in the four lanes of every vector; each lane gets an
// M = N/4 point mixed-radix transform (FFTPACK-style radix 2, 3, 4 and 5
// passes), and a final radix-4 step with its own twiddles joins the four lanes.
//
// Layouts: time-domain data is N floats (Real) or N interleaved (re, im) pairs
// (Complex). The "ordered" real spectrum holds DC in float 0, Nyquist in float 1
// and bin k as (re, im) in floats 2k, 2k + 1; the ordered complex spectrum is
// bin k as (re, im) in floats 2k, 2k + 1. The "unordered" spectrum skips the
// final reordering: it is only meant for fftMultiplySpectra and the backward
// transform of the same set-up, and is what fast convolution should use.
//
// Life cycle: newFftSetup once per size and kind; any number of fftTransform,
// fftReorder and fftMultiplySpectra calls from any threads; destroyFftSetup.

#include <cstdint>

namespace dsp {

enum class FftKind : int32_t { Real = 0, Complex = 1 };

enum class FftDirection : int32_t { Forward = 0, Backward = 1 };

// Immutable after newFftSetup returns; may be shared by any number of threads.
struct FftSetup {
    int32_t size;         // N
    int32_t vectorCount;  // Ncvec: N/8 for Real, N/4 for Complex
    // [0] = M (N/4), [1] = factor count F, [2 .. F+1] = radices in pass order.
    int32_t factors[15];
    FftKind kind;
    float* data;                // 2·Ncvec vectors, 64-byte aligned, owned
    const float* finalizeTwiddles;  // 6·Ncvec floats at the start of data
    const float* passTwiddles;      // 2·Ncvec floats after them
};

// Any thread; allocates. Returns a new set-up owned by the caller, or null
// without allocating when the size is not a positive multiple of 32 (Real) or
// 16 (Complex), when N/4 has a prime factor other than 2, 3 and 5, or when N/4
// would need more than 13 passes.
FftSetup* newFftSetup(int32_t size, FftKind kind);

// Any thread. Frees the set-up; null is ignored.
void destroyFftSetup(FftSetup* setup) noexcept;

// Any thread, real-time safe. One unscaled transform from input to output
// (N floats for Real, 2N for Complex; both 16-byte aligned; they may be the same
// buffer). scratch is null or a 16-byte-aligned buffer of N floats (Real) or 2N
// floats (Complex) distinct from both; a null scratch takes Ncvec·32 bytes of
// stack (16 KiB for a real 4096). Nothing is validated.
void fftTransform(const FftSetup* setup, const float* input, float* output, float* scratch,
                  FftDirection direction, bool ordered) noexcept;

// Any thread, real-time safe. Forward turns an unordered spectrum into the
// ordered one, Backward the reverse; input and output must be distinct.
void fftReorder(const FftSetup* setup, const float* input, float* output, FftDirection direction) noexcept;

// Any thread, real-time safe. ab = a·b·scaling bin by bin for two unordered
// spectra of this set-up; ab is overwritten and may be a or b. For Real the
// DC and Nyquist values are multiplied as the real numbers they are.
void fftMultiplySpectra(const FftSetup* setup, const float* a, const float* b, float* ab,
                        float scaling) noexcept;

}  // namespace dsp
