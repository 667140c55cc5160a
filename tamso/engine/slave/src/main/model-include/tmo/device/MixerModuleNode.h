#pragma once

// MixerModuleNode: the channel strip at the end of a track or device chain.
// Signal path: inport 0 -> gain stage (volume, pan) -> mute stage -> output
// delay. Outports: 0 the output delay's output (the channel's final output),
// 1 the mute stage's output, 2 the effective mute as bool events. The meter
// reads the gain stage's output (the level before mute). One-block-delayed
// copies of the pre-fader and post-fader signals feed sends that must not
// depend on the order of processing.
//
// Effective mute: "!b&(a|c)" over the mute button (a), the channel's solo
// (b) and its muted-by-solo state (c): a channel is muted when it is not
// soloed and its button is on or another channel's solo mutes it. The track
// mixer module replaces the rule (see TrackMixerModuleNode).
//
// The owner tells the node every block whether the channel carries signal
// (`setSignalPresent`); while it does not and nothing else needs work, the
// node has no process function and costs nothing. Turning the signal off
// leaves silence behind, never the last block.
//
// The volume, pan, mute and meter nodes are this node's parts: the atoms'
// nodes when the model gives atoms, else nodes of its own; either way they go
// with this node unless their atom's deletion takes them first. The sends
// listed as children are held the same way: a send removed from the list, or
// whose own deletion is applied first, is the node manager's; one still
// listed when this node goes (a project closed after its engine, a track
// deleted with its sends) goes with it.
//
// The output delay (message 0, posted by `postOutputAlignmentDelay`) comes
// with its delay line, made on the model thread (DelayLineHandover.h).
//
// Made on the "Object Manager" thread; messages, child edits and the block
// on the audio thread.

#include <cstdint>

#include "engine/core/PrefetchPlan.h"
#include "engine/port/Outport.h"
#include "tmo/component/ComponentNode.h"
#include "tmo/engine/NodeChildContainer.h"
#include "tmo/routing/MutingNode.h"

namespace engine {
class BoolAttributeProcessor;
class BoolExpressionProcessor;
class FixedDelayProcessor;
class MixerModuleProcessor;
class MuteProcessor;
class Processor;
}

namespace tmo::core {

class BooleanValueAtomNode;
class MixerModuleBase;
class DecimalValueAtomNode;
class SendModuleNode;
class VuMeterNode;

class MixerModuleNode : public ComponentNodeWithChildren, public MutingNode {
public:
    // Model to node.
    static constexpr uint32_t OUTPUT_DELAY_MESSAGE = 0;
    static constexpr uint32_t SOLO_MESSAGE = 1;
    static constexpr uint32_t MUTED_BY_SOLO_MESSAGE = 2;
    static constexpr uint32_t SENDS_KIND = 0;

    // What the model gives the node; atoms may be none (the node then makes
    // parameter nodes of its own at the given values).
    struct Setup {
        EngineObject* volume = nullptr;
        EngineObject* pan = nullptr;
        EngineObject* mute = nullptr;
        EngineObject* vuMeter = nullptr;
        double volumeValue = 1.0;
        double panValue = 0.0;
        bool muteValue = false;
        // The meter atom's channel setting (see VuMeterNode::channelsForSetting).
        int32_t meterChannelSetting = 3;
        bool solo = false;
        bool mutedBySoloInPlace = false;
        int32_t outputAlignmentCompensationDelay = 0;
    };

    // Throws engine::BadAllocation.
    MixerModuleNode(EngineObject* mixer, const Setup& setup);
    ~MixerModuleNode() override;

    engine::Outport* getOutport(engine::uint port) override;
    void connectInport(engine::uint port, const engine::Outport* outport) override;
    void build() override;
    void processMessage(engine::uint messageId, const engine::Arguments* arguments) override;
    void activate() override;
    void deactivate() override;
    engine::ProcessableAndProcessFunc chooseProcessFunc(engine::ProcessableOptions* options) override;
    void refreshSettingsNode() override;
    NodeChildContainerBase* getChildContainer(uint32_t index) override;
    // A parameter or meter node whose atom went first: its inputs fall back
    // to the shared constants (volume 0, centre, not muted).
    void forgetPart(EngineObjectNode* part) override;

    EngineObjectNode* getMuteSourceNode() override;
    // Builds the mute rule; the track mixer module replaces it.
    virtual void createMuteExpression();
    virtual void onInputConnected() {}
    // The meter's level state zeroed and published, the delayed outports
    // silent.
    virtual void clearAllBuffers();

    // Outport 0 of the mute source node, or the shared false value without
    // one: the mute state the sends (and the mute rule) follow.
    virtual engine::Outport* muteSourceOutport();

    // Audio thread, every block, from the owner.
    void setSignalPresent(bool value);
    bool isSignalPresent() const noexcept { return signalPresent; }

    void process(const engine::Context* context);
    // The lines the block reads first: the node's own and its parts' with
    // their ports and buffers.
    void addToPrefetchPlan(engine::PrefetchPlan& plan);

    engine::MixerModuleProcessor* getGainStage() const noexcept { return gainStage; }
    engine::MuteProcessor* getMuteStage() const noexcept { return muteStage; }
    engine::FixedDelayProcessor* getOutputDelay() const noexcept { return outputDelay; }
    engine::BoolExpressionProcessor* getMuteExpression() const noexcept { return muteExpression; }
    engine::BoolAttributeProcessor* getSoloSource() const noexcept { return soloSource; }
    engine::BoolAttributeProcessor* getMutedBySoloSource() const noexcept { return mutedBySoloSource; }
    DecimalValueAtomNode* getVolumeNode() const noexcept { return volumeNode; }
    DecimalValueAtomNode* getPanNode() const noexcept { return panNode; }
    BooleanValueAtomNode* getMuteNode() const noexcept { return muteNode; }
    VuMeterNode* getMeter() const noexcept { return meter; }
    engine::DelayedAudioOutport& getDelayedPreFader() noexcept { return delayedPreFader; }
    engine::DelayedAudioOutport& getDelayedPostFader() noexcept { return delayedPostFader; }
    const SharedNodeChildContainer<SendModuleNode>& getSends() const noexcept { return sends; }

protected:
    void doAddChildNode(uint32_t kind, EngineObjectNode* child, std::size_t index) override;
    void doRemoveChildNode(uint32_t kind, EngineObjectNode* child, std::size_t index) override;
    void doClearChildNodes(uint32_t kind) override;

    // Replaces the held mute expression (deleting the old one).
    void replaceMuteExpression(engine::BoolExpressionProcessor* expression);

    engine::MixerModuleProcessor* gainStage = nullptr;
    engine::MuteProcessor* muteStage = nullptr;
    engine::BoolAttributeProcessor* soloSource = nullptr;
    engine::BoolAttributeProcessor* mutedBySoloSource = nullptr;
    engine::BoolExpressionProcessor* muteExpression = nullptr;
    engine::Processor* extraLogic = nullptr;
    DecimalValueAtomNode* volumeNode = nullptr;
    DecimalValueAtomNode* panNode = nullptr;
    BooleanValueAtomNode* muteNode = nullptr;
    VuMeterNode* meter = nullptr;
    engine::FixedDelayProcessor* outputDelay = nullptr;
    const engine::Outport* channelInput = nullptr;
    SharedNodeChildContainer<SendModuleNode> sends;
    bool signalPresent = false;
    engine::DelayedAudioOutport delayedPreFader;
    engine::DelayedAudioOutport delayedPostFader;

private:
    void silenceDelayedOutports() noexcept;
    // The block's copies into the delayed outports (of its parity).
    void copyDelayedOutports(const engine::Context* context) noexcept;
    // The copies the last block owes, made now (nothing when none are owed).
    void payOwedCopies() noexcept;
    void copyDelayed(engine::DelayedAudioOutport& target, const engine::AudioBuffer* source,
                     const engine::Context* context) noexcept;
    void connectSend(SendModuleNode* send);
    // Model thread, while building: the model's sends as children, in order.
    void addModelSends();

    void releaseParts() noexcept;

    int32_t outputAlignmentDelay;
    // Count and length of the last processed block while it ran without
    // sends: its delayed copies are still owed.
    uint64_t owedChunkCount = 0;
    uint32_t owedChunkLength = 0;
    bool copiesOwed = false;
};

// Model thread: message 0 of `mixer`'s node for its output alignment delay,
// with the line when the node is a mixer module's.
void postOutputAlignmentDelay(MixerModuleBase& mixer);

} // namespace tmo::core
