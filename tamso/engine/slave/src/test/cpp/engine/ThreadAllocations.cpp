/*
 * Replaces the program's global allocation functions with malloc-based ones that bump a per-thread
 * counter, and measures work by the difference in that counter before and after it runs on a new
 * thread.
 */
#include "engine/ThreadAllocations.h"

#include <cstdlib>
#include <malloc.h>
#include <new>
#include <thread>

#include "tmo/engine/NodeManager.h"

namespace {
// One counter per thread, so allocations by the test thread never show up in the audio thread's
// count and no locking is needed.
thread_local std::uint64_t allocations = 0;
} // namespace

std::uint64_t tmo::test::threadAllocationCount() noexcept
{
    return allocations;
}

std::uint64_t tmo::test::allocationsOnAThreadOfItsOwn(const std::function<void()>& work)
{
    std::uint64_t counted = 0;
    // The first reading is taken inside the thread, which leaves out the cost of starting it. The
    // work must not throw, as an exception leaving a thread function ends the program.
    std::thread audio([&] {
        const std::uint64_t before = allocations;
        work();
        counted = allocations - before;
    });
    // The join also makes the write to counted visible here.
    audio.join();
    return counted;
}

std::uint64_t tmo::test::runEngineCycleCountingAudioAllocations(core::NodeManager& manager)
{
    // Committing and the final queue processing stay on the calling thread, outside the count.
    manager.commitPendingMessages();
    const std::uint64_t counted = allocationsOnAThreadOfItsOwn([&] {
        manager.applyPendingMessageBatches();
        manager.sendDetachedNodeNotices();
    });
    manager.processNodeToComponentQueue();
    return counted;
}

void* operator new(std::size_t size)
{
    ++allocations;
    // malloc(0) may return null, which would look like a failure here.
    if (void* p = std::malloc(size == 0 ? 1 : size)) {
        return p;
    }
    throw std::bad_alloc();
}
void* operator new[](std::size_t size)
{
    return operator new(size);
}
void operator delete(void* p) noexcept
{
    std::free(p);
}
void operator delete[](void* p) noexcept
{
    std::free(p);
}
void operator delete(void* p, std::size_t) noexcept
{
    std::free(p);
}
void operator delete[](void* p, std::size_t) noexcept
{
    std::free(p);
}
// The nothrow forms too, so that every form of delete meets memory from
// malloc (under AddressSanitizer its own nothrow new would not).
void* operator new(std::size_t size, const std::nothrow_t&) noexcept
{
    ++allocations;
    return std::malloc(size == 0 ? 1 : size);
}
void* operator new[](std::size_t size, const std::nothrow_t& tag) noexcept
{
    return operator new(size, tag);
}
void operator delete(void* p, const std::nothrow_t&) noexcept
{
    std::free(p);
}
void operator delete[](void* p, const std::nothrow_t&) noexcept
{
    std::free(p);
}

// The engine's aligned arrays come from aligned_alloc, not operator new.
extern "C" void* aligned_alloc(std::size_t alignment, std::size_t size) noexcept
{
    ++allocations;
    // Calling aligned_alloc here would recurse into this function.
    return ::memalign(alignment, size);
}
