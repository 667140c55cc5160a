#pragma once

// The musical grid clip launches are quantized to: the measures of a time
// signature (ticks per whole note, per beat and per quarter note, beats per
// bar, the length of a tick) and the test whether a grid point lies on the
// grid of a launch quantization.
//
// Launch quantization values ("tamso_core.launch_quantization"): 0 default
// (the document's), 1 off, 2 eight bars, 3 four bars, 4 two bars, 5 bar,
// 6 half (every second beat), 7 quarter (every beat), 8 eighth (every second
// tick), 9 sixteenth (every tick).
//
// A degenerate signature never divides by zero: ticks per beat, ticks per
// quarter note and beats per bar count at least 1. A document quantization
// that is still "default" (or any value below it) counts as "bar".
//
// Any thread; no allocation.

#include <cstdint>

#include "engine/core/Context.h"
#include "engine/event/Events.h"

namespace tmo::core {

struct LaunchGridMetrics {
    int32_t ticksPerWholeNote = 16;
    int32_t ticksPerBeat = 4;
    int32_t ticksPerQuarter = 4;
    int32_t beatsPerBar = 4;
    engine::BeatTime tickLength = engine::BeatTime(1) << 30;

    // The measures of a packed time signature.
    static LaunchGridMetrics of(uint32_t packedSignature) noexcept;
    // The measures of the signature in force at `frame` of the block (4/4,
    // grid 16, when the context lists none).
    static LaunchGridMetrics at(const engine::Context& context, int32_t frame) noexcept;

    // Moves whole beats out of the tick and whole bars out of the beat, both
    // ways, so that 0 <= tick < ticksPerBeat and 0 <= beat < beatsPerBar.
    void normalise(int32_t& bar, int32_t& beat, int32_t& tick) const noexcept;
};

// The quantization a value stands for: "default" and below read the
// document's; a document value that is still "default" reads "bar".
int32_t effectiveLaunchQuantization(int32_t quantization) noexcept;

// Whether bar / beat / tick lie on the grid of `quantization`.
bool isOnLaunchQuantizationGrid(int32_t bar, int32_t beat, int32_t tick, int32_t quantization) noexcept;
inline bool isOnLaunchQuantizationGrid(const engine::BeatEvent& point, int32_t quantization) noexcept
{
    return isOnLaunchQuantizationGrid(point.bar, point.beatInBar, point.tickInBeat, quantization);
}

// The frame at which a grid point sounds: its sample time rounded up.
inline int32_t gridPointFrame(const engine::BeatEvent& point) noexcept
{
    return int32_t((point.sampleTime + 0xFFFFFFFFull) >> 32);
}

} // namespace tmo::core
