#include "AllocationCounter.h"

#include <atomic>
#include <cstdlib>
#include <new>

// The replacement pair below is consistent; g++ cannot see that through inlining.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"

namespace {
std::atomic<long> allocations{0};
} // namespace

long plugintest::allocationCount() noexcept
{
    return allocations.load();
}

void* operator new(std::size_t bytes)
{
    ++allocations;
    if (void* p = std::malloc(bytes != 0 ? bytes : 1)) {
        return p;
    }
    throw std::bad_alloc();
}

void operator delete(void* p) noexcept
{
    std::free(p);
}

void operator delete(void* p, std::size_t) noexcept
{
    std::free(p);
}
