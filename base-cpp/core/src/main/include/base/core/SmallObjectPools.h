#pragma once

// The six process-wide pools "Size 8" to "Size 256" for small short-lived
// objects. Until initSmallObjectPools runs, every request goes to the heap.

#include <cstddef>
#include <cstdint>

namespace base::core {

// Start-up, before other threads use the pools. Creates the pools of 8, 16,
// 32, 64, 128 and 256 bytes with these block counts, replacing (and
// destroying) any earlier ones. Throws std::bad_alloc.
void initSmallObjectPools(uint32_t count8, uint32_t count16, uint32_t count32, uint32_t count64, uint32_t count128,
                          uint32_t count256);

// Any thread. A block of at least `size` bytes from the first pool that fits,
// or heap memory above 256 bytes or without pools. Throws std::bad_alloc.
void* allocateSmallObject(size_t size);

// Any thread. `size` must be the size given to allocateSmallObject; null is ignored.
void freeSmallObject(size_t size, void* pointer);

class BlockPool;
// Any thread. The pool that serves `size` bytes, or null (above 256 bytes, or before initSmallObjectPools).
BlockPool* getSmallObjectPool(size_t size);

} // namespace base::core
