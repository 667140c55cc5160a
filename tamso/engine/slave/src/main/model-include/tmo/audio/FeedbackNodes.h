#pragma once

// The nodes of the feedback atoms. FeedbackOutNode gives out, per voice, the
// audio of its source buffer and on a second (integer) output the latency its
// atom reports, announced once after it is made and after each change;
// FeedbackAtomNode copies its inputs into the same buffers and holds the out
// node of its pair inside it.
//
// The out node runs where its module lists the out atom, before the loop it
// feeds. A module that does not list it (the atom is its pair's, not the
// module's) wires its readers to the feedback node and runs the out node as
// a source, before all its components: every reader hears the feedback
// node's input one block later, wherever it runs, and pairs in series add a
// block each.
//
// Each node runs at its own atom's oversampling, the rate the module reserves
// converters for: it answers that rate for its ports and copies the frames of
// a block at that rate, so an oversampled pair delays by one oversampled
// block (the same time as one block of the engine's).
//
// Copies pass a constant input on as one frame, repeated over 32 bytes, and
// copy only between buffers of the same shape: anything else gives constant
// silence, so a mono input never reads past a stereo buffer's end.
//
// Threads: built on the model thread (allocates; throws std::bad_alloc);
// processed and told messages on the audio thread, without allocating.

#include <cstdint>
#include <memory>
#include <vector>

#include "engine/port/Inport.h"
#include "engine/port/Outport.h"
#include "tmo/component/ComponentNode.h"

namespace engine {
class AudioBuffer;
}

namespace tmo::common_atoms {

class FeedbackOutNode final : public core::ComponentNode {
public:
    static constexpr uint32_t LATENCY_MESSAGE = 0;

    // Model thread: two outports per voice of the out atom's first two
    // out-ports, no sources yet.
    explicit FeedbackOutNode(core::EngineObject* outAtom);
    ~FeedbackOutNode() override;

    engine::Outport* getOutport(engine::uint port) override { return getVoiceOutport(port, 0); }
    engine::Outport* getVoiceOutport(uint32_t port, uint32_t voice) override;
    uint32_t getOutputPortCount() const override { return 2; }
    uint32_t getOutputPortType(uint32_t index) const override;
    bool hasMultipleChannels() const override { return voiceCount > 1; }
    bool hasVoiceOutports() const override { return voiceCount > 1; }
    // 0: the latency (int32), announced with the next block.
    void processMessage(engine::uint messageId, const engine::Arguments* arguments) override;
    engine::ProcessableAndProcessFunc chooseProcessFunc(engine::ProcessableOptions* options) override;
    // Audio thread; never allocates.
    void process(const engine::Context* context);

    // Model thread, before the node is in the graph: voice v copies entry v.
    void setSources(const std::vector<std::shared_ptr<engine::AudioBuffer>>& buffers);

    int32_t voiceCount = 1;
    std::vector<engine::Outport*> outports; // voice v: audio at 2v, latency at 2v + 1
    engine::PortType outportTypes[2] = {30, 30};
    std::vector<std::shared_ptr<engine::AudioBuffer>> sources;
    bool latencyPending = true;
    int32_t latency = 0;
};

class FeedbackAtomNode final : public core::ComponentNode {
public:
    // Model thread: makes the buffers for the atom's voices, one inport per
    // voice, and the out atom's node inside this one, which becomes the out
    // atom's node. Without an out atom there is no out node and no routine.
    explicit FeedbackAtomNode(core::EngineObject* feedbackAtom);
    ~FeedbackAtomNode() override;

    engine::Outport* getOutport(engine::uint port) override;
    engine::Outport* getVoiceOutport(uint32_t port, uint32_t voice) override;
    uint32_t getOutputPortCount() const override { return out != nullptr ? out->getOutputPortCount() : 0; }
    uint32_t getOutputPortType(uint32_t index) const override;
    // Any index connects voice 0's inport.
    void connectInport(engine::uint port, const engine::Outport* outport) override;
    void connectVoiceInport(uint32_t port, uint32_t voice, const engine::Outport* outport) override;
    uint32_t getInputPortCount() const override { return inports.empty() ? 0 : 1; }
    uint32_t getInputPortType(uint32_t index) const override;
    bool hasMultipleChannels() const override { return voiceCount > 1; }
    bool hasVoiceInports() const override { return voiceCount > 1; }
    bool hasVoiceOutports() const override { return out != nullptr && out->hasVoiceOutports(); }
    // The embedded out node.
    bool answersForPart(const EngineObjectNode* part) const override { return part != nullptr && part == out; }
    ComponentNode* getSourcePart() const override { return out; }
    void refreshSettingsNode() override;
    engine::ProcessableAndProcessFunc chooseProcessFunc(engine::ProcessableOptions* options) override;
    // Copies the inputs; the out node runs on its own. Audio thread; never
    // allocates.
    void process(const engine::Context* context);

    FeedbackOutNode* getOutNode() const noexcept { return out; }

    int32_t voiceCount = 1;
    std::vector<std::shared_ptr<engine::AudioBuffer>> buffers;
    std::vector<engine::Inport*> inports;
    std::vector<engine::PortType> inportTypes;

private:
    FeedbackOutNode* out = nullptr;
};

// Copies `source` into `destination` for a block of `frames` (one frame of a
// constant source) when both have the same shape, else leaves `destination`
// constant silence. Audio thread; never allocates.
void copyFeedback(const engine::AudioBuffer* source, engine::AudioBuffer* destination, std::uint32_t frames) noexcept;

} // namespace tmo::common_atoms
