#pragma once

// The process-wide table of 16-tap windowed-sinc interpolation filters.
//
// 257 rows of 32 floats: row r (r = 0 … 256) holds the 16 coefficients of the
// fractional position r/256 (a Blackman-windowed sinc with cutoff 0.85 of
// Nyquist), and for r ≤ 255 the 16 deltas to the next row scaled by 2^−16, so a
// 16-bit blend moves linearly from row r to row r + 1. Row 0 peaks at tap 7, row
// 256 at tap 8. The table is built once during static initialisation, before
// any other thread exists, and only read afterwards by any number of threads.

#include <cstdint>

namespace dsp {

struct StereoFrame {
    float left;
    float right;
};

class FirInterpolator {
public:
    static constexpr int kTaps = 16;
    static constexpr int kRows = 257;
    static constexpr int kRowFloats = 32;

    // Any thread. The shared instance, complete before main() starts.
    static const FirInterpolator& shared() noexcept;

    // Builds the table; throws std::bad_alloc when memory runs out.
    FirInterpolator();
    ~FirInterpolator();

    FirInterpolator(const FirInterpolator&) = delete;
    FirInterpolator& operator=(const FirInterpolator&) = delete;

    float cutoff() const noexcept { return cutoff_; }

    // Any thread. Row r: floats 0 … 15 the coefficients, 16 … 31 the deltas
    // (unused in row 256). 32-byte aligned, kRows · kRowFloats floats in all.
    const float* table() const noexcept { return table_; }
    const float* row(int r) const noexcept { return table_ + r * kRowFloats; }

    // Any thread, real-time safe. One interpolated stereo frame from a ring of
    // interleaved (left, right) floats of lengthInFloats floats (a power of
    // two). phase: bits 31 … 24 pick the row, bits 23 … 8 blend towards the next
    // row, bits 7 … 0 are ignored. index is the float position of tap 0's left
    // sample. The eight groups of four floats are each read contiguously from
    // their masked start, so the ring must be followed by a copy of its first
    // two floats at least.
    StereoFrame interpolateStereo(uint32_t phase, const float* ring, uint32_t index,
                                  uint32_t lengthInFloats) const noexcept;

private:
    float cutoff_;
    float* table_;
};

}  // namespace dsp
