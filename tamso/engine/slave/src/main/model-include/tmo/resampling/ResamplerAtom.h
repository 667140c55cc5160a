#pragma once

// ResamplerAtom: moves a signal from the rate of its first in-port to the rate
// of its first out-port. The processor is chosen from the two rates and
// "oversampling_quality": no conversion at equal rates, else the trivial,
// low-latency FIR or high-quality family. The trivial and FIR resamplers
// take whole factors of 2, 4 and 8 only; any other ratio goes to the
// high-quality resampler at its default setting, and a layout without audio
// channels passes through. Every processor built reports its latency to the
// user interface ("set_latency_from_engine"), in the order built.
//
// ResamplerAtomNode runs its processors at the in-port's rate and answers
// the in-port's and out-port's oversampling as its own input and output
// rate, both fixed when the node is made, so the module wires no converter
// around the atom.
//
// Model side on the "Object Manager" thread; processors on the audio thread.

#include <cstdint>

#include "engine/processor/resampling/HighQualityResamplingProcessor.h"
#include "engine/processor/resampling/LowLatencyFIRResamplingProcessor.h"
#include "engine/processor/resampling/NoResamplingProcessor.h"
#include "engine/processor/resampling/TrivialResamplingProcessor.h"
#include "tmo/common_atoms/ResamplerAtomBase.h"
#include "tmo/component/AtomNode.h"

namespace engine {
struct Oversampling;
}

namespace tmo::common_atoms {

// What the atom's settings and ports ask for, computed alike by the
// creator's choice and by the processor it builds.
struct ResamplingPlan {
    enum Kind : std::uint8_t { none, trivialDown, trivialUp, firDown, firUp, highQuality };

    Kind kind = none;
    std::uint32_t sourceRate = 0;      // of the first in-port
    std::uint32_t destinationRate = 0; // of the first out-port
    std::uint32_t maxInputFrames = 0;  // one engine block at the source rate
    int factor = 1;                    // trivial and FIR: the whole ratio
    std::uint32_t kernel = 0;          // FIR: 0 S .. 3 XL
    int parameter = 20;                // high quality
    const engine::Oversampling* destination = nullptr;
};

class ResamplerAtom : public ResamplerAtomBase {
public:
    ResamplerAtom() { setClassTraits(4); }

    core::EngineObjectNode* instantiateNode() override;
    engine::ProcessorCreatorSingletonBase* getProcessorCreator() override;
    // Store, then rebuild the processors when the atom has a node.
    void setOversamplingQuality(OversamplingQuality* value) override;
    // Stored here and as the atom's own oversampling (which rebuilds the
    // processors), then one more rebuild while the atom has a node.
    void setDestinationOversampling(core::Oversampling* value) override;

    // The plan for the current ports and quality; engine rate and block of
    // the running engine (48 kHz and 256 frames without one).
    ResamplingPlan plan() const;
    // The engine form of the first in-port's (out-port's) oversampling, 1x
    // without such a port.
    const engine::Oversampling* inportOversampling() const;
    const engine::Oversampling* outportOversampling() const;
};

class ResamplerAtomNode : public core::AtomNode {
public:
    explicit ResamplerAtomNode(ResamplerAtom* atom);

    const engine::Oversampling* getInputOversampling() const override { return inportRate; }
    const engine::Oversampling* getOutputOversampling() const override { return outportRate; }
    engine::ProcessableAndProcessFunc chooseProcessFunc(engine::ProcessableOptions* options) override;

private:
    // Audio thread: the processors (those of sounding voices when masked) at
    // the in-port's rate.
    void processAtInportRate(const engine::Context* context);

    const engine::Oversampling* inportRate;
    const engine::Oversampling* outportRate;
};

// The six processors: the engine's, built from the atom's plan.
class NoResamplingAtomProcessor final : public engine::NoResamplingProcessor {
public:
    NoResamplingAtomProcessor(const engine::PortLayout* layout, const engine::ProcessorCreationArgument* argument);
    // Nothing to run without a connected input or an audio channel.
    engine::ProcessableAndProcessFunc chooseProcessFunc(engine::ProcessableOptions* options) override;
};

class TrivialDownsamplingAtomProcessor final : public engine::TrivialDownsamplingProcessor {
public:
    TrivialDownsamplingAtomProcessor(const engine::PortLayout* layout,
                                     const engine::ProcessorCreationArgument* argument);
    // Nothing to run without a connected input or an audio channel.
    engine::ProcessableAndProcessFunc chooseProcessFunc(engine::ProcessableOptions* options) override;
};

class TrivialUpsamplingAtomProcessor final : public engine::TrivialUpsamplingProcessor {
public:
    TrivialUpsamplingAtomProcessor(const engine::PortLayout* layout, const engine::ProcessorCreationArgument* argument);
    // Nothing to run without a connected input or an audio channel.
    engine::ProcessableAndProcessFunc chooseProcessFunc(engine::ProcessableOptions* options) override;
};

class LowLatencyFIRDownsamplingAtomProcessor final : public engine::LowLatencyFIRDownsamplingProcessor {
public:
    LowLatencyFIRDownsamplingAtomProcessor(const engine::PortLayout* layout,
                                           const engine::ProcessorCreationArgument* argument);
    // Nothing to run without a connected input or an audio channel.
    engine::ProcessableAndProcessFunc chooseProcessFunc(engine::ProcessableOptions* options) override;
};

class LowLatencyFIRUpsamplingAtomProcessor final : public engine::LowLatencyFIRUpsamplingProcessor {
public:
    LowLatencyFIRUpsamplingAtomProcessor(const engine::PortLayout* layout,
                                         const engine::ProcessorCreationArgument* argument);
    // Nothing to run without a connected input or an audio channel.
    engine::ProcessableAndProcessFunc chooseProcessFunc(engine::ProcessableOptions* options) override;
};

class HighQualityResamplingAtomProcessor final : public engine::HighQualityResamplingProcessor {
public:
    HighQualityResamplingAtomProcessor(const engine::PortLayout* layout,
                                       const engine::ProcessorCreationArgument* argument);
    // Nothing to run without a connected input or an audio channel.
    engine::ProcessableAndProcessFunc chooseProcessFunc(engine::ProcessableOptions* options) override;
};

} // namespace tmo::common_atoms
