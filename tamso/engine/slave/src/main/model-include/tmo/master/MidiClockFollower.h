#pragma once

// MidiClockFollower: the reading side of MIDI beat clock. Per chunk it takes
// what a MIDI input's clock queue holds up to the chunk's end (Start,
// Continue, Stop, Song Position Pointer, and ticks up to each sample's end)
// and turns the ticks into a smoothed per-sample tempo: four cascaded
// one-pole stages over the tick intervals, then an integrator that lets the
// output position catch up with the ticks, never faster than 400 beats per
// minute. Malformed entries (unknown kinds, flagged ticks) are taken and
// ignored, so nothing from the input can block the reader.
//
// Audio thread, or any single thread that owns the follower; never allocates
// or blocks. The queue's producer is the MIDI input thread.

#include <array>
#include <cstdint>

#include "midiserver/MidiInputDispatch.h"

namespace engine {
struct Context;
}

namespace tmo::core {

class MidiClockFollower {
public:
    static constexpr int32_t MAX_FRAMES = 1024;
    enum ClockState : int32_t { stopped = 0, running = 2 };

    using TransportQueue = MidiSystem::MidiInputDispatch::ClockQueue<32>;
    using TickQueue = MidiSystem::MidiInputDispatch::ClockQueue<256>;

    // The smoothing factors use `sampleRate` (that of the follower's creation).
    explicit MidiClockFollower(double sampleRate);

    // One chunk: the context's output time, chunk offset, length (at most
    // 1024 frames) and sample rate.
    void follow(TransportQueue& transport, TickQueue& ticks, const engine::Context& context);

    // Tempo per sample of the last chunk, beats per minute.
    std::array<double, MAX_FRAMES> tempos{};
    int32_t clockState = stopped;
    // A Song Position Pointer arrived while stopped; its position in beats.
    bool songPositionPending = false;
    double songPosition = 0;

    int32_t offset = 0; // samples the output leads the ticks by
    double smoothness = 0.5;
    std::array<double, 4> stages{110.0, 110.0, 110.0, 110.0};
    double tempo = 110.0;
    double fastFactor;
    double fineFactor;
    int32_t tickCount = 0;
    int64_t lastTickTime = 0;
    double tickPosition = 0.0;
    double target = 0.0;
    double emitted = 0.0;

private:
    void takeTick(int64_t time);
    void reseed(int64_t time);
};

} // namespace tmo::core
