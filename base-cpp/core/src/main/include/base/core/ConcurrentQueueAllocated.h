#pragma once

#include "base/core/BlockPool.h"
#include "base/core/String.h"

#include <atomic>
#include <cstddef>
#include <cstdlib>
#include <new>

namespace base::core {

// Mix-in that gives T class-specific allocation from a process-wide BlockPool
// of sizeof(T) blocks. The subsystem that owns T creates the pool once in a
// static initialiser (for instance createPool("engine::ArgumentsToObject
// allocator", 8192)); before that, and for larger derived classes, new and
// delete use the heap.
template <class T>
class ConcurrentQueueAllocated {
public:
    // Static initialisation only. Creates the pool (replacing none: a second
    // call leaves the first pool in place and returns it).
    static BlockPool* createPool(const String& name, uint32_t blockCount)
    {
        BlockPool* existing = pool().load(std::memory_order_acquire);
        if (existing) {
            return existing;
        }
        BlockPool* created = new BlockPool(name, sizeof(T), blockCount);
        pool().store(created, std::memory_order_release);
        return created;
    }

    static BlockPool* getPool() noexcept { return pool().load(std::memory_order_acquire); }

    static void* operator new(size_t size)
    {
        BlockPool* p = getPool();
        if (p && size <= p->getBlockSize()) {
            return p->allocate();
        }
        void* memory = std::malloc(size);
        if (!memory) {
            throw std::bad_alloc();
        }
        return memory;
    }

    static void operator delete(void* pointer) noexcept
    {
        BlockPool* p = getPool();
        if (p) {
            p->free(pointer);
        } else {
            std::free(pointer);
        }
    }

private:
    // The pool lives to process exit, so objects freed by late static
    // destructors still find it.
    static std::atomic<BlockPool*>& pool() noexcept
    {
        static std::atomic<BlockPool*> instance{nullptr};
        return instance;
    }
};

} // namespace base::core
