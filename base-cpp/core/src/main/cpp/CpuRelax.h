#pragma once

#include <immintrin.h>

namespace base::core {

// One spin-wait step: tells the core a busy loop is polling.
inline void cpuRelax() noexcept
{
    _mm_pause();
}

} // namespace base::core
