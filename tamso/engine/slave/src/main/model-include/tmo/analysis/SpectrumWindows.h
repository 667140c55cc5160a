#pragma once

// Where the spectrum analyser finds its analysis windows: the process-wide
// window tables (one per window type and power-of-two size), registered at
// start-up by the program that links them. Until one is registered, and for
// a size or type the tables lack, the analyser uses the rectangular window.
//
// Any thread; the registered tables must outlive every analyser.

#include <cstdint>

namespace tmo::core {

// The n floats of window `type` (the "window_function" number) at size n,
// or null for none.
using SpectrumWindowSource = const float* (*)(uint32_t type, int32_t n);

void setSpectrumWindowSource(SpectrumWindowSource source) noexcept;
// The window, or null for the rectangular one. Real-time safe.
const float* spectrumWindow(uint32_t type, int32_t n) noexcept;

} // namespace tmo::core
