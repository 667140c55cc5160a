/*
 * Turns time-stamped MIDI clock messages into a smooth tempo for each sample. follow first applies
 * the transport messages due before the chunk's end, then walks the samples, taking ticks as their
 * time comes. takeTick filters the tick intervals into a tempo and sets the beat position, while
 * the loop steers the emitted position towards it within tempo limits. Both queues are read here
 * and filled elsewhere, with the read index published after an entry has been copied. Filter, tick
 * count and positions persist between calls.
 */
#include "tmo/master/MidiClockFollower.h"

#include <algorithm>
#include <cmath>

#include "engine/core/Context.h"
#include "tmo/engine/BeatTimeConversion.h"

namespace tmo::core {

namespace {

enum : uint32_t { TICK = 0, START = 1, CONTINUE = 2, STOP = 3, SONG_POSITION = 4 };

constexpr int64_t NANOS = 1'000'000'000;
// 1 / (16 x pi): the time constant of the smoothing at smoothness 0.
constexpr double SMOOTHING_SECONDS = 0.019894367886486918;
// Nanoseconds of one tick (1/24 beat) at 1 beat per minute.
constexpr double TICK_NANOS_AT_ONE_BPM = 2.5e9;
// The same, as the factor that turns a tick interval into beats per minute.
constexpr double TEMPO_OF_INTERVAL = 2499999999.9999995;

} // namespace

// Factors by which the steering may exceed or undercut the tempo: at 48000 Hz the fast one is
// about 1.45, the fine one barely above 1.
MidiClockFollower::MidiClockFollower(double sampleRate)
    : fastFactor(std::exp2(25796.846281802988 / sampleRate)), fineFactor(std::exp2(0.003181142480425412 / sampleRate))
{
}

void MidiClockFollower::reseed(int64_t time)
{
    // After a pause the first interval would be huge: the filter restarts at
    // the current tempo, one tick period before the message.
    if (saturatingSubtract(time, lastTickTime) > 250'000'000) {
        // At tempo 120 this lies 20,833,333 ns back, so a tick at the message's own time yields
        // 120 again.
        lastTickTime = saturatingSubtract(time, saturatingInt64(TICK_NANOS_AT_ONE_BPM / tempo));
        stages.fill(tempo);
    }
}

void MidiClockFollower::takeTick(int64_t time)
{
    const int64_t dt = saturatingSubtract(time, lastTickTime);
    // Two ticks with one time stamp (two clocks in one device frame) or out of
    // order: the tick counts, but an interval of zero is no tempo.
    if (dt > 0) {
        const double seconds = double(dt) * 1.0e-9;
        // Weight of the new interval, larger after longer gaps. At 120 beats per minute it is
        // about 0.51 for smoothness 0 and 0.06 for smoothness 1.
        const double a = seconds / (seconds + std::exp2(4.0 * smoothness) * SMOOTHING_SECONDS);
        double input = TEMPO_OF_INTERVAL / double(dt);
        // Each stage smooths the output of the one before, so a single late tick reaches the tempo
        // strongly damped.
        for (double& stage : stages) {
            stage = (1.0 - a) * stage + a * input;
            input = stage;
        }
        tempo = stages[3];
        lastTickTime = time;
    }
    // Taken before the count goes up: the first tick after a start is beat 0, the 25th is beat 1.
    tickPosition = double(tickCount) / 24.0;
    if (tickCount < INT32_MAX) {
        ++tickCount;
    }
}

void MidiClockFollower::follow(TransportQueue& transport, TickQueue& ticks, const engine::Context& contextRef)
{
    const engine::Context* context = &contextRef;
    const uint32_t frames = std::min<uint32_t>(context->chunkLength, MAX_FRAMES);
    // Also turns away NaN, and keeps the integer rate used as a divisor at 1 or more.
    if (!(context->sampleRate >= 1.0 && context->sampleRate < 1.0e7)) {
        return;
    }
    const int64_t rate = int64_t(context->sampleRate);
    const double secondsPerSample = context->inverseSampleRate;
    // The time at which the block's first sample leaves the device; message times are compared
    // with this, not with the time of computing.
    const int64_t output = context->blockTime + int64_t(context->outputLatency) * NANOS / rate;
    const int64_t offsetInBlock = int64_t(context->chunkOffset);
    const int64_t chunkStart = output + offsetInBlock * NANOS / rate;
    const int64_t chunkEnd = output + (offsetInBlock + frames) * NANOS / rate;
    // Beyond the last index, so the loop finds no start unless a message sets one.
    int64_t startSample = int64_t(frames) + 1;

    for (uint64_t r = transport.read.load(std::memory_order_relaxed);
         r != transport.write.load(std::memory_order_acquire); ++r) {
        const MidiSystem::ClockEntry entry = transport.entries[r & 31];
        // Not due yet: the entry stays in the queue for a later chunk.
        if (entry.time >= chunkEnd) {
            break;
        }
        switch (entry.kind) {
        case START:
            clockState = running;
            tickCount = 0;
            reseed(entry.time);
            tickPosition = target = emitted = 0.0;
            if (entry.time >= chunkStart) {
                startSample = saturatingInt64((double(entry.time) - double(output)) * 1.0e-9 * context->sampleRate -
                                              double(offsetInBlock));
            }
            break;
        case CONTINUE:
            reseed(entry.time);
            clockState = running;
            break;
        case STOP:
            clockState = stopped;
            break;
        case SONG_POSITION:
            if (clockState == stopped) {
                songPositionPending = true;
                // Four units make one beat, so a value of 16 means beat 4.
                songPosition = double(entry.value) * 0.25;
            }
            break;
        default:
            break;
        }
        // Frees the slot for the writer, so it must follow the last use of the entry.
        transport.read.store(r + 1, std::memory_order_release);
    }

    uint64_t r = ticks.read.load(std::memory_order_relaxed);
    for (uint32_t i = 0; i < frames; ++i) {
        const int64_t sampleEnd = output + (offsetInBlock + i + 1) * NANOS / rate;
        // Ticks stamped before the start but in this chunk have counted since the reset above, so
        // the count begins anew here.
        if (int64_t(i) == startSample) {
            tickCount = 0;
            tickPosition = target = 0.0;
        }
        for (; r != ticks.write.load(std::memory_order_acquire); ++r) {
            const MidiSystem::ClockEntry entry = ticks.entries[r & 255];
            if (entry.time >= sampleEnd) {
                break;
            }
            if (entry.kind == TICK) {
                takeTick(entry.time);
            }
            ticks.read.store(r + 1, std::memory_order_release);
        }
        const double perSample = tempo / 60.0 * secondsPerSample;
        // The offset is in samples and moves the target ahead or back by that many samples' worth
        // of beats.
        target = tickPosition + perSample * double(offset);
        const double error = target - emitted;
        const double ceiling = 400.0 / 60.0 * secondsPerSample;
        double increment;
        // More than 700 samples behind: catch up fast, at 120 beats per minute with up to about
        // 174, but never beyond 400.
        if (error > 700.0 * perSample) {
            increment = std::min({error, ceiling, perSample * fastFactor});
        } else {
            const double hi = std::min(ceiling, perSample * fineFactor);
            if (error > hi) {
                increment = hi;
            } else {
                // Too far ahead, the output slows to this floor and waits for the target. The
                // floor is at least 20 beats per minute, so the emitted position never stops or
                // runs backwards.
                const double lo =
                    std::max(secondsPerSample / 3.0, error >= perSample / 700.0 ? perSample / fineFactor
                                                                                : perSample / fastFactor);
                increment = std::max(error, lo);
            }
        }
        // The floors above follow the filtered tempo; ticks far too close
        // together would carry them past the ceiling.
        increment = std::min(increment, ceiling);
        // Carries the position on between ticks at the filtered tempo; the next tick sets it to
        // its exact 24th.
        tickPosition += perSample;
        emitted += increment;
        tempos[i] = increment * 60.0 * context->sampleRate;
    }
}

} // namespace tmo::core
