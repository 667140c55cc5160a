/*
 * Serves objects of up to 256 bytes from six pools of fixed block sizes and larger ones from the
 * heap. A request goes to the smallest pool whose blocks hold it; while the pools are not set up,
 * the heap takes every size. Freeing repeats the choice from the size alone, so it must be given
 * the size used to allocate.
 */
#include "base/core/SmallObjectPools.h"

#include "base/core/BlockPool.h"

#include <atomic>
#include <cstdlib>
#include <new>

namespace base::core {

namespace {

constexpr int poolCount = 6;
constexpr uint32_t poolSizes[poolCount] = {8, 16, 32, 64, 128, 256};
constexpr const char* poolNames[poolCount] = {"Size 8", "Size 16", "Size 32", "Size 64", "Size 128", "Size 256"};

struct SmallObjectPools {
    std::atomic<BlockPool*> pools[poolCount] = {};
    ~SmallObjectPools()
    {
        for (auto& pool : pools) {
            delete pool.exchange(nullptr);
        }
    }
};

SmallObjectPools smallObjectPools;

// Index of the first pool whose blocks hold `size` bytes, or -1 above 256.
int poolIndexFor(size_t size)
{
    // The sizes rise, so the first fit is the smallest: 0 to 8 bytes give index 0, 20 bytes give
    // 2.
    for (int i = 0; i < poolCount; ++i) {
        if (size <= poolSizes[i]) {
            return i;
        }
    }
    return -1;
}

void* heapAllocate(size_t size)
{
    void* memory = std::malloc(size == 0 ? 1 : size);
    if (!memory) {
        throw std::bad_alloc();
    }
    return memory;
}

} // namespace

// Must run before objects of these sizes are live: a block from the heap would later be freed into
// a pool, and a second call deletes the earlier pools.
void initSmallObjectPools(uint32_t count8, uint32_t count16, uint32_t count32, uint32_t count64, uint32_t count128,
                          uint32_t count256)
{
    const uint32_t counts[poolCount] = {count8, count16, count32, count64, count128, count256};
    for (int i = 0; i < poolCount; ++i) {
        BlockPool* created = new BlockPool(poolNames[i], poolSizes[i], counts[i]);
        delete smallObjectPools.pools[i].exchange(created);
    }
}

BlockPool* getSmallObjectPool(size_t size)
{
    int index = poolIndexFor(size);
    return index < 0 ? nullptr : smallObjectPools.pools[index].load(std::memory_order_acquire);
}

void* allocateSmallObject(size_t size)
{
    BlockPool* pool = getSmallObjectPool(size);
    return pool ? pool->allocate() : heapAllocate(size);
}

void freeSmallObject(size_t size, void* pointer)
{
    if (!pointer) {
        return;
    }
    BlockPool* pool = getSmallObjectPool(size);
    if (pool) {
        pool->free(pointer);
    } else {
        std::free(pointer);
    }
}

} // namespace base::core
