/*
 * Gives out blocks of varying size from a chain of chunks, for one allocating and one freeing
 * thread. A request the first chunk cannot hold walks the chain, adding chunks while the budget
 * lasts and falling back to malloc after that. Freeing walks the same chain to find the chunk that
 * holds the pointer, and a pointer found in none goes to std::free. Chunks stay linked until the
 * first one is destroyed.
 */
#include "base/core/SingleProducerSingleConsumerOrderedMemoryAllocator.h"

#include "base/core/Assertions.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

namespace base::core {

namespace {
uint32_t firstChunkSize(uint32_t maxBlockSize, uint32_t blockCount)
{
    constexpr uint32_t header = SingleProducerSingleConsumerOrderedMemoryAllocator::headerBytes;
    // Multiplied in 64 bits so that a large product meets the cap instead of wrapping: header
    // aside, 65536 bytes times 65536 blocks would come to 0 in 32 bits.
    uint64_t bytes = (uint64_t{maxBlockSize} + header) * blockCount;
    return static_cast<uint32_t>(std::min<uint64_t>(bytes, SingleProducerSingleConsumerOrderedMemoryAllocator::maxChunkSize));
}
} // namespace

SingleProducerSingleConsumerOrderedMemoryAllocator::SingleProducerSingleConsumerOrderedMemoryAllocator(
    uint32_t maxBlockSize, uint32_t blockCount, int32_t budget)
    : chunkSize(firstChunkSize(maxBlockSize, blockCount)),
      memory(nullptr),
      writeRegion(0),
      writeOffset(0),
      chunkBudget(budget)
{
    // The line is taken here so that the abort message tells which constructor failed.
    allocateStorage(__LINE__);
}

SingleProducerSingleConsumerOrderedMemoryAllocator::SingleProducerSingleConsumerOrderedMemoryAllocator(
    ExactSize, uint32_t chunkBytes, int32_t budget)
    : chunkSize(std::min(chunkBytes, maxChunkSize)), memory(nullptr), writeRegion(0), writeOffset(0), chunkBudget(budget)
{
    allocateStorage(__LINE__);
}

void SingleProducerSingleConsumerOrderedMemoryAllocator::allocateStorage(int line)
{
    memory = static_cast<char*>(std::malloc(chunkSize == 0 ? 1 : chunkSize));
    if (!memory) {
        abortWithPrefixedMessage("Illegal state: ",
                                 "Could not allocate SingleProducerSingleConsumerOrderedMemoryAllocator memory chunk",
                                 __FILE__, line);
    }
}

SingleProducerSingleConsumerOrderedMemoryAllocator::~SingleProducerSingleConsumerOrderedMemoryAllocator()
{
    std::free(memory);
    delete next.load(std::memory_order_acquire);
}

void* SingleProducerSingleConsumerOrderedMemoryAllocator::allocateBeyondFirstChunk(uint32_t n)
{
    // This chunk had no room (allocate tried it inline).
    SingleProducerSingleConsumerOrderedMemoryAllocator* chunk = this;
    for (;;) {
        // A chunk with budget 0 is the last of the chain, so there is no next one to look for.
        if (chunk->chunkBudget == 0) {
            return chunk->allocateFromSystem(n);
        }
        SingleProducerSingleConsumerOrderedMemoryAllocator* following = chunk->next.load(std::memory_order_relaxed);
        if (!following) {
            // At least twice the request plus 8, so n = 1000 asks for 2008 bytes or more. The cap
            // below can still leave a chunk too small; the loop then goes on until a chunk fits or
            // the budget is spent.
            uint64_t size = std::max<uint64_t>(chunk->getNextChunkSize(), 2 * uint64_t{n} + 8);
            size = std::min<uint64_t>(size, chunk->getMaxChunkSize());
            following = chunk->createNextChunk(static_cast<uint32_t>(size), chunk->chunkBudget - 1);
            // Release publishes the finished chunk to the freeing thread, which reads next with
            // acquire.
            chunk->next.store(following, std::memory_order_release);
        }
        chunk = following;
        if (void* block = chunk->allocateInChunk(n)) {
            return block;
        }
    }
}

void SingleProducerSingleConsumerOrderedMemoryAllocator::freeBeyondFirstChunk(void* pointer)
{
    // Starts at the second chunk: the caller must have ruled out this one, or its block would
    // reach std::free.
    for (SingleProducerSingleConsumerOrderedMemoryAllocator* chunk = next.load(std::memory_order_acquire); chunk;
         chunk = chunk->next.load(std::memory_order_acquire)) {
        if (chunk->contains(pointer)) {
            chunk->releaseThrough(pointer);
            return;
        }
    }
    freeToSystem(pointer);
}

SingleProducerSingleConsumerOrderedMemoryAllocator*
SingleProducerSingleConsumerOrderedMemoryAllocator::createNextChunk(uint32_t size, int32_t budget)
{
    return new SingleProducerSingleConsumerOrderedMemoryAllocator(ExactSize{}, size, budget);
}

void* SingleProducerSingleConsumerOrderedMemoryAllocator::allocateFromSystem(size_t bytes)
{
    void* block = std::malloc(bytes == 0 ? 1 : bytes);
    if (!block) {
        BASE_ILLEGAL_STATE("Could not allocate SingleProducerSingleConsumerOrderedMemoryAllocator block");
    }
    return block;
}

void SingleProducerSingleConsumerOrderedMemoryAllocator::freeToSystem(void* pointer)
{
    std::free(pointer);
}

} // namespace base::core
