#pragma once

// DeviceChainNode: the ordered devices of a track (or of a nested chain) on
// the audio side. It runs its device nodes in list order once per block and
// passes audio and notes from each device to the next without copying:
// every device's inputs are connected once to the chain's running audio and
// running notes proxies, and while the block runs the chain re-points them
// at each device's outputs; a device that only passes its input through
// leaves them alone. A third proxy, the pre-effects audio, offers the signal
// before the effects (the input, or the instrument switcher's output).
//
//   inports: 0 audio, 1 notes, 2 the selector of the instrument switcher
//            (a track's clip gate), 3 the alternative audio (a track's
//            delayed playback)
//   outports: 0 the running audio proxy, 1 the chain's note mute
//
// Per block: preview notes merged into the note input, the input delays
// (the owner's compensation latency), the input meter, the devices with
// their output meters, the note mute (the chain's account of the notes that
// sound at its output), and on request a report of the loudest note-on.
// A chain with nothing to do loses its process function and then points its
// audio output straight at its input.
//
// Made and built on the "Object Manager" thread; messages, child edits and
// the block on the audio thread. The block allocates nothing.

#include <cstddef>
#include <cstdint>
#include <vector>

#include "engine/core/PortLayout.h"
#include "engine/event/Events.h"
#include "engine/port/Outport.h"
#include "engine/core/PrefetchPlan.h"
#include "engine/processor/AudioRoutingProcessors.h"
#include "engine/processor/GenericPdcDelayProcessor.h"
#include "tmo/engine/BufferClearing.h"
#include "tmo/component/ComponentNode.h"
#include "tmo/engine/NodeChildContainer.h"

namespace engine {
class ArgumentsToObject;
class NoteMuteProcessor;
template <class E>
class NoteMergeProcessor;
}

namespace tmo::core {

class DelayHandover;
class DeviceChainMeterNode;
class DeviceNode;
class HandedDelays;
class NodeManager;
class PreviewNotePlayerNode;
class SelectableAudioSourceNode;

class DeviceChainNode : public ComponentNodeWithChildren, public BufferClearing {
public:
    static constexpr engine::uint AUDIO_INPORT = 0;
    static constexpr engine::uint NOTE_INPORT = 1;
    static constexpr engine::uint CLIP_GATE_INPORT = 2;
    static constexpr engine::uint PLAYBACK_INPORT = 3;
    static constexpr engine::uint INPORT_COUNT = 4;
    static constexpr uint32_t DEVICE_KIND = 0;

    // Model to node.
    enum Message : uint32_t {
        OBSERVE_INPUT_EVENTS_MESSAGE = 1,         // bool
        POSITION_OF_FIRST_INSTRUMENT_MESSAGE = 2, // int32, -1 before the first device
    };
    // Node to model: the loudest note-on velocity of a block (float).
    static constexpr uint32_t EVENT_PLAYED_REPORT = 0;

    using NoteDelay = engine::GenericPdcDelayProcessor<engine::NoteEvent, engine::EventOutport>;

    // The model's values and member objects the node starts from (objects
    // may be null: the node then makes a part of its own).
    struct Setup {
        bool observeInputEvents = false;
        int32_t positionOfFirstInstrument = 0;
        EngineObject* inputMeter = nullptr;
        EngineObject* inputMeterVuAtom = nullptr;
        EngineObject* inputMeterNoteLedAtom = nullptr;
        int32_t inputMeterChannelSetting = 0;
        EngineObject* preFxAudioOutputSource = nullptr;
        EngineObject* previewNotePlayer = nullptr;
        // Devices of "playback_devices", in order (their nodes made on demand).
        std::vector<EngineObject*> playbackDevices;
    };

    explicit DeviceChainNode(EngineObject* chain);
    // Throws engine::BadAllocation.
    DeviceChainNode(EngineObject* chain, Setup setup);
    // The owned parts, and the devices whose deletion nobody queued (they
    // belong to their engine objects until then).
    ~DeviceChainNode() override;

    engine::Outport* getOutport(engine::uint port) override;
    void connectInport(engine::uint port, const engine::Outport* outport) override;
    void build() override;
    void processMessage(engine::uint messageId, const engine::Arguments* arguments) override;
    // Without a process function the audio output is the input itself.
    void processFuncChanged(const engine::ProcessableAndProcessFunc& record) override;
    void activate() override;
    void deactivate() override;
    engine::ProcessableAndProcessFunc chooseProcessFunc(engine::ProcessableOptions* options) override;
    void refreshSettingsNode() override;
    NodeChildContainerBase* getChildContainer(uint32_t index) override;
    bool isProcessedKind(uint32_t kind, EngineObjectNode*, std::size_t) override { return kind == DEVICE_KIND; }
    // Every device ends its held notes at the next block; contents clear.
    void clearAllBuffers() override;
    // The input meter, the preview player, the pre-effects source or a device
    // went with its own model object: the chain no longer uses it.
    void forgetPart(EngineObjectNode* part) override;

    // Port 0 audio, 1 notes: whether audible audio or notes reach the chain
    // in this block; the process function is chosen again on a change.
    void setInputActive(uint32_t port, bool value) override;
    // The same flags without choosing again (the owner refreshes itself).
    void setNotesPresent(bool value) noexcept { noteActivity = value; }
    void setAudioPresent(bool value) noexcept { audioActivity = value; }
    bool areNotesPresent() const noexcept { return noteActivity; }
    bool isAudioPresent() const noexcept { return audioActivity; }

    // The owner's compensation latency in samples (already clamped); model
    // thread while built, audio thread afterwards.
    void setInputDelay(int32_t samples);
    void setEventDelay(int32_t samples);
    // Both, to the compensation latency `samples` (clamped by the caller).
    // On the model thread the delays make their memory; on the audio thread
    // they take it from `handed`, which addCompensationParts (model thread)
    // filled for that message.
    void setCompensationDelay(int32_t samples);
    void setCompensationDelay(int32_t samples, HandedDelays& handed);
    void addCompensationParts(DelayHandover& handover, int32_t samples) const;
    int32_t getInputDelay() const noexcept { return inputAudioDelay.delay; }
    int32_t getEventDelay() const noexcept { return inputNoteDelay.getDelayTime(); }

    const engine::Outport* getInput(engine::uint port) const noexcept;
    std::size_t getDeviceCount() const noexcept { return devices.size(); }
    DeviceNode* getDevice(std::size_t index) const noexcept;
    engine::NoteMuteProcessor* getNoteMute() const noexcept { return noteMute; }
    engine::Outport* getPreFxOutport() noexcept { return &preFx; }
    DeviceChainMeterNode* getInputMeter() const noexcept { return inputMeter; }
    SelectableAudioSourceNode* getPreFxSource() const noexcept { return preFxSource; }
    engine::AudioSwitcherProcessor* getInstrumentSwitcher() const noexcept { return instrumentSwitcher; }
    bool isReleasePending() const noexcept { return releasePending; }
    // Every device ends its held notes in the next block. Audio thread.
    void raiseReleasePending() noexcept { releasePending = true; }

    // Re-wires the devices to the running proxies. Audio thread (or build).
    void connectDevices();
    // Counts the re-wirings and the devices' changes of what their blocks
    // read, so that an owner's prefetch plan can follow.
    uint32_t getWiringCount() const noexcept { return wiringCount; }
    // The lines the chain's block reads first: its own, its processors' and
    // every device's (DeviceNode::addToPrefetchPlan).
    void addToPrefetchPlan(engine::PrefetchPlan& plan);
    // The block. Audio thread; allocates nothing.
    void process(const engine::Context* context);

protected:
    void doAddChildNode(uint32_t kind, EngineObjectNode* child, std::size_t index) override;
    void doRemoveChildNode(uint32_t kind, EngineObjectNode* child, std::size_t index) override;
    void doClearChildNodes(uint32_t kind) override;
    // Sends a report to the chain's model object (tests record it instead).
    virtual void report(uint32_t messageId, engine::ArgumentsToObject* arguments);

private:
    engine::Outport* audioInputOrSilence() const noexcept;
    void runInstrumentSwitcher(const engine::Context* context, bool& audioPresent);
    void reportLoudestNoteOn();

    Setup setup;
    const engine::Outport* audioInput = nullptr;
    const engine::Outport* alternativeAudioInput = nullptr;
    const engine::Outport* noteInput = nullptr;
    const engine::Outport* selectorInput = nullptr;
    SharedNodeChildContainer<DeviceNode> devices;
    engine::NoteMergeProcessor<engine::NoteEvent>* noteMerge = nullptr;
    engine::NoteMuteProcessor* noteMute = nullptr;
    PreviewNotePlayerNode* previewPlayer = nullptr;
    SelectableAudioSourceNode* preFxSource = nullptr;
    engine::AudioSwitcherProcessor* instrumentSwitcher = nullptr;
    engine::FixedDelayProcessor inputAudioDelay;
    NoteDelay inputNoteDelay;
    engine::ProxyAudioOutport runningAudio;
    engine::ProxyAudioOutport preFx;
    engine::ProxyEventOutport runningNotes;
    DeviceChainMeterNode* inputMeter = nullptr;
    NodeManager* builtUnder;
    bool observeInputEvents = false;
    int32_t positionOfFirstInstrument = 0;
    bool noteActivity = false;
    bool audioActivity = false;
    bool releasePending = false;
    uint32_t wiringCount = 0;
};

} // namespace tmo::core
