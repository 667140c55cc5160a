#pragma once

// NestedDeviceChainNode: a chain of devices inside a device (a layer, a pad,
// a branch of a selector). It wraps an embedded DeviceChainNode, feeds it
// from the outer inputs (or from its own note input, which its container
// fills), and offers the chain's output through two proxies: the mixer's or
// the output delay's audio and the chain's notes while it works, the outer
// inputs themselves while it idles. An idle chain suspends itself and costs
// its parent one test; input activity, a child's new work or the channel's
// activation wake it.
//
//   inports: 0 audio, 1 notes          outports: 0 audio proxy, 1 notes proxy
//
// A change of the note channel filter or override ends the notes that sound
// in the chain at the last frame of the next block (note-offs and pedal-ups
// written into the dedicated note input, or, without one, the embedded
// chain's release).
//
// Made and built on the "Object Manager" thread; messages and the block on
// the audio thread (or, inside a parallel container, on one pool worker per
// block). The block allocates nothing.

#include <cstdint>
#include <memory>

#include "engine/event/Events.h"
#include "engine/port/Outport.h"
#include "engine/processor/AudioRoutingProcessors.h"
#include "tmo/component/ComponentNode.h"

namespace tmo::core {

class AudioDestinationNode;
class DeviceChainNode;

class NestedDeviceChainNode : public ComponentNode {
public:
    enum Message : uint32_t {
        IS_FOR_DRUMS_MESSAGE = 0,             // bool
        IS_FOR_EFFECT_MESSAGE = 1,            // bool
        HAS_DEDICATED_NOTE_INPUT_MESSAGE = 2, // bool
        PLAY_NOTE_MESSAGE = 3,                // int32
        ACTIVE_MESSAGE = 4,                   // bool, the channel's "active"
        COMPENSATION_LATENCY_MESSAGE = 5,     // int32 samples, clamped; then its delay parts
        OUTPUT_ALIGNMENT_DELAY_MESSAGE = 6,   // int32 samples, clamped; then its line
        FILTER_NOTE_CHANNEL_MESSAGE = 7,      // int32, -1 for every channel
        OVERRIDE_NOTE_CHANNEL_MESSAGE = 8,    // int32, -1 for none
        HAS_DEPENDENCIES_MESSAGE = 9,         // bool
    };
    static constexpr uint16_t NOTE_INPUT_CAPACITY = 1024;

    // The model's values and member objects the node starts from.
    struct Setup {
        bool channelActive = true;
        int32_t filterChannel = -1;
        int32_t overrideChannel = -1;
        bool isForDrums = false;
        bool isForEffect = false;
        bool hasDedicatedNoteInput = false;
        bool hasDependencies = false;
        int32_t playNote = 60;
        int32_t compensationLatency = 0;
        int32_t outputAlignmentDelay = 0;
        // Their nodes are made at build (null: none).
        EngineObject* mixer = nullptr;
        EngineObject* summationPoint = nullptr;
    };

    // Takes `embedded` (the device chain's node, built) as its own part.
    // Throws engine::BadAllocation.
    NestedDeviceChainNode(EngineObject* nestedChain, const Setup& setup, DeviceChainNode* embedded);
    ~NestedDeviceChainNode() override;

    engine::Outport* getOutport(engine::uint port) override;
    void connectInport(engine::uint port, const engine::Outport* outport) override;
    void build() override;
    void processMessage(engine::uint messageId, const engine::Arguments* arguments) override;
    void processFuncChanged(const engine::ProcessableAndProcessFunc& record) override;
    void activate() override;
    void deactivate() override;
    void invalidateProcessFunc(engine::Processable* changedChild) override;
    // Always the block; idleness is the suspended flag.
    engine::ProcessableAndProcessFunc chooseProcessFunc(engine::ProcessableOptions* options) override;
    void refreshSettingsNode() override;
    uint32_t getInputPortCount() const override { return 2; }
    uint32_t getOutputPortCount() const override { return 2; }
    uint32_t getInputPortType(uint32_t index) const override;
    uint32_t getOutputPortType(uint32_t index) const override;
    // Ends what sounds in the chain and clears the mixer's delay lines.
    void clearAllBuffers();
    void forgetPart(EngineObjectNode* part) override;

    // Whether audible audio or notes reach the chain in this block; a change
    // is passed to the embedded chain and wakes an idle chain. Audio thread.
    void setInputActivity(bool audio, bool notes);

    // The dedicated note input (null without "has_dedicated_note_input").
    engine::EventOutport* getDedicatedNoteInput() const noexcept { return dedicatedNoteInput.get(); }
    // The dedicated note input, else null: where a container copies notes.
    engine::EventBufferBase* noteInputBuffer() const noexcept;
    DeviceChainNode& getEmbeddedChain() const noexcept { return *embedded; }
    const engine::FixedDelayProcessor& getOutputDelay() const noexcept { return outputDelay; }
    ComponentNode* getMixer() const noexcept { return mixer; }
    bool isChannelActive() const noexcept { return channelActive; }
    bool hasDependencies() const noexcept { return dependent; }
    bool isForEffect() const noexcept { return forEffect; }
    bool isForDrums() const noexcept { return forDrums; }
    int32_t getPlayNote() const noexcept { return playNote; }
    int32_t getFilterChannel() const noexcept { return filterChannel; }
    int32_t getOverrideChannel() const noexcept { return overrideChannel; }
    bool isAudioInputActive() const noexcept { return audioInputActive; }
    bool isNotesInputActive() const noexcept { return notesInputActive; }
    // Copies `event` into the note input when the filter passes it, on the
    // override channel (a MIDI message's status nibble too); false when
    // nothing was written (filtered, or no note input of its own).
    bool receiveNote(const engine::NoteEvent& event);
    // Whether the filter lets an event of `channel` through.
    bool passesFilter(int32_t channel) const noexcept { return filterChannel == -1 || filterChannel == channel; }
    // Held or sustained notes, or a pedal down, at the chain's output.
    bool holdsNotes() const noexcept;
    // The audio the proxy offers, resolved.
    const engine::AudioBuffer* outputAudio() const noexcept { return audioOut.resolveAudio(); }

    // Set by a parallel container for the block. Audio thread or one worker.
    bool processedThisBlock = false;

    // The block. Audio thread (or one pool worker); allocates nothing.
    void process(const engine::Context* context);

private:
    void relinkOutputs();
    void relinkInputs();
    void writeChannelReleases(const engine::Context* context);
    void passActivityToChain(bool audio, bool notes);
    void makeDedicatedNoteInput();
    bool idle() const noexcept;

    Setup setup;
    DeviceChainNode* embedded;
    engine::FixedDelayProcessor outputDelay;
    ComponentNode* mixer = nullptr;
    // A destination node, not a component: it sums what is routed to the chain.
    AudioDestinationNode* summationPoint = nullptr;
    std::unique_ptr<engine::EventOutport> dedicatedNoteInput;
    std::unique_ptr<engine::AudioOutport> auxiliaryAudioInput;
    engine::ProxyAudioOutport audioOut;
    engine::ProxyEventOutport notesOut;
    // Not written through; held mutable because proxies forward to them.
    engine::Outport* outerAudio;
    engine::Outport* outerNotes;
    bool forEffect = false;
    bool forDrums = false;
    bool dependent = false;
    int32_t playNote = 60;
    bool channelActive = true;
    int32_t filterChannel = -1;
    int32_t overrideChannel = -1;
    bool filterChanged = false;
    bool overrideChanged = false;
    bool audioInputActive = false;
    bool notesInputActive = false;
};

} // namespace tmo::core
