#pragma once
// engine::PartArena — the memory one composite's parts are built in, laid out side by side.
//
// Aims: a track runs dozens of small parts per block, each reached through its own pointers. Drawn from the
// heap they land wherever a free block was, between other tracks' parts and freed temporaries, so a block's
// walk touches lines spread over many pages. While an arena is current on a thread, the part memory made there
// (processables, ports, event buffers, audio buffers: everything that comes through alignedAllocate and the
// ports' class-level operators) is handed out in order from the arena's chunks, so a composite's parts and
// the ports and buffers behind them lie together.
//
// Ownership does not change: every object is deleted by whoever deletes it, through the same delete as on the
// heap. A freed block goes back to its chunk; a chunk returns to the process-wide pool once its last block is
// freed and no arena draws from it, so an arena's memory lives as long as its last object. A chunk's free
// room is not reused before then. Where an arena's first block goes varies from arena to arena by whole pages,
// so that the alike parts of many tracks do not all fall on the same cache sets. Blocks larger
// than kLargestBlock or aligned to more than 64 bytes, and everything allocated while no arena is current,
// come from the heap; alignedFree tells the two apart by address.
//
// Life cycle: an owner (a track node) holds a PartArena -> opens a Scope on it around each phase that builds
// parts -> the owner and its parts are deleted, in any order.
//
// Threads: an arena is current on one building thread at a time and never on the audio thread (a draw may
// take a fresh chunk, which is a system call). Giving a block back is lock-free and makes no system call, so
// it may happen on any thread.

#include <cstddef>

namespace engine {

class PartArena {
public:
    static constexpr std::size_t kChunkBytes = std::size_t(1) << 16;
    // The largest block an arena hands out; larger ones come from the heap.
    static constexpr std::size_t kLargestBlock = kChunkBytes / 4;

    // Makes `arena` current on the calling thread until the scope ends; the arena that was current before
    // (or none) is current again afterwards.
    class Scope {
    public:
        explicit Scope(PartArena& arena) noexcept;
        ~Scope();
        Scope(const Scope&) = delete;
        Scope& operator=(const Scope&) = delete;

    private:
        PartArena* previous;
    };

    PartArena() noexcept = default;
    // Lets go of the chunk it draws from; blocks still in use keep their chunks.
    ~PartArena();
    PartArena(const PartArena&) = delete;
    PartArena& operator=(const PartArena&) = delete;

    // `bytes` on an `alignment` boundary (a power of two) from the arena current on this thread; null when none
    // is current, the block is too large or too aligned, or no chunk is left. Building thread only.
    static void* drawFromCurrent(std::size_t bytes, std::size_t alignment) noexcept;
    // Whether `memory` lies in an arena's chunk. Any thread; reads nothing but one global.
    static bool holds(const void* memory) noexcept;
    // Gives back a block an arena handed out (holds(memory) is true). Any thread; lock-free, no system call.
    static void giveBack(void* memory) noexcept;
    // Chunks that arenas draw from or that hold blocks in use.
    static std::size_t chunksInUse() noexcept;
    // Returns the pages of the chunks in the pool to the system (they come back zero-filled when drawn again),
    // so that resident memory counts only chunks in use. Not real-time.
    static void trimPool() noexcept;

private:
    void* draw(std::size_t bytes, std::size_t alignment) noexcept;
    bool takeChunk() noexcept;

    std::byte* chunk = nullptr; // the chunk drawn from; null before the first draw
    std::size_t used = 0;       // bytes of it handed out, its header included
};

} // namespace engine
