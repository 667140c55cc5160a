#pragma once

// The processors of the dynamics atoms: the gain-computer family (a level in
// decibels in, a linear gain out), the feedback compressor (audio in,
// compressed audio and its gain out) and the gain detector (audio in, its
// peak or mean-square level in decibels out).
//
// Built on the model thread from the atom's port layout; run on the audio
// thread, one chunk per call, without allocating, locking or waiting.

#include <cstdint>

#include "engine/core/FixedPortsProcessor.h"
#include "engine/port/Inport.h"
#include "engine/port/Outport.h"
#include "tmo/component/DynamicPortsAtomProcessor.h"

namespace engine {
struct Context;
struct PortLayout;
struct ProcessorCreationArgument;
}

namespace tmo::common_atoms {

class TransferFunctionAtomAtomNode;

// The processors of the two abstract classes: ports, and a routine that
// writes nothing.
class TransferFunctionAtomProcessor : public core::DynamicPortsAtomProcessor {
public:
    TransferFunctionAtomProcessor(const engine::PortLayout* layout, const engine::ProcessorCreationArgument* argument);
    engine::ProcessableAndProcessFunc chooseProcessFunc(engine::ProcessableOptions* options) override;
    void process(const engine::Context*) {}

protected:
    struct NoPorts {};
    explicit TransferFunctionAtomProcessor(const engine::PortLayout* layout, NoPorts)
        : DynamicPortsAtomProcessor(layout)
    {
    }
};

class GainComputerAtomProcessor final : public TransferFunctionAtomProcessor {
public:
    using TransferFunctionAtomProcessor::TransferFunctionAtomProcessor;
};

// Ports only: it chooses no routine at all.
class GateGainComputerAtomProcessor final : public core::DynamicPortsAtomProcessor {
public:
    GateGainComputerAtomProcessor(const engine::PortLayout* layout, const engine::ProcessorCreationArgument* argument);
    engine::ProcessableAndProcessFunc chooseProcessFunc(engine::ProcessableOptions*) override { return {}; }
};

// The soft-knee curve of two thresholds. Inports: level L, then lower
// threshold, slope and knee half-width, then the upper three (decibels and
// decibels per decibel, one channel each); outport 0 the gain as a factor.
// While the parent node's readout helper is watched, the chunk's level
// extremes go to its record on readout ticks.
class DynamicsGainComputerAtomProcessor final : public TransferFunctionAtomProcessor {
public:
    static constexpr float RANGE_START_MIN = 1000000.0f;
    static constexpr float RANGE_START_MAX = -1000000.0f;

    DynamicsGainComputerAtomProcessor(const engine::PortLayout* layout,
                                      const engine::ProcessorCreationArgument* argument);

    // Also keeps the parent as the transfer-function node, or null.
    void setParent(engine::Processable* parent) override;
    // Writes 0.0, 0.0 into the readout record when there is one.
    void deactivate() override;
    engine::ProcessableAndProcessFunc chooseProcessFunc(engine::ProcessableOptions* options) override;
    // Audio thread; never allocates.
    void process(const engine::Context* context);

    // K(d, W): the knee of half-width W past a threshold by d decibels.
    static float knee(float d, float w) noexcept;

    TransferFunctionAtomAtomNode* atomNode = nullptr;
    float rangeMin = RANGE_START_MIN;
    float rangeMax = RANGE_START_MAX;

private:
    template <unsigned Variant>
    void computeGain(const engine::Context* context, float* out, std::uint32_t frames) noexcept;
    void readOut(const engine::Context* context, std::uint32_t frames) noexcept;

    engine::AudioInport* inputs[7] = {};
    engine::AudioOutport* output = nullptr;
};

// A compressor driven by its own output's level. Inports: audio (one or two
// channels), threshold (linear), amount (1 - 1/ratio), two unused, attack and
// release seconds (read at each chunk's first frame); outports: the audio
// times the squared gain state, and the state itself.
class FeedbackCompressorAtomProcessor final : public engine::FixedPortsProcessor<FeedbackCompressorAtomProcessor, 7, 2> {
public:
    FeedbackCompressorAtomProcessor(const engine::PortLayout* layout,
                                    const engine::ProcessorCreationArgument* argument);

    // processMono for one output channel, else processStereo.
    engine::ProcessableAndProcessFunc chooseProcessFunc(engine::ProcessableOptions* options) override;
    // Audio thread; never allocates.
    void processMono(const engine::Context* context);
    void processStereo(const engine::Context* context);

    // Survives chunks and deactivation.
    float gain = 1.0f;

private:
    template <bool Stereo>
    void run(const engine::Context* context);

    engine::AudioInport input, threshold, amount, unused3, unused4, attack, release;
    engine::AudioOutport audioOutput, gainOutput;
};

// A one-pole follower of the input's peak or mean square. Inports: audio (one
// or two channels), attack and release seconds per frame, the domain (0 peak,
// 1 rms; any other value counts as peak); outport 0 the level in decibels.
class GainDetectorAtomProcessor final : public core::DynamicPortsAtomProcessor {
public:
    GainDetectorAtomProcessor(const engine::PortLayout* layout, const engine::ProcessorCreationArgument* argument);

    // By the input's channel count; an unconnected input (or one of more
    // than two channels) leaves a constant 0.0 and chooses nothing.
    engine::ProcessableAndProcessFunc chooseProcessFunc(engine::ProcessableOptions* options) override;
    void inportConnected(engine::uint index) override;
    void inportDisconnected(engine::uint index) override;
    // The envelope starts again from 0.
    void deactivate() override;
    // Audio thread; never allocates.
    void processMono(const engine::Context* context);
    void processStereo(const engine::Context* context);

    float envelope = 0.0f;

private:
    template <bool Stereo>
    void run(const engine::Context* context);

    engine::AudioInport* input = nullptr;
    engine::AudioInport* attack = nullptr;
    engine::AudioInport* release = nullptr;
    engine::DiscreteParameterInport* domain = nullptr;
    engine::AudioOutport* output = nullptr;
};

} // namespace tmo::common_atoms
