#include "base/core/SingleProducerSingleConsumerOrderedMemoryAllocator.h"

#include "base/core/Assertions.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

namespace base::core {

namespace {
constexpr uint32_t headerBytes = 4;
constexpr uint32_t offsetMask = 0x3FFFFFFF;

uint32_t firstChunkSize(uint32_t maxBlockSize, uint32_t blockCount)
{
    uint64_t bytes = (uint64_t{maxBlockSize} + headerBytes) * blockCount;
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

void* SingleProducerSingleConsumerOrderedMemoryAllocator::allocateInChunk(uint32_t n)
{
    uint64_t needed = uint64_t{n} + headerBytes;
    if (needed > chunkSize) {
        // Could never fit here; moving the lap for it would leave laps without
        // blocks, which the consumer never passes.
        return nullptr;
    }
    if (writeOffset + needed > chunkSize) {
        writeOffset = 0;
        writeRegion = (writeRegion + 1) & 3;
    }
    uint32_t position = readPosition.load(std::memory_order_acquire);
    uint32_t readRegion = position >> 30;
    uint32_t limit;
    if (readRegion == writeRegion) {
        limit = chunkSize;
    } else if (((readRegion + 1) & 3) == writeRegion) {
        limit = position & offsetMask;
    } else {
        limit = 0;
    }
    uint32_t end = writeOffset + static_cast<uint32_t>(needed);
    if (end > limit) {
        return nullptr;
    }
    uint32_t header = end | (writeRegion << 30);
    std::memcpy(memory + writeOffset, &header, headerBytes);
    char* block = memory + writeOffset + headerBytes;
    writeOffset = end;
    if (end == chunkSize) {
        writeOffset = 0;
        writeRegion = (writeRegion + 1) & 3;
    }
    return block;
}

void* SingleProducerSingleConsumerOrderedMemoryAllocator::allocate(uint32_t n)
{
    SingleProducerSingleConsumerOrderedMemoryAllocator* chunk = this;
    for (;;) {
        if (void* block = chunk->allocateInChunk(n)) {
            return block;
        }
        if (chunk->chunkBudget == 0) {
            return chunk->allocateFromSystem(n);
        }
        SingleProducerSingleConsumerOrderedMemoryAllocator* following = chunk->next.load(std::memory_order_relaxed);
        if (!following) {
            uint64_t size = std::max<uint64_t>(chunk->getNextChunkSize(), 2 * uint64_t{n} + 8);
            size = std::min<uint64_t>(size, chunk->getMaxChunkSize());
            following = chunk->createNextChunk(static_cast<uint32_t>(size), chunk->chunkBudget - 1);
            chunk->next.store(following, std::memory_order_release);
        }
        chunk = following;
    }
}

void SingleProducerSingleConsumerOrderedMemoryAllocator::free(void* pointer)
{
    for (SingleProducerSingleConsumerOrderedMemoryAllocator* chunk = this; chunk;
         chunk = chunk->next.load(std::memory_order_acquire)) {
        if (chunk->contains(pointer)) {
            uint32_t header;
            std::memcpy(&header, static_cast<char*>(pointer) - headerBytes, headerBytes);
            chunk->readPosition.store(header, std::memory_order_release);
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
