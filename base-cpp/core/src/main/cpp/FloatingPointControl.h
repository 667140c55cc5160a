#pragma once

#include <cstdint>
#include <xmmintrin.h>

namespace base::core {

// SSE control and status word values.
inline constexpr uint32_t defaultMxcsr = 0x1F80;        // all exceptions masked, round to nearest, no FTZ/DAZ
inline constexpr uint32_t flushToZeroMxcsr = 0x1F80 | 0x8000 | 0x0040; // plus flush-to-zero and denormals-are-zero

inline uint32_t getMxcsr() noexcept
{
    return _mm_getcsr();
}

inline void setMxcsr(uint32_t value) noexcept
{
    _mm_setcsr(value);
}

} // namespace base::core
