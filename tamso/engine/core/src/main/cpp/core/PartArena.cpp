#include "engine/core/PartArena.h"

#include "engine/core/AlignedClass.h"

#include <sys/mman.h>

#include <atomic>
#include <cstdint>
#include <cstdlib>

namespace engine {

namespace {

// Every chunk lies in one address range, reserved (not committed) at the first draw: telling an arena block
// from a heap block is a comparison, and a block's chunk follows from its address.
constexpr std::size_t kReservedBytes = std::size_t(1) << 32;
constexpr std::uint32_t kChunkCount = std::uint32_t(kReservedBytes / PartArena::kChunkBytes);
constexpr std::size_t kLargestAlignment = 64;
// Where an arena's first block goes in its first chunk: one of these page offsets in turn. Every track lays
// its parts out alike, so with one fixed start (chunks are a power of two apart) each part of every track
// would fall on the same cache sets, and tracks that fit the caches together would evict each other. An
// arena's later chunks continue its layout from their start, so the offset carries through all its parts.
// The pages skipped are never touched.
constexpr std::uint32_t kColours = 8;
constexpr std::size_t kColourBytes = 4096;
static_assert(kColours * kColourBytes <= PartArena::kChunkBytes / 2);

std::atomic<std::byte*> reservedBase{nullptr};
// Chunks from this index on were never handed out (still reserved only).
std::atomic<std::uint32_t> untouched{0};
// The pool of free chunks, a stack: (tag << 32) | (index + 1), 0 in the low half when empty. The tag changes
// with every push and pop, so a pop that read a stale link fails its exchange.
std::atomic<std::uint64_t> poolTop{0};
// The pool's links, index + 1 of the chunk below (0: none); kept outside the chunks so that a trimmed chunk
// keeps no page.
std::atomic<std::uint32_t> poolLinks[kChunkCount];
// Per chunk: blocks in use, plus one while an arena draws from it. Kept outside the chunks like the links.
std::atomic<std::uint32_t> blockCounts[kChunkCount];
std::atomic<std::size_t> inUse{0};
std::atomic<std::uint32_t> arenasStarted{0};

thread_local PartArena* current = nullptr;

std::byte* reserve() noexcept {
    static std::byte* const base = [] {
        void* range = mmap(nullptr, kReservedBytes, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
        std::byte* start = range == MAP_FAILED ? nullptr : static_cast<std::byte*>(range);
        reservedBase.store(start, std::memory_order_release);
        return start;
    }();
    return base;
}

std::byte* chunkAt(std::byte* base, std::uint32_t index) noexcept {
    return base + std::size_t(index) * PartArena::kChunkBytes;
}

std::uint32_t indexOf(const std::byte* base, const void* memory) noexcept {
    return std::uint32_t(std::size_t(static_cast<const std::byte*>(memory) - base) / PartArena::kChunkBytes);
}

std::uint64_t retagged(std::uint64_t top, std::uint32_t link) noexcept {
    return (((top >> 32) + 1) << 32) | link;
}

void push(std::uint32_t index) noexcept {
    std::uint64_t top = poolTop.load(std::memory_order_relaxed);
    do {
        poolLinks[index].store(std::uint32_t(top), std::memory_order_relaxed);
    } while (!poolTop.compare_exchange_weak(top, retagged(top, index + 1), std::memory_order_release,
                                            std::memory_order_relaxed));
}

// The index + 1 of a chunk taken from the pool, 0 when the pool is empty.
std::uint32_t pop() noexcept {
    std::uint64_t top = poolTop.load(std::memory_order_acquire);
    while (std::uint32_t(top) != 0) {
        const std::uint32_t link = poolLinks[std::uint32_t(top) - 1].load(std::memory_order_relaxed);
        if (poolTop.compare_exchange_weak(top, retagged(top, link), std::memory_order_acquire,
                                          std::memory_order_acquire))
            return std::uint32_t(top);
    }
    return 0;
}

void release(std::uint32_t index) noexcept {
    if (blockCounts[index].fetch_sub(1, std::memory_order_acq_rel) == 1) {
        inUse.fetch_sub(1, std::memory_order_relaxed);
        push(index);
    }
}

} // namespace

// ---- arenas ----

PartArena::Scope::Scope(PartArena& arena) noexcept : previous(current) { current = &arena; }

PartArena::Scope::~Scope() { current = previous; }

PartArena::~PartArena() {
    if (chunk != nullptr)
        release(indexOf(reservedBase.load(std::memory_order_relaxed), chunk));
}

void* PartArena::drawFromCurrent(std::size_t bytes, std::size_t alignment) noexcept {
    return current != nullptr ? current->draw(bytes, alignment) : nullptr;
}

void* PartArena::draw(std::size_t bytes, std::size_t alignment) noexcept {
    if (bytes > kLargestBlock || alignment > kLargestAlignment)
        return nullptr;
    if (bytes == 0)
        bytes = 1;
    // A fresh chunk always has room: the largest block is a quarter of one, the colour at most half.
    for (int attempt = 0; attempt < 2; ++attempt) {
        if (chunk != nullptr) {
            const std::size_t start = (used + alignment - 1) & ~(alignment - 1);
            if (start + bytes <= kChunkBytes) {
                // The arena's own count keeps the chunk from going meanwhile, so the order does not matter.
                blockCounts[indexOf(reservedBase.load(std::memory_order_relaxed), chunk)].fetch_add(
                    1, std::memory_order_relaxed);
                used = start + bytes;
                return chunk + start;
            }
            release(indexOf(reservedBase.load(std::memory_order_relaxed), chunk));
            chunk = nullptr;
        }
        if (!takeChunk())
            return nullptr;
    }
    return nullptr;
}

bool PartArena::takeChunk() noexcept {
    std::byte* base = reserve();
    if (base == nullptr)
        return false;
    std::uint32_t index = 0;
    if (const std::uint32_t slot = pop(); slot != 0) {
        index = slot - 1;
    } else {
        index = untouched.load(std::memory_order_relaxed);
        do {
            if (index >= kChunkCount)
                return false;
        } while (!untouched.compare_exchange_weak(index, index + 1, std::memory_order_relaxed));
        // Committed now; its pages become resident only where blocks are written.
        if (mprotect(chunkAt(base, index), kChunkBytes, PROT_READ | PROT_WRITE) != 0)
            return false;
    }
    blockCounts[index].store(1, std::memory_order_relaxed);
    inUse.fetch_add(1, std::memory_order_relaxed);
    // Nothing drawn yet: the arena's first chunk.
    const bool first = used == 0;
    used = first ? std::size_t(arenasStarted.fetch_add(1, std::memory_order_relaxed) * 3 % kColours) * kColourBytes
                 : 0;
    chunk = chunkAt(base, index);
    return true;
}

bool PartArena::holds(const void* memory) noexcept {
    const std::byte* base = reservedBase.load(std::memory_order_acquire);
    const auto address = reinterpret_cast<std::uintptr_t>(memory);
    const auto start = reinterpret_cast<std::uintptr_t>(base);
    return base != nullptr && address >= start && address - start < kReservedBytes;
}

void PartArena::giveBack(void* memory) noexcept {
    release(indexOf(reservedBase.load(std::memory_order_acquire), memory));
}

std::size_t PartArena::chunksInUse() noexcept { return inUse.load(std::memory_order_relaxed); }

void PartArena::trimPool() noexcept {
    std::byte* base = reservedBase.load(std::memory_order_acquire);
    if (base == nullptr)
        return;
    // Each chunk is taken out before its pages go, so that nobody draws from it meanwhile; the taken ones are
    // chained through their links and put back afterwards.
    std::uint32_t chain = 0;
    for (std::uint32_t slot = pop(); slot != 0; slot = pop()) {
        madvise(chunkAt(base, slot - 1), kChunkBytes, MADV_DONTNEED);
        poolLinks[slot - 1].store(chain, std::memory_order_relaxed);
        chain = slot;
    }
    while (chain != 0) {
        const std::uint32_t below = poolLinks[chain - 1].load(std::memory_order_relaxed);
        push(chain - 1);
        chain = below;
    }
}

// ---- the engine's aligned blocks ----

void* alignedAllocate(std::size_t bytes, std::size_t alignment) {
    if (void* block = PartArena::drawFromCurrent(bytes, alignment))
        return block;
    std::size_t rounded = (bytes + alignment - 1) / alignment * alignment;
    void* memory = std::aligned_alloc(alignment, rounded == 0 ? alignment : rounded);
    if (!memory)
        throw BadAllocation();
    return memory;
}

void alignedFree(void* memory) noexcept {
    if (PartArena::holds(memory))
        PartArena::giveBack(memory);
    else
        std::free(memory);
}

} // namespace engine
