/*
 * Delays actions until no reader can still be using what they release. retire() stamps an action
 * with the current generation, and collect() runs it once its readers have left; the list has no
 * lock, so calls must not overlap.
 */
#include "engine/media/ReaderGenerations.h"

#include <thread>

namespace engine {

ReaderGenerations::~ReaderGenerations() {
    for (auto& r : retired)
        r.action();
}

void ReaderGenerations::retire(std::function<void()> action) {
    retired.push_back({generation.load(), std::move(action)});
    collect();
}

void ReaderGenerations::collect() {
    if (retired.empty())
        return;
    std::uint64_t g = generation.load();
    // Flip once the slot the next generation reuses holds no reader of an older generation.
    if (readers[(g + 1) & 1].load() == 0) {
        generation.store(g + 1);
        g += 1;
    }
    std::size_t kept = 0;
    for (std::size_t i = 0; i < retired.size(); ++i) {
        std::uint64_t t = retired[i].generation;
        // An action stamped 4 waits at generation 5 for slot 0 to empty; reaching 6 already
        // required slot 0 to be empty.
        bool safe = g >= t + 2 || (g == t + 1 && readers[t & 1].load() == 0);
        if (safe)
            retired[i].action();
        else if (kept++ != i)
            retired[kept - 1] = std::move(retired[i]);
    }
    retired.resize(kept);
}

void ReaderGenerations::drain() {
    while (!retired.empty()) {
        collect();
        if (!retired.empty())
            std::this_thread::yield();
    }
}

} // namespace engine
