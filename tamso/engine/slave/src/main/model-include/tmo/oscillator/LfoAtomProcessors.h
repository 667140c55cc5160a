#pragma once

// The processors of the three LFO atoms:
//  - LfoAtomProcessor: seven shapes, unipolar or bipolar, free in hertz or
//    in cycles per beat locked to the song position, with a phase offset and
//    retrigger events; its output runs one frame behind its phase, except on
//    a retriggered frame;
//  - MultiphaseLfoAtomProcessor: one computed value every 128 frames, ramped
//    in between, at the base phase and at the base phase plus an offset;
//  - TriangleLfoProcessor: a triangle bouncing between -1 and +1.
//
// The random shapes draw from a generator that each thread keeps for itself
// (LFOs run on one thread share its sequence). Built on the model thread; run
// on the audio thread without allocating.

#include <cstdint>

#include "engine/core/FixedPortsProcessor.h"
#include "engine/port/Inport.h"
#include "engine/port/Outport.h"
#include "tmo/component/DynamicPortsAtomProcessor.h"

namespace engine {
class Arguments;
struct Context;
struct PortLayout;
struct ProcessorCreationArgument;
}

namespace tmo::common_atoms {

// The next value in [0, 1] of the calling thread's 15-bit generator (state ×
// 214013 + 2531011, bits 16 to 30), divided by 32767.
float nextLfoRandom() noexcept;
// Restarts the calling thread's generator (tests).
void seedLfoRandom(std::uint32_t state) noexcept;

// Six random values and three cubic segments through them.
struct LfoRandomRing {
    float values[6] = {};
    std::int32_t writeIndex = 0;
    float segments[3][4] = {}; // a3, a2, a1, a0
    std::int32_t segmentIndex = 0;
    std::int32_t cycleOffset = 0;

    // All zero, six new values, then the three segments.
    void initialise() noexcept;
    // One new value; the oldest segment is recomputed to end at the newest.
    void advance() noexcept;
    // Segment `index` (0 to 2) at x in [0, 1].
    float segmentAt(std::int32_t index, float x) const noexcept;
    // The segment through p0..p3, from p1 (x = 0) to p2 (x = 1).
    static void fitSegment(float* segment, float p0, float p1, float p2, float p3) noexcept;
};

// Inports: rate (audio), shape (integer), retrigger (events, optional),
// synchronised (bool, optional), phase offset in cycles (audio, optional),
// free-running while synchronised (bool, optional). Outport 0 the LFO.
class LfoAtomProcessor final : public engine::FixedPortsProcessor<LfoAtomProcessor, 6, 1> {
public:
    enum Shape : std::int32_t {
        sine = 0,
        triangle = 1,
        square = 2,
        rampUp = 3,
        rampDown = 4,
        sampleAndHold = 5,
        sampleAndSlideCubic = 6,
    };

    LfoAtomProcessor(const engine::PortLayout* layout, const engine::ProcessorCreationArgument* argument);

    bool isInportOptional(engine::uint index) override { return index >= 2 && index <= 5; }
    engine::ProcessableAndProcessFunc chooseProcessFunc(engine::ProcessableOptions* options) override;
    // 0: bipolar (bool); 1: the transport alignment delay in frames (int32).
    void processMessage(engine::uint id, const engine::Arguments* arguments) override;
    // Audio thread; never allocates.
    void process(const engine::Context* context);

    bool bipolar = true;
    double phase = 0.0;
    double held = 0.0;
    std::int32_t alignmentDelay = 0;
    LfoRandomRing ring;

private:
    double shapeValue(std::int32_t shape, double position) noexcept;

    engine::AudioInport rate;
    engine::DiscreteParameterInport shape;
    engine::EventInport retrigger;
    engine::DiscreteParameterInport synchronised;
    engine::AudioInport offset;
    engine::DiscreteParameterInport freeRunning;
    engine::AudioOutport output;
};

// Inports: rate in hertz, shape, phase offset in cycles; outports: the base
// phase's output and the offset phase's, both bipolar. Ring A takes a new
// value whenever the base phase wraps, ring B whenever the whole part of the
// offset phase changes between updates: one value per cycle each.
class MultiphaseLfoAtomProcessor final : public core::DynamicPortsAtomProcessor {
public:
    MultiphaseLfoAtomProcessor(const engine::PortLayout* layout, const engine::ProcessorCreationArgument* argument);

    engine::ProcessableAndProcessFunc chooseProcessFunc(engine::ProcessableOptions* options) override;
    // Audio thread; never allocates.
    void process(const engine::Context* context);

    static constexpr std::int32_t UPDATE_FRAMES = 128;

    LfoRandomRing ringA, ringB;
    float current[2] = {};
    float increment[2] = {};
    std::int32_t countdown = 0;
    double phase = 0.0;
    // Whole base cycles so far and the whole part of the offset phase at the last update.
    std::int64_t cycles = 0;
    double offsetCycle = 0.0;

private:
    engine::AudioInport* rate = nullptr;
    engine::DiscreteParameterInport* shape = nullptr;
    engine::AudioInport* offset = nullptr;
    engine::AudioOutport* outputs[2] = {};
};

// Inport 0 the rate; outport 0 the triangle. A cycle takes 2·R/x frames at
// the processing rate R.
class TriangleLfoProcessor final : public core::DynamicPortsAtomProcessor {
public:
    TriangleLfoProcessor(const engine::PortLayout* layout, const engine::ProcessorCreationArgument* argument);

    engine::ProcessableAndProcessFunc chooseProcessFunc(engine::ProcessableOptions* options) override;
    // Audio thread; never allocates.
    void process(const engine::Context* context);

    float value = 0.0f;
    float step = 0.0f;

private:
    engine::AudioInport* rate = nullptr;
    engine::AudioOutport* output = nullptr;
};

} // namespace tmo::common_atoms
