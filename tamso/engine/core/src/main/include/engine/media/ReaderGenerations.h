#pragma once
// engine::ReaderGenerations — deferred reclamation for lock-free readers of the sample block stores.
//
// Aims: the media side may take a block's data (or a whole store) away while an audio-thread reader has just
// loaded the pointer; the memory must outlive every reader that could have seen it, and readers must neither
// lock nor wait.
// Scheme: two reader generations. A reader enters the current generation (one atomic increment, retried
// only if the generation moved meanwhile) and leaves it again. The media side retires what it unlinked,
// tagged with the current generation; it flips to the next generation once the other slot has drained, and
// frees an item retired in generation T once generation T has drained after a flip (or two flips passed).
// Threads: enter/leave on any thread, without allocation; retire/collect on the media side only.

#include <atomic>
#include <cstdint>
#include <functional>
#include <vector>

namespace engine {

class ReaderGenerations {
public:
    ReaderGenerations() = default;
    ReaderGenerations(const ReaderGenerations&) = delete;
    ReaderGenerations& operator=(const ReaderGenerations&) = delete;
    // Runs every retired action; no reader may be inside then.
    ~ReaderGenerations();

    // Any thread; real-time safe. Returns the token to pass to leave.
    std::uint64_t enter() noexcept {
        for (;;) {
            std::uint64_t g = generation.load();
            readers[g & 1].fetch_add(1);
            if (generation.load() == g)
                return g;
            readers[g & 1].fetch_sub(1);
        }
    }
    void leave(std::uint64_t token) noexcept { readers[token & 1].fetch_sub(1); }

    // Media side. `action` runs once no reader that could have seen the retired memory is inside.
    void retire(std::function<void()> action);
    // Media side. Frees what is safe to free now; never waits.
    void collect();
    // Media side. Waits (yielding) until everything retired so far has been freed. Not for the audio thread.
    void drain();

    std::size_t pendingCount() const { return retired.size(); }

private:
    struct Retired {
        std::uint64_t generation;
        std::function<void()> action;
    };
    std::atomic<std::uint64_t> generation{0};
    std::atomic<std::int64_t> readers[2] = {};
    std::vector<Retired> retired;
};

// RAII reader section.
class ReaderSection {
public:
    explicit ReaderSection(ReaderGenerations& g) noexcept : gens(g), token(g.enter()) {}
    ~ReaderSection() { gens.leave(token); }
    ReaderSection(const ReaderSection&) = delete;
    ReaderSection& operator=(const ReaderSection&) = delete;

private:
    ReaderGenerations& gens;
    std::uint64_t token;
};

} // namespace engine
