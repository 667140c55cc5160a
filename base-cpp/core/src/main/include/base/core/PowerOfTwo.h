#pragma once

#include <cstdint>

namespace base::core {

// The exponent e when n = 2^e for e from 1 to 31; 0 for every other value, 1 included.
constexpr int getPowerOfTwoExponent(uint32_t n) noexcept
{
    if (n < 2 || (n & (n - 1)) != 0) {
        return 0;
    }
    int e = 0;
    while (n > 1) {
        n >>= 1;
        ++e;
    }
    return e;
}

// The smallest power of two >= n (1 for 0); n above 2^31 gives 2^31.
constexpr uint32_t roundUpToPowerOfTwo(uint32_t n) noexcept
{
    uint32_t p = 1;
    while (p < n && p < 0x80000000u) {
        p <<= 1;
    }
    return p;
}

} // namespace base::core
