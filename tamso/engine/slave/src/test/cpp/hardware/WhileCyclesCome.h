#pragma once
// A wait of the JACK tests on the event it stands for: the cycles a client
// of the test's server ran (or the blocks the engine ran), not wall-clock
// time, since a loaded dummy server runs its cycles late and restarts its
// schedule after each, so it may take far longer than its frames' time to run
// a few seconds of them.

#include <chrono>
#include <cstdint>
#include <functional>
#include <thread>

namespace tmo::test {

// Polls `condition` until it holds while `cycles` (a count of a client's
// process cycles) keeps rising: false once 20 s pass without a cycle (a
// server that stopped calling the client), once `most` cycles came without
// it, or after five minutes.
inline bool whileCyclesCome(const std::function<bool()>& condition, const std::function<uint64_t()>& cycles,
                            uint64_t most = UINT64_MAX)
{
    using Clock = std::chrono::steady_clock;
    const auto limit = Clock::now() + std::chrono::minutes(5);
    const uint64_t first = cycles();
    uint64_t seen = first;
    auto seenAt = Clock::now();
    while (!condition()) {
        const auto now = Clock::now();
        if (const uint64_t count = cycles(); count != seen) {
            seen = count;
            seenAt = now;
        } else if (now - seenAt > std::chrono::seconds(20)) {
            return condition();
        }
        if (now > limit || seen - first >= most) {
            return condition();
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

} // namespace tmo::test
