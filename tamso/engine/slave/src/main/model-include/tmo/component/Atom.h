#pragma once

// Atom: a component whose processing is done by engine processors that the
// model side makes from a port layout and hands to the atom's node.
//
// Port configuration (sendPortConfigurationToNode): the channel count goes to
// the node (0x10000000, int32); then, for an atom whose processors are built
// from a port layout and that has a processor creator, a new layout and its
// processors (0x10000002: the layout, the list of processors; both owned by
// the node from then on). The node hands a replaced layout and list back
// (0x10000003, 0x10000004) and they are freed here, on the model thread.
//
// Object-manager thread throughout.

#include <cstdint>
#include <vector>

#include "tmo/core/AtomBase.h"

namespace engine {
class Processor;
class ProcessorCreatorSingletonBase;
struct Oversampling;
struct PortLayout;
}

namespace tmo::core {

class Atom : public AtomBase {
public:
    static constexpr uint32_t PORT_CONFIGURATION_MESSAGE = 0x10000002;
    // Model class trait: one processor per voice when effectively polyphonic.
    static constexpr uint8_t TRAIT_PER_VOICE = 0x04;

    // The processors of one configuration, owned by whoever holds the list.
    using ProcessorList = std::vector<engine::Processor*>;

    Atom() { setClassTraits(0); }

    // Store, then resend the port configuration when the atom has a node.
    void setChannelCount(ChannelCount* value) override;
    void setOversampling(Oversampling* value) override;
    // Resends the port configuration when the atom has a node.
    void polyphonyChanged(bool effectivelyPolyphonic) override;
    // Resends it only when the atom has a node and its channel count differs
    // from the one last sent.
    void sendChannelCountToNode() override;
    // Frees a layout (0x10000003) or a processor list (0x10000004) that the
    // node handed back; ignores other ids.
    void handleNodeMessage(uint32_t messageId, engine::ArgumentsToObject* arguments) override;

    // The generic atom node for an atom with a processor creator; no node
    // for one without (classes with a node of their own override this).
    EngineObjectNode* instantiateNode() override;
    // The factory of the atom's processors, or null for an atom without one.
    virtual engine::ProcessorCreatorSingletonBase* getProcessorCreator();
    // Called after a full port configuration was sent. Nothing here.
    virtual void portConfigurationSent();
    // Whether the atom's processors are built from a port layout.
    virtual bool usesProcessors();

    // See the class comment. Throws what building a processor throws; then
    // nothing is sent beyond the channel count and nothing is left allocated.
    void sendPortConfigurationToNode();

    // The rate the atom's node runs its ports at: the shared value of its
    // "oversampling" setting, 1x without one.
    const engine::Oversampling* getEngineOversampling() const;
    bool nodeTakesVoiceInports() const override { return true; }
    // The shared value of an "oversampling" setting, 1x for none.
    static const engine::Oversampling* engineOversamplingOf(const Oversampling* oversampling);

    // The layout of the atom's processors: `creator`, the port types of
    // "in_ports" and "out_ports" in order, the oversampling, the atom.
    engine::PortLayout* createPortLayout(engine::ProcessorCreatorSingletonBase* creator);
    // One processor, or one per voice of the polyphonic context for a
    // per-voice class under effectively polyphonic settings (none for no
    // voices), each built with (voice count, its index).
    ProcessorList* createVoiceProcessors(engine::PortLayout* layout);
    // How many processors createVoiceProcessors builds now.
    int32_t voiceProcessorCount() const;

    // The channel count last sent to the node.
    int32_t getSentChannelCount() const noexcept { return mSentChannelCount; }

private:
    int32_t mSentChannelCount = 1;
};

} // namespace tmo::core
