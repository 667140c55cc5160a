#pragma once

// The real FFT of the Java user interface's spectrum displays, over KISS
// FFT's real transform. A set-up is made for every call and freed before it
// returns: nothing survives between calls.
//
// Time-domain data: n floats, n even and positive. Frequency-domain data:
// n/2 + 1 interleaved complex bins (real, imaginary), DC first and Nyquist
// last, n + 2 floats; the array may be longer.

#include <cstdint>

namespace host::soundnative {

// Why the lengths cannot be transformed, or null when they can: n (the time
// length) must be even and positive, and the frequency array must hold
// n + 2 floats.
const char* realFftLengthProblem(int64_t timeLength, int64_t frequencyLength) noexcept;

// Writes the unnormalised forward transform of input[0, n) into output[0,
// n + 2), then multiplies all m elements of output by the float 1/m. The
// lengths must pass realFftLengthProblem. False when no set-up could be made
// (memory), output unchanged then.
bool realFftForward(const float* input, int32_t n, float* output, int32_t m) noexcept;

// Writes the unnormalised inverse transform of the n/2 + 1 bins in input
// into output[0, n): a forward transform followed by this one multiplies by n.
bool realFftBackward(const float* input, float* output, int32_t n) noexcept;

} // namespace host::soundnative
