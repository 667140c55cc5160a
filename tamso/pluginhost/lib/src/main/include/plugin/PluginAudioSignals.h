#pragma once

// PluginAudioSignals: two counts per engine audio-thread context, beside the
// worker pipes' commands, in the shared audio block: the commands the engine
// sent for the context and the answers the host wrote for it, each in a
// cache line of its own. The pipes still carry every command and answer; the
// counts only let the waiting side see one coming without sleeping in the
// pipe's read, so that a block that comes back in time never pays for waking
// a sleeping thread. The host writes an answer (on the pipe, or in its
// mirror) first and counts it then, so the engine thread that sees the count
// move finds the answer there. The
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
// A waiter that knows when its signal is due sleeps until shortly before and
// polls from then, so that it is awake when the signal comes without polling
// all the time in between: BlockClock learns, from the send times the engine
// stamps beside its commands, when the next block's first command is due (the
// host's side); AnswerTime learns how long a plug-in takes to answer (the
// engine's side); WakeLead learns how late this machine wakes a sleeper, so
// that the sleep ends early enough. Whatever they predict, the waiter sleeps
// in a wait that the pipe's bytes end, and ends in the pipe's read: a block
// that comes early, late or at a new period costs a wake-up, never an answer.
//
// A process command's few bytes are mirrored beside the count, with the
// worker pipe they go on and their place among that pipe's commands, and an
// answer's value beside the answer count: a host thread that sees a command
// counted for its own pipe, next in line there, may serve it from the mirror
// before its bytes arrive, and the engine thread may take the answer before
// its bytes arrive. Each side still reads the other's bytes afterwards, off
// the critical path, and checks them against the mirror: the pipes carry
// every command and answer in order as before, and a mirror that was torn,
// stale, or for another pipe is simply not used.
//
// Threads: each count has one writer (the engine audio thread of the context
// for commands, the host audio thread serving it for answers; the engine
// thread clears the answer mirror too, while no answer is due); a SignalSpin,
// a BlockClock, an AnswerTime and a WakeLead belong to one waiting thread.
// No locks, no allocation.

#include <atomic>
#include <cstdint>
#include <string_view>

namespace plugin {

struct PluginAudioSignals {
    alignas(64) std::atomic<std::uint32_t> commands;
    // When the last counted command left: steady-clock nanoseconds, the one
    // monotonic clock of the machine in both processes. Written before the
    // count moves, so a reader that saw the count finds it.
    std::atomic<std::int64_t> commandSent;
    // The last mirrored process command (see MirroredCommand): complete when
    // mirrorKey holds MIRROR_COMPLETE | its count, 0 while it is rewritten.
    std::atomic<std::uint64_t> mirrorKey;
    std::atomic<std::uint64_t> mirrorWorker;
    std::atomic<std::uint32_t> mirrorOnPipe;
    std::atomic<std::int32_t> mirrorInstance;
    std::atomic<std::int32_t> mirrorFrames;
    std::atomic<std::uint32_t> mirrorFlags;
    alignas(64) std::atomic<std::uint32_t> answers;
    // The last answer given from a mirror: its command's count in the high
    // half, the result in the low half. The engine clears it (to the count
    // before) as it mirrors a command.
    std::atomic<std::uint64_t> answerMirror;
};

// The steady clock the stamps and the plans use, in nanoseconds.
std::int64_t signalClockNanos() noexcept;

static_assert(sizeof(PluginAudioSignals) == 128);
static_assert(std::atomic<std::uint32_t>::is_always_lock_free, "the counts are shared between processes");
static_assert(std::atomic<std::uint64_t>::is_always_lock_free, "the mirrors are shared between processes");

// A process command as its bytes on the worker pipe say (the kind and the
// context index are those of the signals it is mirrored beside), and which
// command of which pipe it is.
struct MirroredCommand {
    std::uint64_t worker = 0; // workerSignalTag of the pipe; 0 is no pipe's
    std::uint32_t onPipe = 0; // 1 for the pipe's first command (start, stop and process alike)
    std::int32_t instanceId = 0;
    std::int32_t frames = 0;
    bool inputActive = false;
    bool realtime = false;

    bool operator==(const MirroredCommand&) const = default;
};

inline constexpr std::uint64_t MIRROR_COMPLETE = std::uint64_t{1} << 32;

// Engine audio thread of the context. Mirrors the command, stamps `sent` and
// counts it; returns its count, the number its answer is given under.
std::uint32_t mirrorAndCountCommand(PluginAudioSignals& signals, const MirroredCommand& command,
                                    std::int64_t sent) noexcept;
// Any thread. The command counted as `count`, when the mirror holds it whole
// (false for a command counted without a mirror, or one being rewritten).
bool readMirroredCommand(const PluginAudioSignals& signals, std::uint32_t count, MirroredCommand& command) noexcept;
// Host audio thread serving the command counted as `count` from its mirror:
// the answer, then its count.
void publishMirroredAnswer(PluginAudioSignals& signals, std::uint32_t count, std::int32_t result) noexcept;
// Engine audio thread. The answer given from the mirror to its command
// counted as `count`, if any.
bool takeMirroredAnswer(const PluginAudioSignals& signals, std::uint32_t count, std::int32_t& result) noexcept;

// The tag both sides give a worker pipe: from the number that ends the
// host's pipe id (which the engine makes unique among its hosts) and the
// worker's index. 0 when the id ends in no number: such a pipe is never
// mirrored.
std::uint64_t workerSignalTag(std::string_view pipeId, std::int32_t worker) noexcept;

class SignalSpin {
public:
    // Waits skipped after a wait that came late.
    static constexpr std::uint32_t SKIPPED_AFTER_LATE = 8;

    explicit SignalSpin(std::int64_t windowNanos) : windowNanos(windowNanos) {}

    // True once `count` differs from `seen`, within the window; false when
    // the window passed or while skipping (at once).
    bool waitForChange(const std::atomic<std::uint32_t>& count, std::uint32_t seen) noexcept;

    // True once `count` differs from `seen` before the steady-clock time
    // `deadline` (nanoseconds); false once it passed (counted late). Never
    // skips and leaves the skipping of waitForChange as it is.
    bool waitForChangeUntil(const std::atomic<std::uint32_t>& count, std::uint32_t seen,
                            std::int64_t deadline) noexcept;

    // Processor time spent polling so far, and the waits that came late.
    std::int64_t getSpunNanos() const noexcept { return spunNanos; }
    std::uint64_t getLateCount() const noexcept { return lateCount; }

private:
    // Polls from `start` until `count` differs from `seen` (true) or the
    // steady clock reaches `deadline` (false, counted late).
    bool spinUntil(const std::atomic<std::uint32_t>& count, std::uint32_t seen, std::int64_t start,
                   std::int64_t deadline) noexcept;

    std::int64_t windowNanos;
    std::uint32_t skipping = 0;
    std::int64_t spunNanos = 0;
    std::uint64_t lateCount = 0;
};

// When the next block's first command is due, learned from the send times of
// the commands. Commands less than BURST_GAP_NANOS apart belong to one block
// (the plug-ins of one engine thread, one after another); the first of a
// block starts it. A period is learned once two intervals between starts in
// a row agree within an eighth, and follows slow drift. Once known, starts
// are placed on its grid: one within an eighth of the due time keeps it, one
// a whole number of periods later (blocks skipped) moves the grid there, one
// off the grid (an early block) leaves it; three equal intervals off the
// period are a new period, four starts off the grid in a row drop it. The
// due time is the period after the earliest recent start phase, since a
// start comes late, never early, when the engine's own wake-up is late.
class BlockClock {
public:
    static constexpr std::int64_t BURST_GAP_NANOS = 100000;
    static constexpr std::int64_t MIN_PERIOD_NANOS = 200000;
    static constexpr std::int64_t MAX_PERIOD_NANOS = 100000000;

    // A command sent at `sentNanos` (the stamp beside the count). A stamp
    // seen again (several commands served between two stamps) changes nothing.
    void noteCommand(std::int64_t sentNanos) noexcept;

    // The learned period, 0 while none is known.
    std::int64_t getPeriod() const noexcept { return period; }
    // When the next block's first command is due at the earliest, 0 while no
    // period is known.
    std::int64_t nextDue() const noexcept { return period != 0 ? phase + period : 0; }

private:
    bool agrees(std::int64_t interval, std::int64_t with) const noexcept;

    std::int64_t lastSent = 0;
    std::int64_t blockStart = 0;
    std::int64_t phase = 0;
    std::int64_t period = 0;
    std::int64_t candidate = 0;
    std::uint32_t agreeing = 0;
    std::uint32_t misses = 0;
};

// How long answers take: the shortest recent answer, raised slowly towards
// longer ones, so that a sleep planned from it ends before the answer.
class AnswerTime {
public:
    void note(std::int64_t nanos) noexcept;
    // 0 before the first answer.
    std::int64_t get() const noexcept { return typical; }

private:
    std::int64_t typical = 0;
};

// How far before a due time a sleeper asks to be woken: the recent worst
// lateness of its wake-ups (decaying) plus a margin, within bounds.
class WakeLead {
public:
    static constexpr std::int64_t MARGIN_NANOS = 15000;
    static constexpr std::int64_t MAX_NANOS = 150000;

    // A sleep asked to end at one time ended `lateNanos` after it.
    void noteLateness(std::int64_t lateNanos) noexcept;
    std::int64_t get() const noexcept;

private:
    std::int64_t worst = 0;
};

} // namespace plugin
