#include "dsp/AlignedMemory.h"

#include <cstdint>

namespace dsp {

void* alignedAlloc64(std::size_t bytes)
{
    void* raw = ::operator new(bytes + 64);
    auto start = (reinterpret_cast<std::uintptr_t>(raw) + 64) & ~std::uintptr_t{63};
    // There are always at least 8 bytes between raw and start (operator new
    // returns at least 16-byte-aligned memory), room for the original address.
    std::memcpy(reinterpret_cast<void*>(start - sizeof(void*)), &raw, sizeof(void*));
    return reinterpret_cast<void*>(start);
}

void alignedFree64(void* block) noexcept
{
    if (!block) {
        return;
    }
    void* raw;
    std::memcpy(&raw, static_cast<char*>(block) - sizeof(void*), sizeof(void*));
    ::operator delete(raw);
}

}  // namespace dsp
