#pragma once

// ScriptedContext: a stand-in for the transport in tests of the parts that
// read musical time from the block context (sequencers, launch actions,
// automation). It plays a constant tempo at a fixed rate and signature and
// fills, per block, what the transport publishes: positions per frame
// (arrangement and continuous), advances, the chunk advance, the signature
// per frame, the grid ticks crossed, the arranger loop (wrapping the
// position), and the one-block flags the test asks for.
//
// Positions are exact: frame k of a run that started at p lies at
// p + floor(k x 2^32 x tempo / (60 x rate)), so 120 BPM at 48 kHz reaches
// exactly 2^33 after 48,000 frames whatever the block sizes. The grid lists
// every tick of the signature crossed by a frame (a tick between two frames
// is listed at the later one, its sample time just below it).
//
// Usage: set the fields, call `next(frames)` (or `next(frames, flags)`) for
// each block and hand the returned context to the processors. Single
// thread; blocks of at most MAX_FRAMES.

#include <cstdint>
#include <vector>

#include "engine/core/Context.h"
#include "engine/event/Events.h"

namespace tmo::test {

// What happens in one block (besides the steady motion).
struct ScriptedBlockFlags {
    bool start = false;            // playback starts at the block's first frame
    bool stop = false;             // playback stops at the block's first frame
    int32_t locateAt = -1;         // the position is set at this frame ...
    engine::BeatTime locateTo = 0; // ... to this position
    int32_t recordStartAt = -1;
    int32_t recordStopAt = -1;
    bool reportTick = false;
    bool queuedLaunchPending = false;
    int32_t queuedLaunchReachedAt = -1;
};

class ScriptedContext {
public:
    static constexpr uint32_t MAX_FRAMES = 4096;
    static constexpr engine::BeatTime BEAT = engine::BeatTime(1) << 32;

    using Flags = ScriptedBlockFlags;

    explicit ScriptedContext(double sampleRate = 48000.0, double bpm = 120.0,
                             uint32_t signature = engine::TimeSignature::kDefaultSignature)
        : rate(sampleRate), tempo(bpm), signature(signature)
    {
        positions.resize(MAX_FRAMES + 1);
        continuous.resize(MAX_FRAMES + 1);
        advances.resize(MAX_FRAMES + 1);
        signatures.resize(MAX_FRAMES + 1);
        grid.reserve(MAX_FRAMES);
    }

    // The transport's state between blocks; change it between blocks.
    double rate;
    double tempo;
    uint32_t signature;
    bool playing = false;
    bool recording = false;
    bool loopOn = false;
    engine::BeatTime loopStartBeat = 0;
    engine::BeatTime loopEndBeat = 0;

    // The arrangement position of the next block's first frame.
    engine::BeatTime position() const noexcept { return origin + offsetAt(framesSinceOrigin); }
    // Sets the position between blocks (the next block does not report it).
    void setPosition(engine::BeatTime at) noexcept
    {
        origin = at;
        framesSinceOrigin = 0;
    }
    engine::BeatTime continuousPosition() const noexcept { return continuousValue; }

    // The next block of `frames` frames.
    const engine::Context* next(uint32_t frames, const Flags& flags = {})
    {
        if (frames > MAX_FRAMES) {
            frames = MAX_FRAMES;
        }
        if (flags.start) {
            playing = true;
            setPosition(position());
            lastTick = INT64_MIN;
        }
        if (flags.stop) {
            playing = false;
            setPosition(position());
        }
        if (flags.recordStartAt >= 0) {
            recording = true;
        }
        if (flags.recordStopAt >= 0 && flags.recordStartAt < 0) {
            recording = false;
        }
        context = engine::Context{};
        context.chunkLength = frames;
        context.sampleRate = rate;
        context.inverseSampleRate = 1.0 / rate;
        context.oversamplingFactor = 1.0;
        context.tempo = &tempo;
        context.secondsPerBeat = 60.0 / tempo;
        context.advancing = playing;
        context.started = flags.start;
        context.stopped = flags.stop;
        context.recording = recording;
        context.recordingStartedAt = flags.recordStartAt;
        context.recordingStoppedAt = flags.recordStopAt;
        context.uiUpdateDue = flags.reportTick;
        context.queuedLaunchPending = flags.queuedLaunchPending;
        context.queuedLaunchReachedAt = flags.queuedLaunchReachedAt;
        context.loopEnabled = loopOn;
        context.loopStart = loopStartBeat;
        context.loopEnd = loopEndBeat;
        context.jumpIndex = -1;
        grid.clear();

        const engine::BeatTime continuousStart = continuousValue;
        for (uint32_t i = 0; i <= frames; ++i) {
            if (int32_t(i) == flags.locateAt) {
                context.transportPositionSet = true;
                context.jumpIndex = int32_t(i);
                context.jumpFrom = position();
                context.jumpTo = flags.locateTo;
                setPosition(flags.locateTo);
                lastTick = INT64_MIN;
            }
            engine::BeatTime here = position();
            if (playing && loopOn && loopStartBeat < loopEndBeat && here >= loopEndBeat && i < frames) {
                const engine::BeatTime wrapped = loopStartBeat + (here - loopEndBeat);
                context.jumpIndex = int32_t(i);
                context.jumpFrom = here;
                context.jumpTo = wrapped;
                setPosition(wrapped);
                here = wrapped;
            }
            positions[i] = here;
            continuous[i] = continuousValue;
            const engine::BeatTime step = playing ? offsetAt(framesSinceOrigin + 1) - offsetAt(framesSinceOrigin) : 0;
            advances[i] = step;
            signatures[i] = engine::TimeSignatureValue{{0, signature}, 0, false};
            if (i < frames) {
                if (playing) {
                    addTick(i, here, i > 0 ? advances[i - 1] : previousAdvance);
                }
                if (playing) {
                    ++framesSinceOrigin;
                    continuousValue += step;
                }
            }
        }
        previousAdvance = frames > 0 ? advances[frames - 1] : previousAdvance;
        context.blockBeatTime = positions[0];
        context.beatTimeTable = positions.data();
        context.blockTimelineTime = continuous[0];
        context.timelineTimeTable = continuous.data();
        context.advances = advances.data();
        context.chunkAdvance = continuousValue - continuousStart;
        context.timeSignatures = signatures.data();
        context.beatEvents = grid.data();
        context.beatEventCount = int32_t(grid.size());
        return &context;
    }

    engine::Context context;
    std::vector<engine::BeatEvent> grid;

private:
    // floor(frames x 2^32 x tempo / (60 x rate)), exact for whole BPM and
    // rates.
    engine::BeatTime offsetAt(int64_t frames) const noexcept
    {
        const __int128 numerator = __int128(frames) * (__int128(1) << 32) * int64_t(tempo * 1000.0 + 0.5);
        const __int128 denominator = __int128(60) * int64_t(rate * 1000.0 + 0.5);
        __int128 q = numerator / denominator;
        if (numerator % denominator != 0 && (numerator < 0) != (denominator < 0)) {
            --q;
        }
        return engine::BeatTime(q);
    }

    static int64_t floorDivide(int64_t a, int64_t b) noexcept
    {
        int64_t q = a / b;
        if (a % b != 0 && (a < 0) != (b < 0)) {
            --q;
        }
        return q;
    }

    void addTick(uint32_t frame, engine::BeatTime here, engine::BeatTime advance)
    {
        const uint32_t whole = ((signature & 8) != 0 ? 3u : 2u) * (1u << (signature & 7)) / 2u;
        const int64_t perQuarter = whole / 4 > 0 ? whole / 4 : 1;
        const int64_t perBeat = (whole >> ((signature >> 4) & 15)) > 0 ? (whole >> ((signature >> 4) & 15)) : 1;
        const engine::TimeSignature sig{0, signature};
        const int64_t perBar = perBeat * (sig.numerator() > 0 ? sig.numerator() : 1);
        const engine::BeatTime tickLength = BEAT / perQuarter;
        const int64_t tick = floorDivide(here, tickLength);
        if (tick == lastTick) {
            return;
        }
        const engine::BeatTime m = tick * tickLength;
        if (!(here - advance <= m && m <= here)) {
            return;
        }
        lastTick = tick;
        uint64_t sampleTime = uint64_t(frame) << 32;
        if (advance > 0 && m < here) {
            sampleTime -= uint64_t((__int128(here - m) << 32) / advance);
        }
        engine::BeatEvent event{};
        event.position = m;
        event.bar = int32_t(floorDivide(tick, perBar));
        event.beatInBar = int16_t(floorDivide(tick - int64_t(event.bar) * perBar, perBeat));
        event.tickInBeat = int16_t(tick - floorDivide(tick, perBeat) * perBeat);
        event.sampleTime = sampleTime;
        grid.push_back(event);
    }

    engine::BeatTime origin = 0;
    int64_t framesSinceOrigin = 0;
    engine::BeatTime continuousValue = 0;
    engine::BeatTime previousAdvance = 0;
    int64_t lastTick = INT64_MIN;
    std::vector<engine::BeatTime> positions;
    std::vector<engine::BeatTime> continuous;
    std::vector<engine::BeatTime> advances;
    std::vector<engine::TimeSignatureValue> signatures;
};

} // namespace tmo::test
