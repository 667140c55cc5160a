// Replaces the global operator new of the test program to count allocations per thread, so tests can show that
// the audio-thread read paths allocate nothing, and to fail one chosen allocation.
#include "MediaTestSupport.h"

#include <atomic>
#include <cstdlib>
#include <new>

namespace {
thread_local std::uint64_t allocations = 0;
std::atomic<std::size_t> failingSize{0};
} // namespace

std::uint64_t engine::test::threadAllocationCount() { return allocations; }

void engine::test::failNextAllocationOfSize(std::size_t size) { failingSize.store(size); }

bool engine::test::allocationFailurePending() { return failingSize.load() != 0; }

void* operator new(std::size_t size) {
    ++allocations;
    std::size_t armed = size;
    if (size != 0 && failingSize.load(std::memory_order_relaxed) == size && failingSize.compare_exchange_strong(armed, 0))
        throw std::bad_alloc();
    if (void* p = std::malloc(size == 0 ? 1 : size))
        return p;
    throw std::bad_alloc();
}
void* operator new[](std::size_t size) { return operator new(size); }
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }
// The nothrow forms too (the failing size gives null), so that every form of
// delete meets memory from malloc: under AddressSanitizer its own nothrow new
// would not, and the engine's tables come from the nothrow form.
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
    try {
        return operator new(size);
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
}
void* operator new[](std::size_t size, const std::nothrow_t& tag) noexcept { return operator new(size, tag); }
void operator delete(void* p, const std::nothrow_t&) noexcept { std::free(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { std::free(p); }
