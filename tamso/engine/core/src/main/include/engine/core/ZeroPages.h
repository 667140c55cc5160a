#pragma once
// engine::allocateZeroPages — memory on pages of its own, which the system hands out zero-filled and makes
// resident only where something is written: for tables and buffers that start zeroed and mostly stay so (a
// note table per channel and key, an event array sized for a flood). Kept out of the heap, they also leave the
// small objects a block walks packed together.
//
// Any thread, not real-time (both calls are system calls). Page-aligned; reserved, so pages are taken only
// when first written.

#include "engine/core/AlignedClass.h"

#include <cstddef>
#include <cstdint>
#include <type_traits>

namespace engine {

// `bytes` (more than 0) zero-filled; freed only with freeZeroPages and the same count. Throws BadAllocation.
void* allocateZeroPages(std::size_t bytes);
// Null is allowed.
void freeZeroPages(void* pages, std::size_t bytes) noexcept;
// Mappings allocateZeroPages made on the calling thread: a block that makes one has made a system call.
std::uint64_t zeroPageMappingsOnThisThread() noexcept;

// One zero-filled T on pages of its own, owned; T is a table of plain values.
template <class T>
class ZeroPagesOf {
    static_assert(std::is_trivially_default_constructible_v<T> && std::is_trivially_destructible_v<T>);

public:
    ZeroPagesOf() : object(static_cast<T*>(allocateZeroPages(sizeof(T)))) {}
    ~ZeroPagesOf() { freeZeroPages(object, sizeof(T)); }
    ZeroPagesOf(const ZeroPagesOf&) = delete;
    ZeroPagesOf& operator=(const ZeroPagesOf&) = delete;

    T& operator*() noexcept { return *object; }
    const T& operator*() const noexcept { return *object; }

private:
    T* object;
};

} // namespace engine
