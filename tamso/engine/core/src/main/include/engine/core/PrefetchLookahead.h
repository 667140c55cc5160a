#pragma once
// engine::PrefetchLookahead — the plan of the part a thread runs next, asked for a slice at a time while the
// current part runs.
//
// Aims: a part issues its own plan at its start (PrefetchPlan.h). With many tracks most of those lines come
// from memory, and a core keeps only so many misses in flight, so the part waits at its start for lines that
// could have been asked for earlier. A runner that runs parts in order knows which part comes next: it names
// that part's plan for the current part's block (a Scope), and the current part asks for the next slice of
// it between its stages (step). The next part then finds most of its lines already on their way, and their
// fetching overlaps the current part's work instead of adding to it.
//
// It pays only where the parts' lines do not stay in the caches from one block to the next: while they do,
// the lines asked for ahead push the running part's own lines out of the first level instead, so a runner
// asks pays() first, with all the lines its parts' plans hold.
//
// A lookahead changes nothing a block computes: it only prefetches. The plan named must outlive the scope
// (the runner names the plan of a part it is about to run).
//
// Life cycle: the runner opens a Scope on the next part's plan -> runs the current part, which calls step
// between its stages -> the scope ends and the lookahead that was open before (or none) is open again, where
// it had got to.
//
// Threads: thread-local; any thread running parts in order, the audio thread included. No allocation, no
// lock, no wait.

#include <cstddef>

namespace engine {

class PrefetchPlan;

class PrefetchLookahead {
public:
    static constexpr std::size_t kLineBytes = 64;

    class Scope {
    public:
        // `next` may be null: no lookahead until the scope ends.
        explicit Scope(const PrefetchPlan* next) noexcept;
        ~Scope();
        Scope(const Scope&) = delete;
        Scope& operator=(const Scope&) = delete;

    private:
        const PrefetchPlan* previousPlan;
        std::size_t previousPosition;
    };

    // Bytes of plan lines past which a runner's parts are taken to leave the caches between blocks: a block
    // reads about twice its plan's lines, so some 8 MiB in all, about a core's share of a last-level cache.
    static constexpr std::size_t kCachedPlanBytes = std::size_t(4) << 20;

    // Whether parts whose plans hold `planLines` lines in all are worth asking ahead for. Any thread.
    static bool pays(std::size_t planLines) noexcept { return planLines * kLineBytes > kCachedPlanBytes; }

    // Asks for the next `lines` lines of the plan open on this thread; answers how many it asked for (0 with
    // none open or once the plan is through). Audio thread; never allocates.
    static std::size_t step(std::size_t lines) noexcept;
};

} // namespace engine
