#pragma once
// engine::AlignedClass and the engine's allocation failure.
//
// Every processable, event buffer and converter is allocated on a cache-line boundary through the class-level
// operators below, and every allocation failure of the engine throws the one exception type
// engine::BadAllocation, a std::bad_alloc whose what() is "bad allocation", so a handler can catch either.

#include <cstddef>
#include <cstdlib>
#include <new>

namespace engine {

class BadAllocation : public std::bad_alloc {
public:
    const char* what() const noexcept override { return "bad allocation"; }
};

// `bytes` on an `alignment` boundary (a power of two); freed with alignedFree. Any thread, not real-time.
// Throws BadAllocation.
inline void* alignedAllocate(std::size_t bytes, std::size_t alignment) {
    std::size_t rounded = (bytes + alignment - 1) / alignment * alignment;
    void* memory = std::aligned_alloc(alignment, rounded == 0 ? alignment : rounded);
    if (!memory)
        throw BadAllocation();
    return memory;
}

inline void alignedFree(void* memory) noexcept { std::free(memory); }

// Class-level allocation on an `Alignment`-byte boundary for every class derived from it. Placement new stays
// available for memory the caller supplies (the processor factories' constructAt).
template <std::size_t Alignment>
class AlignedClass {
public:
    static void* operator new(std::size_t bytes) { return alignedAllocate(bytes, Alignment); }
    static void* operator new(std::size_t, void* place) noexcept { return place; }
    static void operator delete(void* memory) noexcept { alignedFree(memory); }
    static void operator delete(void*, void*) noexcept {}
};

} // namespace engine
