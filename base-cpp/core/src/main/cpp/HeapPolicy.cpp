#include "base/core/HeapPolicy.h"

// Any C library header tells whether it is glibc.
#include <cstdlib>

#if defined(__GLIBC__)
#include <malloc.h>
#endif

namespace base::core {

void keepHeapForReuse() noexcept
{
#if defined(__GLIBC__)
    // The largest values the allocator's own adjustment reaches on 64-bit
    // systems (its mapping threshold's maximum and twice that for the top).
    constexpr int mappedFrom = 32 * 1024 * 1024;
    (void)::mallopt(M_MMAP_THRESHOLD, mappedFrom);
    (void)::mallopt(M_TRIM_THRESHOLD, 2 * mappedFrom);
#endif
}

} // namespace base::core
