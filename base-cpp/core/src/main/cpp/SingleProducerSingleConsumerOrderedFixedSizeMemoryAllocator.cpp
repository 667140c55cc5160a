/*
 * Hands out blocks of one size from a chain of ring-shaped chunks, for one allocating and one
 * freeing thread. Each chunk counts its allocations and its frees; each thread advances only its
 * own counter, so no lock is needed. When a chunk is full the next is tried or created, until the
 * chunk budget is spent and blocks come from malloc. Blocks of a chunk must be freed in the order
 * they were allocated.
 */
#include "base/core/SingleProducerSingleConsumerOrderedFixedSizeMemoryAllocator.h"

#include "base/core/Assertions.h"
#include "base/core/PowerOfTwo.h"

#include <cstdlib>

namespace base::core {

namespace {
uint32_t lapMaskFor(uint32_t shift)
{
    // Keeps the low 32 - shift bits, those left of a 32-bit counter after shifting it right by
    // shift: shift 3 gives 0x1FFFFFFF. The 64-bit one lets shift 0 work, giving all 32 bits.
    return static_cast<uint32_t>((uint64_t{1} << (32 - shift)) - 1);
}
} // namespace

SingleProducerSingleConsumerOrderedFixedSizeMemoryAllocator::SingleProducerSingleConsumerOrderedFixedSizeMemoryAllocator(
    uint32_t size, uint32_t requestedCapacity, int32_t budget)
    : blockSize(size),
      capacity(roundUpToPowerOfTwo(requestedCapacity)),
      mask(capacity - 1),
      chunkBudget(budget),
      chunkBytes(blockSize * capacity),
      memory(nullptr),
      lapMask(lapMaskFor(static_cast<uint32_t>(getPowerOfTwoExponent(capacity)))),
      lapShift(static_cast<uint32_t>(getPowerOfTwoExponent(capacity)))
{
    memory = static_cast<char*>(std::malloc(chunkBytes == 0 ? 1 : chunkBytes));
    if (!memory) {
        BASE_ILLEGAL_STATE("Could not allocate SingleProducerSingleConsumerOrderedFixedSizeMemoryAllocator memory chunk");
    }
}

SingleProducerSingleConsumerOrderedFixedSizeMemoryAllocator::~SingleProducerSingleConsumerOrderedFixedSizeMemoryAllocator()
{
    std::free(memory);
    // Each destructor deletes the chunk after it, so the whole chain goes; both threads must have
    // finished.
    delete next.load(std::memory_order_acquire);
}

void* SingleProducerSingleConsumerOrderedFixedSizeMemoryAllocator::allocateBeyondFirstChunk()
{
    SingleProducerSingleConsumerOrderedFixedSizeMemoryAllocator* chunk = this;
    for (;;) {
        uint32_t allocated = chunk->allocCounter.load(std::memory_order_relaxed);
        // Acquire pairs with the release store in freeBeyondFirstChunk: the freeing thread is done
        // with a slot before it is handed out again.
        uint32_t freed = chunk->freeCounter.load(std::memory_order_acquire);
        if (chunk->hasRoom(allocated, freed)) {
            chunk->allocCounter.store(allocated + 1, std::memory_order_release);
            // The counters are never reset; with 8 blocks, count 10 lands in slot 2.
            return chunk->memory + static_cast<size_t>(allocated & chunk->mask) * chunk->blockSize;
        }
        if (chunk->chunkBudget == 0) {
            return chunk->allocateFromSystem(chunk->blockSize);
        }
        SingleProducerSingleConsumerOrderedFixedSizeMemoryAllocator* following =
            chunk->next.load(std::memory_order_relaxed);
        if (!following) {
            // A budget of 2 allows two more chunks, which get 1 and 0; a negative budget moves
            // away from 0.
            following = chunk->createNextChunk(chunk->blockSize, chunk->getNextChunkCapacity(), chunk->chunkBudget - 1);
            chunk->next.store(following, std::memory_order_release);
        }
        chunk = following;
    }
}

void SingleProducerSingleConsumerOrderedFixedSizeMemoryAllocator::freeBeyondFirstChunk(void* pointer)
{
    for (SingleProducerSingleConsumerOrderedFixedSizeMemoryAllocator* chunk = this; chunk;
         chunk = chunk->next.load(std::memory_order_acquire)) {
        if (chunk->contains(pointer)) {
            // Only the count moves, whichever block of the chunk is given, hence the rule on
            // order. A load and a store suffice because one thread alone frees.
            chunk->freeCounter.store(chunk->freeCounter.load(std::memory_order_relaxed) + 1,
                                     std::memory_order_release);
            return;
        }
    }
    freeToSystem(pointer);
}

SingleProducerSingleConsumerOrderedFixedSizeMemoryAllocator*
SingleProducerSingleConsumerOrderedFixedSizeMemoryAllocator::createNextChunk(uint32_t size, uint32_t chunkCapacity,
                                                                             int32_t budget)
{
    return new SingleProducerSingleConsumerOrderedFixedSizeMemoryAllocator(size, chunkCapacity, budget);
}

void* SingleProducerSingleConsumerOrderedFixedSizeMemoryAllocator::allocateFromSystem(size_t bytes)
{
    void* block = std::malloc(bytes == 0 ? 1 : bytes);
    if (!block) {
        BASE_ILLEGAL_STATE("Could not allocate SingleProducerSingleConsumerOrderedFixedSizeMemoryAllocator block");
    }
    return block;
}

void SingleProducerSingleConsumerOrderedFixedSizeMemoryAllocator::freeToSystem(void* pointer)
{
    std::free(pointer);
}

} // namespace base::core
