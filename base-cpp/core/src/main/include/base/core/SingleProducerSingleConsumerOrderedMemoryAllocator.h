#pragma once

// SingleProducerSingleConsumerOrderedMemoryAllocator: a ring of blocks of
// varying size for exactly one allocating thread (the producer) and one freeing
// thread (the consumer) that frees blocks in allocation order.
//
// Aims: allocate and free take no lock; successive blocks are adjacent, so a
// batch of messages occupies contiguous memory.
// Invariants: each block is preceded by a 4-byte header holding the offset at
// which the block ends, with the producer's lap (modulo 4) in bits 30-31.
// writeRegion and writeOffset belong to the producer; readPosition (lap in bits
// 30-31, offset in bits 0-29) to the consumer, who sets it to the header of the
// block it frees, which frees every earlier block of the chunk too. Each side
// publishes with release after it is done with the memory and reads the
// other's with acquire. A request that can never fit in a chunk passes that
// chunk by without moving its lap.
// Life cycle: construct the first chunk -> allocate (producer) / free
// (consumer) -> more chunks while the budget lasts, then the heap -> destroying
// the first chunk frees the chain.

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstring>

namespace base::core {

class SingleProducerSingleConsumerOrderedMemoryAllocator {
public:
    // A first chunk of blockCount x (maxBlockSize + 4) bytes (at most
    // 0x20000000). Stops the process ("Illegal state: Could not allocate ...")
    // when the memory cannot be had.
    SingleProducerSingleConsumerOrderedMemoryAllocator(uint32_t maxBlockSize, uint32_t blockCount,
                                                       int32_t chunkBudget);
    SingleProducerSingleConsumerOrderedMemoryAllocator(const SingleProducerSingleConsumerOrderedMemoryAllocator&) =
        delete;
    SingleProducerSingleConsumerOrderedMemoryAllocator& operator=(
        const SingleProducerSingleConsumerOrderedMemoryAllocator&) = delete;
    virtual ~SingleProducerSingleConsumerOrderedMemoryAllocator();

    // Producer thread only; never locks. n usable bytes from the first chunk
    // with room, a new chunk while the budget lasts, else the heap. The first
    // chunk's case is inline: it is the one nearly every call takes.
    void* allocate(uint32_t n)
    {
        if (void* block = allocateInChunk(n)) {
            return block;
        }
        return allocateBeyondFirstChunk(n);
    }

    // Consumer thread only; never locks. Frees the block and every earlier
    // block of its chunk; a pointer of no chunk goes to the heap.
    void free(void* pointer)
    {
        if (contains(pointer)) {
            releaseThrough(pointer);
            return;
        }
        freeBeyondFirstChunk(pointer);
    }

    uint32_t getChunkSize() const noexcept { return chunkSize; }
    int32_t getChunkBudget() const noexcept { return chunkBudget; }
    SingleProducerSingleConsumerOrderedMemoryAllocator* getNextChunk() const noexcept
    {
        return next.load(std::memory_order_acquire);
    }
    bool contains(const void* pointer) const noexcept
    {
        return pointer >= memory && pointer < memory + chunkSize;
    }
    // Snapshots for diagnostics and tests (producer side).
    uint32_t getWriteRegion() const noexcept { return writeRegion; }
    uint32_t getWriteOffset() const noexcept { return writeOffset; }
    uint32_t getReadPosition() const noexcept { return readPosition.load(std::memory_order_acquire); }
    char* getMemory() const noexcept { return memory; }

    static constexpr uint32_t maxChunkSize = 0x20000000;
    // Each block follows a header of this many bytes.
    static constexpr uint32_t headerBytes = 4;

protected:
    // Makes a chunk of exactly chunkBytes bytes (used for the chain).
    struct ExactSize {};
    SingleProducerSingleConsumerOrderedMemoryAllocator(ExactSize, uint32_t chunkBytes, int32_t chunkBudget);

    virtual uint32_t getNextChunkSize() const { return chunkSize <= 0x10000000 ? 2 * chunkSize : maxChunkSize; }
    virtual uint32_t getMaxChunkSize() const { return maxChunkSize; }
    virtual SingleProducerSingleConsumerOrderedMemoryAllocator* createNextChunk(uint32_t size, int32_t budget);
    virtual void* allocateFromSystem(size_t bytes);
    virtual void freeToSystem(void* pointer);

private:
    static constexpr uint32_t offsetMask = 0x3FFFFFFF;

    // This chunk's block of n bytes, or null when it has no room for one.
    void* allocateInChunk(uint32_t n)
    {
        const uint64_t needed = uint64_t{n} + headerBytes;
        if (needed > chunkSize) {
            // Could never fit here; moving the lap for it would leave laps
            // without blocks, which the consumer never passes.
            return nullptr;
        }
        if (writeOffset + needed > chunkSize) {
            writeOffset = 0;
            writeRegion = (writeRegion + 1) & 3;
        }
        const uint32_t position = readPosition.load(std::memory_order_acquire);
        const uint32_t readRegion = position >> 30;
        uint32_t limit;
        if (readRegion == writeRegion) {
            limit = chunkSize;
        } else if (((readRegion + 1) & 3) == writeRegion) {
            limit = position & offsetMask;
        } else {
            limit = 0;
        }
        const uint32_t end = writeOffset + static_cast<uint32_t>(needed);
        if (end > limit) {
            return nullptr;
        }
        const uint32_t header = end | (writeRegion << 30);
        std::memcpy(memory + writeOffset, &header, headerBytes);
        char* block = memory + writeOffset + headerBytes;
        writeOffset = end;
        if (end == chunkSize) {
            writeOffset = 0;
            writeRegion = (writeRegion + 1) & 3;
        }
        return block;
    }
    // Frees the block of this chunk at `pointer` and every earlier one.
    void releaseThrough(void* pointer)
    {
        uint32_t header;
        std::memcpy(&header, static_cast<char*>(pointer) - headerBytes, headerBytes);
        readPosition.store(header, std::memory_order_release);
    }
    void* allocateBeyondFirstChunk(uint32_t n);
    void freeBeyondFirstChunk(void* pointer);
    void allocateStorage(int line);

    uint32_t chunkSize;
    char* memory;
    uint32_t writeRegion;
    uint32_t writeOffset;
    alignas(64) std::atomic<uint32_t> readPosition{0};
    std::atomic<SingleProducerSingleConsumerOrderedMemoryAllocator*> next{nullptr};
    int32_t chunkBudget;
};

} // namespace base::core
