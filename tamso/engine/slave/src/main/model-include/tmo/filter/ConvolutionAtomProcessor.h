#pragma once

// The convolution atom's processor: runs its current engine, cross-fades to
// the next over a tenth of a second when the impulse changes, and applies
// the output gain. Inport 0 the audio (one or two channels), 1 the gain (per
// frame); outport 0 stereo.
//
// Engines: current, next and queued at most; a fourth arrival replaces the
// queued one. Engines it lets go of go back to the atom (message 4), so
// none is destroyed on the audio thread. Built on the model thread (with the
// first engine); run on the audio thread, allocating nothing.

#include <cstdint>

#include "base/core/SmartPtr.h"
#include "engine/vector/AlignedArray.h"
#include "tmo/component/DynamicPortsAtomProcessor.h"
#include "tmo/filter/ConvolutionEngine.h"

namespace tmo::common_atoms {

class ConvolutionAtomNode;

class ConvolutionAtomProcessor final : public core::DynamicPortsAtomProcessor {
public:
    ConvolutionAtomProcessor(const engine::PortLayout* layout, const engine::ProcessorCreationArgument* argument);
    ~ConvolutionAtomProcessor() override;

    // 0: the impulse is about to change (the current engine keeps its last
    // gain from now on); 3: the mono setting. Others are ignored.
    void processMessage(engine::uint id, const engine::Arguments* arguments) override;
    // An engine of message 1 (null: no impulse). Audio thread.
    void receiveEngine(const base::core::SmartPtr<ConvolutionProcessor>& engine);
    // The newest waiting engine becomes current at once; the engine starts empty.
    void activate() override;
    // The block routine with a current engine; without one the output is
    // silent and nothing runs.
    engine::ProcessableAndProcessFunc chooseProcessFunc(engine::ProcessableOptions* options) override;
    void processBlock(const engine::Context* context);

    const ConvolutionProcessor* currentEngine() const noexcept { return current.get(); }
    const ConvolutionProcessor* nextEngine() const noexcept { return next.get(); }
    const ConvolutionProcessor* queuedEngine() const noexcept { return queued.get(); }
    bool isStale() const noexcept { return stale; }
    float fadePosition() const noexcept { return fade; }

    ConvolutionAtomNode* node = nullptr; // set by the node; hands engines back
    // The pool the partition products run on; the engine's "audio" pool
    // unless a test sets its own.
    base::core::ThreadPool* pool = nullptr;
    bool usePool = true;

private:
    void handBack(base::core::SmartPtr<ConvolutionProcessor>& engine);

    base::core::SmartPtr<ConvolutionProcessor> current;
    base::core::SmartPtr<ConvolutionProcessor> next;
    base::core::SmartPtr<ConvolutionProcessor> queued;
    bool noImpulse = false;
    bool stale = false;
    float fade = 0.0f;
    float lastGain = 0.0f;
    float fadeStep;
    bool mono = false;
    std::uint32_t capacity;
    engine::AlignedArray<float> scratchA; // stereo, interleaved
    engine::AlignedArray<float> scratchB;
};

} // namespace tmo::common_atoms
