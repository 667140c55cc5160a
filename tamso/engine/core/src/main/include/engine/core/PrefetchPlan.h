#pragma once
// engine::PrefetchPlan — the cache lines a composite's block reads first, asked for together.
//
// A composite (a track) runs dozens of small parts per block, each reached through pointers: the part, its
// ports, the buffers behind them. Once the composite has left the caches (many tracks per core, each block
// evicting the others), every one of those steps waits for memory in turn. The plan lists those lines;
// issuing it at the start of the block asks for all of them at once, so the waits overlap instead of adding
// up.
//
// A plan changes nothing a block computes: a prefetch never faults, so an address gone stale (a buffer
// replaced since the plan was made) costs one useless fetch and nothing else. Owners rebuild it when their
// wiring changes.
//
// Threads: made and issued by its owner, on the audio thread or while the owner is built; fixed capacity,
// no allocation; lines past the capacity are left out.

#include <cstddef>
#include <cstdint>

namespace engine {

class Outport;
class Processable;

class PrefetchPlan {
public:
    static constexpr std::size_t kCapacity = 320;
    static constexpr std::size_t kLineBytes = 64;

    void clear() noexcept { count = 0; }
    // The line holding `address` (none for null), unless one of the lines added just before holds it.
    void add(const void* address) noexcept;
    // `lines` lines from `address` on.
    void addLines(const void* address, std::size_t lines) noexcept;
    // The outport, the buffer it owns and, for an event outport, the first line of its events.
    void addOutport(const Outport* outport) noexcept;
    // The processable's first line; for a processor also its port lists' storage, each port, the buffers its
    // outports own and the buffers its inports last read.
    void addProcessable(Processable* processable) noexcept;

    // Asks for every line. Audio thread.
    void issue() const noexcept {
        for (std::size_t i = 0; i < count; ++i) {
            __builtin_prefetch(lines[i]);
        }
    }
    // Asks for up to `lines` lines from index `first` on, with a hint to keep them in the core's caches, not
    // necessarily its first level (they are for the next part's block); answers how many it asked for.
    // Audio thread.
    std::size_t issueSlice(std::size_t first, std::size_t lines) const noexcept {
        const std::size_t end = first < count ? (count - first < lines ? count : first + lines) : first;
        for (std::size_t i = first; i < end; ++i) {
            __builtin_prefetch(this->lines[i], 0, 2);
        }
        return end - first;
    }
    std::size_t size() const noexcept { return count; }
    // Whether the line holding `address` is listed.
    bool holds(const void* address) const noexcept;

private:
    std::size_t count = 0;
    const void* lines[kCapacity];
};

} // namespace engine
