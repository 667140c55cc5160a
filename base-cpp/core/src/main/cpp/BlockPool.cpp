#include "base/core/BlockPool.h"

#include <cstdlib>
#include <new>

namespace base::core {

BlockPool::BlockPool(const String& name, uint32_t size, uint32_t blockCount)
    : blockSize(size), freeBlocks(name, blockCount), poolStart(nullptr), poolEnd(nullptr)
{
    size_t bytes = static_cast<size_t>(blockSize) * blockCount;
    if (bytes > 0) {
        poolStart = static_cast<char*>(std::malloc(bytes));
        if (!poolStart) {
            throw std::bad_alloc();
        }
        poolEnd = poolStart + bytes;
    }
    for (uint32_t i = 0; i < blockCount; ++i) {
        freeBlocks.push(poolStart + static_cast<size_t>(i) * blockSize);
    }
}

BlockPool::~BlockPool()
{
    void* block;
    while (freeBlocks.tryPop(block)) {
        if (!contains(block)) {
            std::free(block);
        }
    }
    std::free(poolStart);
}

void* BlockPool::allocate()
{
    void* block;
    if (freeBlocks.tryPop(block)) {
        return block;
    }
    block = std::malloc(blockSize == 0 ? 1 : blockSize);
    if (!block) {
        throw std::bad_alloc();
    }
    return block;
}

void BlockPool::free(void* block)
{
    if (!block) {
        return;
    }
    if (contains(block)) {
        freeBlocks.push(block);
    } else {
        std::free(block);
    }
}

} // namespace base::core
