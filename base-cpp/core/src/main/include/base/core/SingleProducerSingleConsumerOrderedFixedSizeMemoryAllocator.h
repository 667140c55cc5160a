#pragma once

// SingleProducerSingleConsumerOrderedFixedSizeMemoryAllocator: a ring of
// equal-size blocks for exactly one allocating thread (the producer) and one
// freeing thread (the consumer) that frees blocks in allocation order. The
// engine's messages between model side and audio thread live in these.
//
// Aims: allocate and free take no lock and touch one counter each; successive
// blocks are adjacent.
// Invariants: one object is one chunk; chunks form a chain owned by the first.
// allocCounter is written by the producer only, freeCounter by the consumer
// only; each publishes with release after it is done with the memory and reads
// the other's with acquire. Freeing releases the oldest block of the chunk that
// holds the pointer (the pointer only selects the chunk), hence the order rule.
// Life cycle: construct the first chunk -> allocate (producer) / free
// (consumer) -> the chain grows into new chunks while the budget lasts, then
// falls back to the heap -> destroying the first chunk frees the whole chain.

#include <atomic>
#include <cstdint>

namespace base::core {

class SingleProducerSingleConsumerOrderedFixedSizeMemoryAllocator {
public:
    // Capacity raised to a power of two; chunkBudget = how many further chunks
    // may be created. Stops the process ("Illegal state: ...") when the chunk's
    // memory cannot be allocated.
    SingleProducerSingleConsumerOrderedFixedSizeMemoryAllocator(uint32_t blockSize, uint32_t requestedCapacity,
                                                                int32_t chunkBudget);
    SingleProducerSingleConsumerOrderedFixedSizeMemoryAllocator(
        const SingleProducerSingleConsumerOrderedFixedSizeMemoryAllocator&) = delete;
    SingleProducerSingleConsumerOrderedFixedSizeMemoryAllocator& operator=(
        const SingleProducerSingleConsumerOrderedFixedSizeMemoryAllocator&) = delete;
    // Frees this chunk's memory and every later chunk.
    virtual ~SingleProducerSingleConsumerOrderedFixedSizeMemoryAllocator();

    // Producer thread only; never locks. A block of getBlockSize() bytes from
    // the first chunk with room, a new chunk while the budget lasts, else the
    // heap. Blocks must be freed in the order they were allocated.
    // The first chunk's case is inline: it is the one nearly every call takes.
    void* allocate()
    {
        const uint32_t allocated = allocCounter.load(std::memory_order_relaxed);
        if (hasRoom(allocated, freeCounter.load(std::memory_order_acquire))) {
            allocCounter.store(allocated + 1, std::memory_order_release);
            return memory + static_cast<size_t>(allocated & mask) * blockSize;
        }
        return allocateBeyondFirstChunk();
    }

    // Consumer thread only; never locks. Frees the oldest outstanding block of
    // the chunk that holds `pointer`; a pointer of no chunk goes to the heap.
    void free(void* pointer)
    {
        if (contains(pointer)) {
            freeCounter.store(freeCounter.load(std::memory_order_relaxed) + 1, std::memory_order_release);
            return;
        }
        freeBeyondFirstChunk(pointer);
    }

    uint32_t getBlockSize() const noexcept { return blockSize; }
    uint32_t getCapacity() const noexcept { return capacity; }
    int32_t getChunkBudget() const noexcept { return chunkBudget; }
    // The next chunk of the chain, or null (producer, or consumer after a hand-over).
    SingleProducerSingleConsumerOrderedFixedSizeMemoryAllocator* getNextChunk() const noexcept
    {
        return next.load(std::memory_order_acquire);
    }
    // Snapshots for diagnostics and tests.
    uint32_t getAllocCounter() const noexcept { return allocCounter.load(std::memory_order_acquire); }
    uint32_t getFreeCounter() const noexcept { return freeCounter.load(std::memory_order_acquire); }
    bool contains(const void* pointer) const noexcept
    {
        return pointer >= memory && pointer < memory + chunkBytes;
    }

protected:
    virtual uint32_t getMaxChunkCapacity() const { return 65536; }
    virtual uint32_t getNextChunkCapacity() const { return capacity <= 32768 ? 2 * capacity : 65536; }
    virtual SingleProducerSingleConsumerOrderedFixedSizeMemoryAllocator* createNextChunk(uint32_t size,
                                                                                         uint32_t chunkCapacity,
                                                                                         int32_t budget);
    virtual void* allocateFromSystem(size_t bytes);
    virtual void freeToSystem(void* pointer);

private:
    bool hasRoom(uint32_t allocated, uint32_t freed) const noexcept
    {
        const uint32_t allocLap = allocated >> lapShift;
        const uint32_t freeLap = freed >> lapShift;
        if (allocLap == freeLap) {
            return true;
        }
        // One lap ahead: room only up to the consumer's position.
        return allocLap == ((freeLap + 1) & lapMask) && (allocated & mask) < (freed & mask);
    }
    void* allocateBeyondFirstChunk();
    void freeBeyondFirstChunk(void* pointer);

    const uint32_t blockSize;
    const uint32_t capacity;
    const uint32_t mask;
    const int32_t chunkBudget;
    const uint32_t chunkBytes;
    char* memory;
    alignas(64) std::atomic<uint32_t> allocCounter{0};
    alignas(64) std::atomic<uint32_t> freeCounter{0};
    const uint32_t lapMask;
    const uint32_t lapShift;
    std::atomic<SingleProducerSingleConsumerOrderedFixedSizeMemoryAllocator*> next{nullptr};
};

} // namespace base::core
