#pragma once

// MonitoringRouterNode: the document's listening bus for cueing and
// previews. Per chunk it mixes what is routed to its destination (the
// "destination" node), copies the mix into its stereo output (a mono mix on
// both channels), folds the output to mono when mono preview is on, and
// offers it as a source through its send source ("source_to_pull"), whose
// pulled outport is the output.
//
// The destination and send source nodes are the nodes of the router's own
// model members; the router holds them as parts and deletes them with
// itself. Messages: 0 mono preview, 1 solo as cue (kept for the document
// node, which decides how soloed tracks reach the cue bus).
//
// Built on the "Object Manager" thread; run by the document node once per
// chunk on the audio thread.

#include <cstdint>

#include "engine/port/Outport.h"
#include "tmo/engine/EngineObjectNode.h"

namespace engine {
struct Context;
}

namespace tmo::core {

class AudioDestinationNode;
class SendAudioSourceNode;

class MonitoringRouterNode : public EngineObjectNode {
public:
    enum Message : uint32_t { MONO_PREVIEW_MESSAGE = 0, SOLO_AS_CUE_MESSAGE = 1 };

    // Throws std::bad_alloc. Takes the model's destination and send source
    // nodes (made when missing) and flags.
    explicit MonitoringRouterNode(EngineObject* router);
    ~MonitoringRouterNode() override;

    engine::Outport* getOutport(engine::uint port) override { return nullptr; }
    void processMessage(engine::uint messageId, const engine::Arguments* arguments) override;
    void activate() override;
    void deactivate() override;
    engine::ProcessableAndProcessFunc chooseProcessFunc(engine::ProcessableOptions* options) override;
    void forgetPart(EngineObjectNode* part) override;

    // Audio thread; never allocates.
    void process(const engine::Context* context);

    engine::AudioOutport& getOutput() noexcept { return output; }
    AudioDestinationNode* getDestination() const noexcept { return destination; }
    SendAudioSourceNode* getOutputSource() const noexcept { return outputSource; }

    bool monoPreview = false;
    bool soloAsCue = false;
    // Frames, below twice the sample rate.
    int32_t totalProcessingDelay = 0;

private:
    SendAudioSourceNode* outputSource = nullptr;
    AudioDestinationNode* destination = nullptr;
    engine::AudioOutport output;
};

} // namespace tmo::core
