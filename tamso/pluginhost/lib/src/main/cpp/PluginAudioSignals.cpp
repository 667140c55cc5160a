/*
 * Carries audio commands and their answers between two sides through atomics in shared memory, and
 * decides how long a waiting side spins. A sender mirrors the command, then raises the command
 * count; the other side copies the mirror, checks it against that count, and publishes an answer
 * tagged with the same count. SignalSpin polls such a count for a limited time. BlockClock,
 * AnswerTime and WakeLead turn measured times into estimates of the next block, the usual answer
 * time and how early to wake.
 */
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

// Meant for one sender at a time: the count is read and stored in separate steps. The count goes
// up last with release order, so a reader that acquires the new value also sees the whole mirror
// and the send time.
std::uint32_t mirrorAndCountCommand(PluginAudioSignals& signals, const MirroredCommand& command,
                                    std::int64_t sent) noexcept
{
    const std::uint32_t count = signals.commands.load(std::memory_order_relaxed) + 1;
    // An answer left from a command 2^32 counts ago must not pass for this one's.
    signals.answerMirror.store(std::uint64_t{count - 1} << 32, std::memory_order_relaxed);
    // A reader that saw any of the new fields sees the key cleared (the
    // fences pair), so it never takes a mix of two commands for one.
    signals.mirrorKey.store(0, std::memory_order_relaxed);
    std::atomic_thread_fence(std::memory_order_release);
    signals.mirrorWorker.store(command.worker, std::memory_order_relaxed);
    signals.mirrorOnPipe.store(command.onPipe, std::memory_order_relaxed);
    signals.mirrorInstance.store(command.instanceId, std::memory_order_relaxed);
    signals.mirrorFrames.store(command.frames, std::memory_order_relaxed);
    signals.mirrorFlags.store((command.inputActive ? 1u : 0u) | (command.realtime ? 2u : 0u),
                              std::memory_order_relaxed);
    signals.mirrorKey.store(MIRROR_COMPLETE | count, std::memory_order_release);
    signals.commandSent.store(sent, std::memory_order_relaxed);
    signals.commands.store(count, std::memory_order_release);
    return count;
}

// False means that the mirror does not hold this command or changed during the copy; the contents
// of command are then not to be used. The fence keeps the field loads ahead of the second look at
// the key.
bool readMirroredCommand(const PluginAudioSignals& signals, std::uint32_t count, MirroredCommand& command) noexcept
{
    const std::uint64_t key = signals.mirrorKey.load(std::memory_order_acquire);
    if (key != (MIRROR_COMPLETE | count)) {
        return false;
    }
    command.worker = signals.mirrorWorker.load(std::memory_order_relaxed);
    command.onPipe = signals.mirrorOnPipe.load(std::memory_order_relaxed);
    command.instanceId = signals.mirrorInstance.load(std::memory_order_relaxed);
    command.frames = signals.mirrorFrames.load(std::memory_order_relaxed);
    const std::uint32_t flags = signals.mirrorFlags.load(std::memory_order_relaxed);
    command.inputActive = (flags & 1u) != 0;
    command.realtime = (flags & 2u) != 0;
    std::atomic_thread_fence(std::memory_order_acquire);
    return signals.mirrorKey.load(std::memory_order_relaxed) == key;
}

// The count fills the upper half and the result the lower. The cast to unsigned stops a negative
// result from spreading its sign into the count: count 5 with result -1 gives 0x00000005FFFFFFFF.
// The answer is stored before answers goes up, so whoever sees the new number finds it.
void publishMirroredAnswer(PluginAudioSignals& signals, std::uint32_t count, std::int32_t result) noexcept
{
    signals.answerMirror.store(std::uint64_t{count} << 32 | static_cast<std::uint32_t>(result),
                               std::memory_order_release);
    signals.answers.store(signals.answers.load(std::memory_order_relaxed) + 1, std::memory_order_release);
}

// On false, result is left untouched.
bool takeMirroredAnswer(const PluginAudioSignals& signals, std::uint32_t count, std::int32_t& result) noexcept
{
    const std::uint64_t answer = signals.answerMirror.load(std::memory_order_acquire);
    if (static_cast<std::uint32_t>(answer >> 32) != count) {
        return false;
    }
    result = static_cast<std::int32_t>(static_cast<std::uint32_t>(answer));
    return true;
}

// Builds the tag from the digits that end the pipe id: "pipe12" with worker 3 gives 13 in the
// upper half and 3 in the lower. Adding 1 keeps a real tag from being 0, which stands for no tag.
// Nine digits at most make 1000000000 after the addition, which still fits in 32 bits.
std::uint64_t workerSignalTag(std::string_view pipeId, std::int32_t worker) noexcept
{
    std::size_t digits = 0;
    while (digits < pipeId.size() && pipeId[pipeId.size() - 1 - digits] >= '0' &&
           pipeId[pipeId.size() - 1 - digits] <= '9') {
        ++digits;
    }
    if (digits == 0 || digits > 9 || worker < 0) {
        return 0;
    }
    std::uint64_t number = 0;
    for (std::size_t i = pipeId.size() - digits; i < pipeId.size(); ++i) {
        number = number * 10 + static_cast<std::uint64_t>(pipeId[i] - '0');
    }
    return (number + 1) << 32 | static_cast<std::uint32_t>(worker);
}

// The clock is read on every 16th poll only, so the wait can pass the deadline by a few polls.
// Time spent is added to spunNanos on both ways out, but lateCount only rises on a timeout.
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

// After a spin that ran out, the next SKIPPED_AFTER_LATE calls that find no change return false at
// once, so a slow partner does not cost a full window each time. A change that is already there is
// reported without using up a skip.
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

// A deadline already past counts as late without any spinning. The skip count of waitForChange()
// plays no part here.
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

// Within an eighth of the reference: 7000 to 9000 agree with 8000. A reference of 0 means none yet
// and agrees with nothing.
bool BlockClock::agrees(std::int64_t interval, std::int64_t with) const noexcept
{
    const std::int64_t difference = interval > with ? interval - with : with - interval;
    return with != 0 && difference <= with / 8;
}

void BlockClock::noteCommand(std::int64_t sentNanos) noexcept
{
    // Commands close together belong to one block. The gap is measured from the previous command,
    // not from the start of the block, so a long chain of close commands still counts as one. A
    // stamp that runs backwards is kept out and reaches the restart below.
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
    // The candidate stays the first interval of a run, so slow drift is measured against that one
    // and not against its neighbour.
    if (agrees(interval, candidate)) {
        ++agreeing;
    } else {
        candidate = interval;
        agreeing = 1;
    }
    const bool candidateInRange = candidate >= MIN_PERIOD_NANOS && candidate <= MAX_PERIOD_NANOS;
    if (period == 0) {
        // Two agreeing intervals need three block starts, so the third start is the earliest that
        // can set a period.
        if (agreeing >= 2 && candidateInRange) {
            period = candidate;
            phase = sentNanos;
            misses = 0;
        }
        return;
    }
    const std::int64_t predicted = phase + period;
    const std::int64_t offGrid = sentNanos > predicted ? sentNanos - predicted : predicted - sentNanos;
    // Rounds to the nearest whole number of periods: with phase 0 and period 1000, a start at 3040
    // gives 3 periods and is off by 40, so it counts as on the grid after skipped blocks.
    const std::int64_t periods = (sentNanos - phase + period / 2) / period;
    const std::int64_t offLater = sentNanos - (phase + periods * period);
    if (offGrid <= period / 8) {
        // With phase 0 and period 1000, a start at 1080 makes the period 1005 and the phase 1005:
        // both follow a sixteenth of the 80.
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
    // Three agreeing intervals that do not fit the period are a new tempo, taken over at once.
    // Four misses without such a run drop the period, and it has to be learned again.
    if (agreeing >= 3 && candidateInRange && !agrees(candidate, period)) {
        period = candidate;
        phase = sentNanos;
        misses = 0;
    } else if (misses >= 4) {
        period = 0;
        misses = 0;
    }
}

// Falls to a shorter time at once and rises by an eighth of the difference: from 800, a time of
// 1600 gives 900. One slow answer therefore moves the estimate little.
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

// The worst lateness fades by a thirty-second per call, so 64000 becomes 62000 unless the new
// value is higher. One bad wake-up thus raises the lead at once and wears off slowly.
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
