#pragma once

// JackCycleClock: when each JACK cycle began, for stamping the MIDI a cycle
// reads and placing the MIDI it writes.
//
// libjack gives two times for a cycle's first frame. Its estimate
// (jack_frames_to_time of jack_last_frame_time) comes from a slow
// delay-locked loop over the server's wake-ups: smooth, the same for every
// client, but wrong for seconds after the server stalled or ran a cycle late
// (seen after a 700 ms stall: 700 ms behind, then 140 ms ahead, settled only
// 15 s later). The server also measures when it began the cycle (what
// jack_frames_since_cycle_start counts from), to a frame. A cycle begins:
//  1. at the estimate, when it moved on from the previous cycle's by the
//     frames between them (to a frame a cycle) and lies within `tolerance`
//     of the measured start;
//  2. else where the previous cycle began plus the frames between them, when
//     that lies within `tolerance` of the measured start: while the estimate
//     is off, consecutive cycles neither overlap nor leave a gap;
//  3. else at the estimate, when it equals the measured start (libjack
//     restarts its estimate there after a late cycle);
//  4. else at the measured start: the server really skipped (a stall, or a
//     late cycle after which it restarted its schedule).
// Every start lies within `tolerance` of the measured one. Times are
// nanoseconds on one clock of the caller's choice.
//
// Threads: one at a time (the JACK process thread); allocates nothing, takes
// no lock, never waits.

#include <cstdint>

namespace MidiSystem {

class JackCycleClock {
public:
    // The four cases above, in order.
    enum class Source : uint8_t { estimate, continued, restarted, measured };
    struct Start {
        int64_t time;
        Source source;
        // The same case would have been chosen by another client: one whose
        // measure of the cycle's start is a frame off (each client measures
        // it to a frame), and whose previous start was a frame off too.
        bool firm;
        // Cases 3 and 4 after a jump: the estimate jumped, or lies far from
        // the measure, and the continued start lies so far from it that
        // another client would not have taken either, whatever its previous
        // cycle (a start within the tolerance of its own measure).
        bool fresh;
    };

    static constexpr int64_t tolerance = 4'000'000;

    explicit JackCycleClock(double sampleRate = 48000) noexcept { setSampleRate(sampleRate); }

    // Also forgets the previous cycle. Not while `next` runs.
    void setSampleRate(double sampleRate) noexcept;
    // The next cycle follows no earlier one (a new client, a new server).
    void forget() noexcept { have = false; }

    // The start of the cycle whose first frame is `frame` (the server's
    // counter, which wraps) and that is `frames` long, from libjack's
    // estimate and the server's measured start. A cycle read again (the
    // same first frame) begins where it began.
    Start next(uint32_t frame, uint32_t frames, int64_t estimate, int64_t measured) noexcept;

    // The server's measured start of the running cycle, from
    // jack_frames_since_cycle_start read at `now` (it counts whole frames:
    // the start lies within the frame it names, taken at its middle).
    int64_t measuredStart(int64_t now, uint32_t framesSinceStart) const noexcept
    {
        return now - int64_t((double(framesSinceStart) + 0.5) * nanosPerFrame);
    }

    double frameNanos() const noexcept { return nanosPerFrame; }

private:
    double nanosPerFrame = 1e9 / 48000;
    bool have = false;
    uint32_t previousFrame = 0;
    int64_t previousEstimate = 0;
    Start previous{0, Source::measured, false, false};
};

} // namespace MidiSystem
