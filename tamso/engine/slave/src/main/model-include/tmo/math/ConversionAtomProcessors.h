#pragma once

// The processors of the conversion atoms: a duration in beats into seconds
// at the block's tempo, integer events into an audio-rate value (optionally
// smoothed) or into bool events, and linear amplitudes into positions on a
// decibel scale (0 at minus the range and below, 1 at 0 dB and above).
//
// Ports come from the layout, by position; a port of another kind than the
// routine reads counts as missing: an input reads as silence or as no
// events, and an output that is missing (or, for the ranged log, a pair of
// unequal channel counts) is skipped.
//
// Threads: built on the model thread from the atom's attributes (throws
// BadAllocation); messages and blocks on the audio thread, without
// allocating (except an event output that doubles when full).

#include <cstdint>
#include <vector>

#include "engine/dsp/SmoothedValue.h"
#include "tmo/component/DynamicPortsAtomProcessor.h"
#include "tmo/math/AtomPortShapes.h"

namespace engine {
class Arguments;
class AudioInport;
class AudioOutport;
class EventOutport;
struct Context;
struct PortLayout;
struct ProcessorCreationArgument;
}

namespace tmo::common_atoms {

// Outport 0 = inport 0 x 60 / tempo, one factor per block.
class BeattimeToTimeAtomProcessor final : public core::DynamicPortsAtomProcessor {
public:
    BeattimeToTimeAtomProcessor(const engine::PortLayout* layout, const engine::ProcessorCreationArgument* argument);

    engine::ProcessableAndProcessFunc chooseProcessFunc(engine::ProcessableOptions* options) override;
    void process(const engine::Context* context);

private:
    engine::AudioInport* input = nullptr;
    engine::AudioOutport* output = nullptr;
};

// The last integer of each block that brings one, times `multiplier` plus
// `offset`, as a constant signal, or a smoothed one while it moves. Every
// channel of the output carries it.
class IntToAudioAtomProcessor final : public core::DynamicPortsAtomProcessor {
public:
    static constexpr engine::uint OFFSET_MESSAGE = 0;
    static constexpr engine::uint MULTIPLIER_MESSAGE = 1;
    static constexpr engine::uint SMOOTHING_MESSAGE = 2;

    // Model thread: multiplier, offset and smoothing from the atom.
    IntToAudioAtomProcessor(const engine::PortLayout* layout, const engine::ProcessorCreationArgument* argument);

    engine::ProcessableAndProcessFunc chooseProcessFunc(engine::ProcessableOptions* options) override;
    // 0: the offset, 1: the multiplier (doubles), 2: smoothing (a bool); they
    // apply from the next input value on. Others, the forwards included, are
    // ignored.
    void processMessage(engine::uint id, const engine::Arguments* arguments) override;
    void process(const engine::Context* context);

    int32_t lastValue = 0;
    float multiplier = 1.0f;
    float offset = 0.0f;
    bool smoothing = true;
    bool first = true;
    engine::SmoothedValue smoother;

private:
    EventsIn input;
    engine::AudioOutport* output = nullptr;
};

// Each integer event as a bool event at its time: 1 unless it is 0. A value
// carried into the block passes only until the output has its own.
class IntToBoolAtomProcessor final : public core::DynamicPortsAtomProcessor {
public:
    IntToBoolAtomProcessor(const engine::PortLayout* layout, const engine::ProcessorCreationArgument* argument);

    engine::ProcessableAndProcessFunc chooseProcessFunc(engine::ProcessableOptions* options) override;
    void process(const engine::Context* context);

    bool first = true;

private:
    EventsIn input;
    engine::EventOutport* output = nullptr;
};

// Outport i = 1 + 20 log10(inport i) / range, limited to 0 .. 1, for every
// inport that has an outport of its channel count.
class LinearToRangedLogAtomProcessor final : public core::DynamicPortsAtomProcessor {
public:
    // Model thread: the range from the atom's "range_in_decibels".
    LinearToRangedLogAtomProcessor(const engine::PortLayout* layout, const engine::ProcessorCreationArgument* argument);

    engine::ProcessableAndProcessFunc chooseProcessFunc(engine::ProcessableOptions* options) override;
    void process(const engine::Context* context);

    float range = 60.0f;

private:
    struct Pair {
        const engine::AudioInport* input;
        engine::AudioOutport* output;
    };
    // Inport i and outport i, where both are audio of one channel count.
    std::vector<Pair> pairs;
};

} // namespace tmo::common_atoms
