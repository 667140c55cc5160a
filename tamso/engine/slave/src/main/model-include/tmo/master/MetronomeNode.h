#pragma once

// MetronomeNode: the metronome's audio-side node. It owns the
// MetronomeProcessor, hands it every message and publishes the processor's
// process function as its own; the processor's output 0 carries the clicks.
// It also holds the node of the metronome's output (a send audio source), which
// passes those clicks on to whatever destination lists it.
// The project's root runs it before the tracks in real time, and has it
// write silence in the chunks it skips (offline renders).
//
// Built on the "Object Manager" thread by its engine object; owned and run by
// the project's root node on the audio thread.

#include "tmo/component/ComponentNode.h"

namespace tmo::core {

class MetronomeProcessor;
class SendAudioSourceNode;

class MetronomeNode : public ComponentNode {
public:
    // Node to model: the click ring overflowed (sent once).
    static constexpr uint32_t QUEUE_FULL_REPORT = 1;

    // Model thread. Takes `processor` (owned; null: none).
    MetronomeNode(EngineObject* metronome, MetronomeProcessor* processor);
    ~MetronomeNode() override;

    engine::Outport* getOutport(engine::uint port) override;
    void processMessage(engine::uint messageId, const engine::Arguments* arguments) override;
    void activate() override;
    void deactivate() override;
    engine::ProcessableAndProcessFunc chooseProcessFunc(engine::ProcessableOptions* options) override;

    // Audio thread. The chunk the root skips: compressed silence out.
    void skipChunk() noexcept;
    // Audio thread, after the chunk: reports a first dropped click once.
    void reportOverrun();

    MetronomeProcessor* getProcessor() const noexcept { return processor; }

    // Model thread, while the node is built. Takes `source` as a part (null:
    // none) and points it at the processor's output.
    void setOutputSource(SendAudioSourceNode* source);
    SendAudioSourceNode* getOutputSource() const noexcept { return outputSource; }
    void forgetPart(EngineObjectNode* part) override;

private:
    MetronomeProcessor* processor;
    SendAudioSourceNode* outputSource = nullptr;
};

} // namespace tmo::core
