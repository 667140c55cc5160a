#include "plugin/PluginAudioSignals.h"

#include <chrono>
#include <immintrin.h>

namespace plugin {

namespace {

std::int64_t nowNanos() noexcept
{
    return signalClockNanos();
}

constexpr std::uint32_t pollsPerClockRead = 16;

} // namespace

std::int64_t signalClockNanos() noexcept
{
    return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

bool SignalSpin::spinUntil(const std::atomic<std::uint32_t>& count, std::uint32_t seen, std::int64_t start,
                           std::int64_t deadline) noexcept
{
    for (std::uint32_t polls = 1;; ++polls) {
        _mm_pause();
        if (count.load(std::memory_order_acquire) != seen) {
            spunNanos += nowNanos() - start;
            return true;
        }
        if (polls % pollsPerClockRead == 0) {
            const std::int64_t now = nowNanos();
            if (now >= deadline) {
                spunNanos += now - start;
                ++lateCount;
                return false;
            }
        }
    }
}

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
    if (!spinUntil(count, seen, start, start + windowNanos)) {
        skipping = SKIPPED_AFTER_LATE;
        return false;
    }
    return true;
}

bool SignalSpin::waitForChangeUntil(const std::atomic<std::uint32_t>& count, std::uint32_t seen,
                                    std::int64_t deadline) noexcept
{
    if (count.load(std::memory_order_acquire) != seen) {
        return true;
    }
    const std::int64_t start = nowNanos();
    if (start >= deadline) {
        ++lateCount;
        return false;
    }
    return spinUntil(count, seen, start, deadline);
}

bool BlockClock::agrees(std::int64_t interval, std::int64_t with) const noexcept
{
    const std::int64_t difference = interval > with ? interval - with : with - interval;
    return with != 0 && difference <= with / 8;
}

void BlockClock::noteCommand(std::int64_t sentNanos) noexcept
{
    if (lastSent != 0 && sentNanos >= lastSent && sentNanos - lastSent < BURST_GAP_NANOS) {
        lastSent = sentNanos;
        return;
    }
    lastSent = sentNanos;
    if (blockStart == 0 || sentNanos < blockStart) {
        // The first block, or a stamp from before the last start (a stale
        // count): start again from here.
        blockStart = phase = sentNanos;
        period = candidate = 0;
        agreeing = misses = 0;
        return;
    }
    const std::int64_t interval = sentNanos - blockStart;
    blockStart = sentNanos;
    if (agrees(interval, candidate)) {
        ++agreeing;
    } else {
        candidate = interval;
        agreeing = 1;
    }
    const bool candidateInRange = candidate >= MIN_PERIOD_NANOS && candidate <= MAX_PERIOD_NANOS;
    if (period == 0) {
        if (agreeing >= 2 && candidateInRange) {
            period = candidate;
            phase = sentNanos;
            misses = 0;
        }
        return;
    }
    const std::int64_t predicted = phase + period;
    const std::int64_t offGrid = sentNanos > predicted ? sentNanos - predicted : predicted - sentNanos;
    const std::int64_t periods = (sentNanos - phase + period / 2) / period;
    const std::int64_t offLater = sentNanos - (phase + periods * period);
    if (offGrid <= period / 8) {
        period += (sentNanos - phase - period) / 16;
        // Early starts show the phase; late ones pull it up only slowly.
        phase = sentNanos < predicted ? sentNanos : predicted + (sentNanos - predicted) / 16;
        misses = 0;
    } else if (periods >= 2 && (offLater < 0 ? -offLater : offLater) <= period / 8) {
        // Blocks skipped: the grid goes on from here.
        phase = sentNanos;
        misses = 0;
    } else {
        // A start off the grid (an early block, one plug-in's command after
        // another's long one) leaves the grid as it is.
        ++misses;
    }
    if (agreeing >= 3 && candidateInRange && !agrees(candidate, period)) {
        period = candidate;
        phase = sentNanos;
        misses = 0;
    } else if (misses >= 4) {
        period = 0;
        misses = 0;
    }
}

void AnswerTime::note(std::int64_t nanos) noexcept
{
    if (nanos < 0) {
        return;
    }
    if (typical == 0 || nanos < typical) {
        typical = nanos;
    } else {
        typical += (nanos - typical) / 8;
    }
}

void WakeLead::noteLateness(std::int64_t lateNanos) noexcept
{
    worst -= worst / 32;
    if (lateNanos > worst) {
        worst = lateNanos;
    }
}

std::int64_t WakeLead::get() const noexcept
{
    const std::int64_t lead = worst + MARGIN_NANOS;
    return lead < MAX_NANOS ? lead : MAX_NANOS;
}

} // namespace plugin
