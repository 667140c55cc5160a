#pragma once

// Every window type of the schema's window-function enum, at every power-of-two
// size from 4 to 65536, and its square root, computed once before main.
//
// Aims: changing a window at run time (the FFT atoms do it on the audio
// thread, compiled DSP code copies windows per block) costs a pointer lookup
// or a copy, never a formula.
//
// Invariants: set 0 holds float(windowValue(type, j, N)); set 1 holds its
// square root from the processor's reciprocal-square-root estimate refined by
// one Newton step (0 below the smallest normal float, NaN where the window is
// negative). Type 1 is no window and holds zeros. The tables are filled during
// static initialisation on the start-up thread and never change; about 36.7 MB.

#include <cstdint>

namespace dsp {

// Any thread. The window formula at sample j of a periodic window of n samples
// (z = j / n), in double precision; 0 for a type number that names no window.
double windowValue(uint32_t type, int32_t j, int32_t n) noexcept;

class WindowTables {
public:
    static constexpr uint32_t kSets = 2;
    static constexpr uint32_t kTypes = 35;
    static constexpr int32_t kMinSize = 4;
    static constexpr int32_t kMaxSize = 65536;

    // Any thread, real-time safe. The n read-only floats of one table: set 0
    // (the window) or 1 (its square root), type 0 to 34, n a power of two from
    // 4 to 65536. Anything else gives a table of kMaxSize zeros, so a reader
    // never leaves the tables.
    static const float* get(uint32_t set, uint32_t type, int32_t n) noexcept;
};

} // namespace dsp
