#include "plugin/PluginAudioSignals.h"

#include <chrono>
#include <immintrin.h>

namespace plugin {

namespace {

std::int64_t nowNanos() noexcept
{
    return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

constexpr std::uint32_t pollsPerClockRead = 16;

} // namespace

bool SignalSpin::waitForChange(const std::atomic<std::uint32_t>& count, std::uint32_t seen) noexcept
{
    if (count.load(std::memory_order_acquire) != seen) {
        return true;
    }
    if (skipping != 0) {
        --skipping;
        return false;
    }
    const std::int64_t start = nowNanos();
    for (std::uint32_t polls = 1;; ++polls) {
        _mm_pause();
        if (count.load(std::memory_order_acquire) != seen) {
            spunNanos += nowNanos() - start;
            return true;
        }
        if (polls % pollsPerClockRead == 0) {
            const std::int64_t elapsed = nowNanos() - start;
            if (elapsed >= windowNanos) {
                spunNanos += elapsed;
                ++lateCount;
                skipping = SKIPPED_AFTER_LATE;
                return false;
            }
        }
    }
}

} // namespace plugin
