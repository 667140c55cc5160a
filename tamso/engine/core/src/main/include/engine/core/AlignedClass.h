#pragma once
// engine::AlignedClass and the engine's allocation failure.
//
// Every processable, event buffer and converter is allocated on a cache-line boundary through the class-level
// operators below (ports on a 16-byte one), from the current part arena while one is current (PartArena.h).
// Every allocation failure of the engine throws the one exception type engine::BadAllocation, a std::bad_alloc
// whose what() is "bad allocation", so a handler can catch either.

#include <cstddef>
#include <cstdlib>
#include <new>

namespace engine {

class BadAllocation : public std::bad_alloc {
public:
    const char* what() const noexcept override { return "bad allocation"; }
};

// `bytes` on an `alignment` boundary (a power of two): from the part arena current on this thread when there is
// one and the block fits it (see PartArena.h), else from the heap; freed with alignedFree. Any thread, not
// real-time. Throws BadAllocation.
void* alignedAllocate(std::size_t bytes, std::size_t alignment);

// Gives a block of alignedAllocate back to its arena chunk or to the heap; null is allowed. Any thread.
void alignedFree(void* memory) noexcept;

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

// A standard allocator over alignedAllocate, for the containers a part keeps for life (its port lists): made
// while the part's arena is current, their storage lies beside the part instead of wherever the heap had room.
// Stateless, so any two compare equal and storage moves freely between containers. Not real-time.
template <class T>
class PartAllocator {
public:
    using value_type = T;

    PartAllocator() noexcept = default;
    template <class U>
    PartAllocator(const PartAllocator<U>&) noexcept {}

    T* allocate(std::size_t count) {
        if (count > std::size_t(-1) / sizeof(T))
            throw BadAllocation();
        constexpr std::size_t alignment = alignof(T) < sizeof(void*) ? sizeof(void*) : alignof(T);
        return static_cast<T*>(alignedAllocate(count * sizeof(T), alignment));
    }
    void deallocate(T* memory, std::size_t) noexcept { alignedFree(memory); }

    template <class U>
    bool operator==(const PartAllocator<U>&) const noexcept { return true; }
};

} // namespace engine
