#pragma once

// PluginAudioSignals: two counts per engine audio-thread context, beside the
// worker pipes' commands, in the shared audio block: the commands the engine
// sent for the context and the answers the host wrote for it, each in a
// cache line of its own. The pipes still carry every command and answer; the
// counts only let the waiting side see one coming without sleeping in the
// pipe's read, so that a block that comes back in time never pays for waking
// a sleeping thread. The host writes an answer first and counts it then, so
// the engine thread that sees the count move finds the answer there. The
// engine counts a command just before its bytes leave: the host thread that
// read it then finds it counted, so the count it waits past next is never
// one short (the bytes follow the count by one system call).
//
// SignalSpin: one waiter's bounded spin on such a count. It polls for at most
// its window; a wait that came late (the window passed) makes it skip the
// next few waits altogether, so a plug-in slower than the window, or a
// partner that sends once per audio block, costs a window only now and then.
// Whatever a spin sees, the waiter reads the pipe afterwards: a count moved
// by another worker's command, or one that did not move in time, costs a
// wake-up, never a wrong answer.
//
// Threads: each count has one writer (the engine audio thread of the context
// for commands, the host audio thread serving it for answers); a SignalSpin
// belongs to one waiting thread. No locks, no allocation.

#include <atomic>
#include <cstdint>

namespace plugin {

struct PluginAudioSignals {
    alignas(64) std::atomic<std::uint32_t> commands;
    alignas(64) std::atomic<std::uint32_t> answers;
};

static_assert(sizeof(PluginAudioSignals) == 128);
static_assert(std::atomic<std::uint32_t>::is_always_lock_free, "the counts are shared between processes");

class SignalSpin {
public:
    // Waits skipped after a wait that came late.
    static constexpr std::uint32_t SKIPPED_AFTER_LATE = 8;

    explicit SignalSpin(std::int64_t windowNanos) : windowNanos(windowNanos) {}

    // True once `count` differs from `seen`, within the window; false when
    // the window passed or while skipping (at once).
    bool waitForChange(const std::atomic<std::uint32_t>& count, std::uint32_t seen) noexcept;

    // Processor time spent polling so far, and the waits that came late.
    std::int64_t getSpunNanos() const noexcept { return spunNanos; }
    std::uint64_t getLateCount() const noexcept { return lateCount; }

private:
    std::int64_t windowNanos;
    std::uint32_t skipping = 0;
    std::int64_t spunNanos = 0;
    std::uint64_t lateCount = 0;
};

} // namespace plugin
