#pragma once

// The FFT and window functions of compiled DSP-language code: a forward and a
// backward real FFT and a window copy for each size 128 ... 8192, with C
// linkage. Compiled code reaches them through the run-time symbol table.
//
// Any thread, several calls at once, real-time safe: no allocation, no lock,
// no set-up at call time. Nothing is validated: buffers hold at least N
// floats and are 16-byte aligned. Spectra use the FFT's ordered real layout
// (DC and Nyquist in the first pair); backward(forward(x)) is N·x.
//
// zinth_window_fill_buffer_N copies the window table (set = the low 8 bits of
// `set`, 0 the window, 1 its square root; type 0 to 34) into dst; another
// type or set fills zeros.

#include <cstdint>

#define ZINTH_FOR_EACH_FFT_SIZE(X) X(128) X(256) X(512) X(1024) X(2048) X(4096) X(8192)

extern "C" {

#define ZINTH_DECLARE_EXPORTS(N)                                                                               \
    void zinth_fft_forward_##N(const float* input, float* output);                                            \
    void zinth_fft_backward_##N(const float* input, float* output);                                           \
    void zinth_window_fill_buffer_##N(float* dst, int32_t type, uint32_t set);
ZINTH_FOR_EACH_FFT_SIZE(ZINTH_DECLARE_EXPORTS)
#undef ZINTH_DECLARE_EXPORTS
}
