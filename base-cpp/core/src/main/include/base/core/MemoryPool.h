#pragma once

// MemoryPool<T>: a fixed array of blocks of sizeof(T) bytes with an atomic
// occupancy bitmap, for short-lived task objects allocated and released by any
// thread without locks.
//
// Invariants: count is a power of two; bit i of the bitmap is set while block i
// is handed out. Allocation probes from a shared rotating index, so successive
// requests spread over the array.
// Life cycle: one process-wide instance per T (getInstance, created on first use
// with the count given then) -> allocate / release -> freed at exit.

#include "base/core/Assertions.h"

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>

namespace base::core {

template <class T>
class MemoryPool {
public:
    // count must be a power of two; 0 makes a pool whose every allocation stops the process.
    explicit MemoryPool(uint32_t blockCount) : count(blockCount)
    {
        size_t words = (count + 31) / 32;
        blocks = static_cast<Block*>(std::aligned_alloc(16, roundUp16(sizeof(Block) * (count ? count : 1))));
        bitmap = static_cast<std::atomic<uint32_t>*>(
            std::aligned_alloc(16, roundUp16(sizeof(std::atomic<uint32_t>) * (words ? words : 1))));
        if (!blocks || !bitmap) {
            throw std::bad_alloc();
        }
        std::memset(static_cast<void*>(blocks), 0, sizeof(Block) * count);
        for (size_t i = 0; i < words; ++i) {
            new (&bitmap[i]) std::atomic<uint32_t>(0);
        }
    }

    MemoryPool(const MemoryPool&) = delete;
    MemoryPool& operator=(const MemoryPool&) = delete;

    ~MemoryPool()
    {
        std::free(blocks);
        std::free(bitmap);
    }

    // The process-wide pool of T; the first call fixes the count.
    static MemoryPool& getInstance(uint32_t blockCount = 65536)
    {
        static MemoryPool instance(blockCount);
        return instance;
    }

    // Any thread; never locks. Raw storage for one T (construct it with
    // placement new). Stops the process with "MemoryPool ran out of blocks"
    // when every block is in use.
    void* allocate()
    {
        for (uint32_t attempt = 0; attempt < count; ++attempt) {
            uint32_t index = nextIndex.fetch_add(1, std::memory_order_relaxed) & (count - 1);
            uint32_t bit = 1u << (index & 31);
            uint32_t previous = bitmap[index >> 5].fetch_or(bit, std::memory_order_acquire);
            if ((previous & bit) == 0) {
                return &blocks[index];
            }
        }
        BASE_FATAL_STATE("MemoryPool ran out of blocks");
    }

    // Any thread; never locks. A pointer not handed out by this pool prints a
    // line and aborts the process at once.
    void release(void* block)
    {
        Block* b = static_cast<Block*>(block);
        if (b < blocks || b >= blocks + count ||
            (reinterpret_cast<char*>(b) - reinterpret_cast<char*>(blocks)) % sizeof(Block) != 0) {
            std::printf("Tried to release chunk from MemoryPool with invalid pointer.\n");
            std::fflush(stdout);
            std::abort();
        }
        uint32_t index = static_cast<uint32_t>(b - blocks);
        bitmap[index >> 5].fetch_and(~(1u << (index & 31)), std::memory_order_release);
    }

    uint32_t getCount() const noexcept { return count; }

private:
    struct Block {
        alignas(alignof(T)) unsigned char bytes[sizeof(T)];
    };

    static size_t roundUp16(size_t n) { return (n + 15) & ~size_t{15}; }

    const uint32_t count;
    Block* blocks;
    std::atomic<uint32_t>* bitmap;
    std::atomic<uint32_t> nextIndex{0};
};

} // namespace base::core
