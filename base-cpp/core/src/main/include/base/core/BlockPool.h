#pragma once

// BlockPool: equal-size blocks from one contiguous allocation, handed out and
// taken back without locks through a ConcurrentQueue free list.
//
// Aims: allocate and free never take a lock; when the pool is empty,
// allocation falls back to the heap, and free sends such blocks back there.
// Invariants: a block belongs to the pool when poolStart <= block < poolEnd.
// Life cycle: construct (every block queued in address order) -> allocate /
// free from any threads -> destroy when no block is in use any more.

#include "base/core/ConcurrentQueue.h"
#include "base/core/String.h"

#include <cstdint>

namespace base::core {

class BlockPool {
public:
    // Throws std::bad_alloc when the pool's storage cannot be allocated.
    BlockPool(const String& name, uint32_t blockSize, uint32_t blockCount);
    BlockPool(const BlockPool&) = delete;
    BlockPool& operator=(const BlockPool&) = delete;
    ~BlockPool();

    // Any thread. A free pool block, else a heap block of getBlockSize() bytes;
    // throws std::bad_alloc when the heap fails too.
    void* allocate();

    // Any thread. Null is ignored; pool blocks return to the pool, anything else
    // to the heap.
    void free(void* block);

    bool contains(const void* block) const noexcept { return block >= poolStart && block < poolEnd; }
    uint32_t getBlockSize() const noexcept { return blockSize; }

private:
    uint32_t blockSize;
    ConcurrentQueue freeBlocks;
    char* poolStart;
    char* poolEnd;
};

} // namespace base::core
