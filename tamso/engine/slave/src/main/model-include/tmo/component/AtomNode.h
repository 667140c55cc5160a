#pragma once

// Atom nodes: the graph side of atoms. A node holds one processor, or one per
// voice when its atom runs polyphonically, and runs them with one of four
// process functions (all voices or the masked ones, at the engine rate or
// oversampled) unless its single processor can publish its own record.
//
// Ownership across threads: a port configuration (layout and processors) is
// made on the model thread, arrives in a batch (0x10000002), is used by the
// audio thread until the next one arrives, and travels back to the atom to be
// freed on the model thread (0x10000003, 0x10000004). The one exception:
// setChannelCount below 2 deletes surplus voice processors where it runs.

#include <cstdint>
#include <vector>

#include "engine/core/Processor.h"
#include "tmo/component/ComponentNode.h"

namespace engine {
struct PortLayout;
}

namespace tmo::core {

class Atom;

class AbstractAtomNode : public ComponentNode {
public:
    static constexpr uint32_t PORT_CONFIGURATION_MESSAGE = 0x10000002;
    static constexpr uint32_t FREE_LAYOUT_MESSAGE = 0x10000003;
    static constexpr uint32_t DELETE_PROCESSORS_MESSAGE = 0x10000004;

    enum Flags : uint8_t {
        ready = 1,            // every voice processor has its required event inports connected
        multipleChannels = 2,
        perVoiceProcessors = 4,
        noDelegation = 8,     // never publish the processor's own record
    };

    explicit AbstractAtomNode(EngineObject* atom);
    // Deletes the processors and the layout it holds.
    ~AbstractAtomNode() override;

    engine::Outport* getOutport(engine::uint port) override;
    void connectInport(engine::uint port, const engine::Outport* outport) override;
    void build() override;
    void processMessage(engine::uint messageId, const engine::Arguments* arguments) override;
    void activate() override;
    void deactivate() override;
    void activateVoice(engine::uint voice) override;
    void deactivateVoice(engine::uint voice) override;
    engine::ProcessableAndProcessFunc chooseProcessFunc(engine::ProcessableOptions* options) override;
    engine::Outport* getVoiceOutport(uint32_t port, uint32_t voice) override;
    void connectVoiceInport(uint32_t port, uint32_t voice, const engine::Outport* outport) override;
    bool hasMultipleChannels() const override { return channelCount > 1; }
    bool hasPerVoiceProcessors() const override { return channelCount > 1; }
    uint32_t getInputPortCount() const override;
    uint32_t getOutputPortCount() const override;
    uint32_t getInputPortType(uint32_t index) const override;
    uint32_t getOutputPortType(uint32_t index) const override;
    void setChannelCount(uint32_t count) override;

    bool hasVoiceInports() const override { return channelCount > 1; }
    bool hasVoiceOutports() const override { return channelCount > 1; }
    // Whether a root generic module may run this node's voices on several
    // threads at once (each voice on one thread).
    virtual bool supportsParallelVoices() const { return true; }

    // One byte per voice of the enclosing polyphonic module, its voices'
    // current states (null outside one).
    virtual const std::vector<uint8_t>* getVoiceMask() const;
    virtual void prepareVoiceProcessor(engine::Processor* processor) {}
    virtual void forwardMessageToProcessors(engine::uint messageId, const engine::Arguments* arguments);
    virtual void polyphonyChanged(bool polyphonic) {}

    const std::vector<engine::Processor*>& getVoiceProcessors() const noexcept { return processors; }
    const engine::PortLayout* getLayout() const noexcept { return layout; }
    uint8_t getFlags() const noexcept { return flags; }
    bool runsAllVoices() const noexcept { return allVoices; }

protected:
    // Takes the processors of `incoming` (which receives the old ones) and
    // disposes of the old list: at once on the model thread, else back to the atom.
    void setVoiceProcessors(std::vector<engine::Processor*>* incoming);
    void updateProcessorActivation();
    Atom* getAtom() const;

    std::vector<engine::Processor*> processors;
    engine::PortLayout* layout = nullptr;
    uint8_t flags = 0;
    bool allVoices = true;

private:
    void replaceLayout(engine::PortLayout* incoming);
    void processAllVoices(const engine::Context* context);
    void processAllVoicesOversampled(const engine::Context* context);
    void processMaskedVoices(const engine::Context* context);
    void processMaskedVoicesOversampled(const engine::Context* context);
    void handBack(uint32_t messageId, void* pointer);
};

// The node most atom classes build.
class AtomNode : public AbstractAtomNode {
public:
    using AbstractAtomNode::AbstractAtomNode;
};

} // namespace tmo::core
