#include "base/core/AlignedBuffer.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <new>

namespace base::core {

AlignedBuffer::~AlignedBuffer()
{
    std::free(data);
}

void AlignedBuffer::resize(std::uint64_t newSize)
{
    void* block = nullptr;
    // posix_memalign accepts size 0 and any size; the old block stays until the copy is done.
    if (posix_memalign(&block, ALIGNMENT, static_cast<std::size_t>(std::max<std::uint64_t>(newSize, 1))) != 0) {
        throw std::bad_alloc();
    }
    if (data != nullptr) {
        std::memcpy(block, data, static_cast<std::size_t>(std::min(size, newSize)));
    }
    std::free(data);
    data = block;
    size = newSize;
}

} // namespace base::core
