#pragma once

// Routing component nodes: how a device inside a device chain reaches the
// routing layer.
//
// Source components bring the source chosen by their selector ("source", a
// SourceSelectorNode they hold as a part) into the device:
// - AudioInputSourceRoutingComponentNode and
//   SidechainAudioSourceRoutingComponentNode expose, on outport 0, a proxy
//   whose target is chosen anew every block: the selector's delayed audio
//   while it compensates, else the selected source's own outport, else the
//   sidechain's connected fallback (inport 0), else silence. The audio input
//   declares one note-trigger inport that nothing reads.
// - NoteSourceRoutingComponentNode copies the selected source's notes (or,
//   without one, those of its connected inport 0) into an outport of its own
//   and keeps which keys they hold, so that when its input is re-connected
//   away from a selected source the held keys are released at time 0.
// Message 0 sets the has-source flag (bit 1 of `nodeFlags`), which the
// device chain may read.
//
// Destination components hand the device's signal out as a source that
// destinations can list ("source_to_pull", held as a part):
// - AudioOutDestinationRoutingComponentNode: a send source (or the selectable
//   audio source the schema allows in its place) carrying the outport
//   connected to any inport, by reference.
// - NoteOutDestinationRoutingComponentNode: a selectable note source exposing
//   the outport connected to inport 0; inport 1 takes integer events whose
//   first value of a block becomes the source's MIDI channel.
// Both return a shared empty note-trigger outport for outport 0.
//
// Threads: made and built on the "Object Manager" thread; messages,
// connections and the process functions on the audio thread.

#include <cstdint>

#include "engine/event/NoteState.h"
#include "engine/port/Outport.h"
#include "tmo/component/ComponentNode.h"

namespace engine {
struct Context;
}

namespace tmo::core {

class SelectableNoteSourceNode;
class SendAudioSourceNode;
class SourceSelectorNode;

class SourceRoutingComponentNode : public ComponentNode {
public:
    static constexpr uint32_t HAS_SOURCE_MESSAGE = 0;
    static constexpr uint8_t HAS_SOURCE_FLAG = 1 << 1;

    using ComponentNode::ComponentNode;
    ~SourceRoutingComponentNode() override;

    // Takes the node of the model's "source" (made when missing; a different
    // previous one is deleted) and the has-source value.
    void build() override;
    void processMessage(engine::uint messageId, const engine::Arguments* arguments) override;
    void activate() override;
    void deactivate() override;
    void forgetPart(EngineObjectNode* part) override;
    uint32_t getOutputPortCount() const override { return 1; }
    uint32_t getInputPortCount() const override { return 1; }

    bool hasSource() const noexcept { return (nodeFlags & HAS_SOURCE_FLAG) != 0; }
    SourceSelectorNode* getSelector() const noexcept { return selector; }

protected:
    void setHasSource(bool value) noexcept;

    SourceSelectorNode* selector = nullptr;
};

class AudioSourceRoutingComponentNode : public SourceRoutingComponentNode {
public:
    using SourceRoutingComponentNode::SourceRoutingComponentNode;

    // Silence until the first block; no fallback.
    void build() override;
    engine::Outport* getOutport(engine::uint port) override { return port == 0 ? &output : nullptr; }
    uint32_t getOutputPortType(uint32_t index) const override;
    engine::ProcessableAndProcessFunc chooseProcessFunc(engine::ProcessableOptions* options) override;

    // Audio thread: runs the selector and points the output at this block's
    // target (see the file note).
    void process(const engine::Context* context);

protected:
    engine::ProxyAudioOutport output;
    const engine::Outport* fallback = nullptr;
};

class AudioInputSourceRoutingComponentNode : public AudioSourceRoutingComponentNode {
public:
    using AudioSourceRoutingComponentNode::AudioSourceRoutingComponentNode;

    // Its only inport carries nothing it reads.
    void connectInport(engine::uint port, const engine::Outport* outport) override {}
    uint32_t getInputPortType(uint32_t index) const override;
};

class SidechainAudioSourceRoutingComponentNode : public AudioSourceRoutingComponentNode {
public:
    using AudioSourceRoutingComponentNode::AudioSourceRoutingComponentNode;

    // Port 0: the fallback heard while nothing selected gives audio.
    void connectInport(engine::uint port, const engine::Outport* outport) override;
    uint32_t getInputPortType(uint32_t index) const override;
};

class NoteSourceRoutingComponentNode : public SourceRoutingComponentNode {
public:
    static constexpr uint16_t OUTPUT_CAPACITY = 32;

    using SourceRoutingComponentNode::SourceRoutingComponentNode;
    ~NoteSourceRoutingComponentNode() override;

    // No held keys; makes the output (throws engine::BadAllocation).
    void build() override;
    engine::Outport* getOutport(engine::uint port) override;
    // Port 0; when the selector gives no notes, the keys held so far are
    // released in the next block.
    void connectInport(engine::uint port, const engine::Outport* outport) override;
    uint32_t getInputPortType(uint32_t index) const override;
    uint32_t getOutputPortType(uint32_t index) const override;
    engine::ProcessableAndProcessFunc chooseProcessFunc(engine::ProcessableOptions* options) override;

    // Audio thread; allocates nothing.
    void process(const engine::Context* context);

    const engine::NoteState& getNoteState() const noexcept { return notes; }

private:
    // The selected source's notes as readers take them now, or none.
    const engine::EventBufferBase* selectedNotes() const noexcept;

    engine::NoteState notes;
    bool flush = false;
    engine::EventOutport* output = nullptr;
    const engine::Outport* connected = nullptr;
};

class DestinationRoutingComponentNode : public ComponentNode {
public:
    using ComponentNode::ComponentNode;
    ~DestinationRoutingComponentNode() override;

    // Takes the node of the model's "source_to_pull" (made when missing; a
    // different previous one is deleted).
    void build() override;
    // Port 0: the shared empty note-trigger outport.
    engine::Outport* getOutport(engine::uint port) override;
    void activate() override;
    void deactivate() override;
    void forgetPart(EngineObjectNode* part) override;
    uint32_t getInputPortCount() const override { return 1; }

    EngineObjectNode* getPulledSource() const noexcept { return pulled; }

protected:
    EngineObjectNode* pulled = nullptr;
};

class AudioOutDestinationRoutingComponentNode : public DestinationRoutingComponentNode {
public:
    using DestinationRoutingComponentNode::DestinationRoutingComponentNode;

    // Any port: the pulled source carries `outport`.
    void connectInport(engine::uint port, const engine::Outport* outport) override;
    uint32_t getInputPortType(uint32_t index) const override;
    engine::ProcessableAndProcessFunc chooseProcessFunc(engine::ProcessableOptions* options) override;

    void process(const engine::Context* context);
};

class NoteOutDestinationRoutingComponentNode : public DestinationRoutingComponentNode {
public:
    static constexpr engine::uint NOTES_INPORT = 0;
    static constexpr engine::uint CHANNEL_INPORT = 1;

    using DestinationRoutingComponentNode::DestinationRoutingComponentNode;

    void build() override;
    void forgetPart(EngineObjectNode* part) override;
    void connectInport(engine::uint port, const engine::Outport* outport) override;
    uint32_t getInputPortCount() const override { return 2; }
    // 12 for port 0, 25 for port 1; any other port stops the process.
    uint32_t getInputPortType(uint32_t index) const override;
    engine::ProcessableAndProcessFunc chooseProcessFunc(engine::ProcessableOptions* options) override;

    // Audio thread: the block's first channel value, then the source.
    void process(const engine::Context* context);

private:
    SelectableNoteSourceNode* noteSource = nullptr;
    const engine::Outport* channelInput = nullptr;
};

} // namespace tmo::core
