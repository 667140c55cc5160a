#pragma once

// DeviceNode: one device of a device chain, on the audio side. It makes no
// sound itself: it owns the node of the device's contents and wraps it in a
// fixed frame that gives every device the same behaviour.
//
//   input audio --+--> dry audio delay --> audio switcher (0) --> audio out
//                 +--> contents (0) ------> audio switcher (1)
//   input notes --+--> dry note delay ---> note switch (0) ----> notes out
//                 +--> note mute --> contents (1) --> note switch (1)
//
// The switchers and the note mute follow the device's "enabled" value (the
// constant "off" while the engine is not ready), so a switched-off device
// fades to its input, delayed by the contents' reported delay, ends the
// notes it holds and takes no new ones. Block by block `process` decides
// whether the contents run at all: a device heard only dry does not run
// (and deactivates) its contents.
//
// The chain reads and writes some fields directly: `audioArriving` and
// `notesArriving` (set by the chain each block), `runRequest` (raised by the
// contents when they need a block), and reads `effectiveActive`, `active`
// and the dry audio delay's time (the device's delay in samples).
//
// Made and built on the "Object Manager" thread; messages, activation and
// `process` on the audio thread. `process` allocates nothing.

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "engine/core/PortLayout.h"
#include "engine/core/PrefetchPlan.h"
#include "engine/event/Events.h"
#include "engine/processor/AudioRoutingProcessors.h"
#include "engine/processor/GenericPdcDelayProcessor.h"
#include "engine/processor/NoteProcessors.h"
#include "tmo/device/AuxiliaryDeviceGridNode.h"
#include "tmo/engine/BufferClearing.h"
#include "tmo/control/BooleanValueAtomNode.h"
#include "tmo/component/ComponentNode.h"
#include "tmo/device/DeviceChainMeterNode.h"
#include "tmo/analysis/EngineAnalysisHelperNode.h"
#include "tmo/routing/SelectableAudioSourceNode.h"
#include "tmo/routing/SelectableNoteSourceNode.h"

namespace tmo::core {

class DelayHandover;
class HandedDelays;

// The model's values and member objects the node starts from. Objects
// may be null (a test, or a member the device lacks); the contents are
// taken from `contentsObject` (its node, made on demand) or, without
// one, `contentsNode` (owned from then on).
struct DeviceNodeSetup {
    bool hasAudioOutput = true;
    bool hasNoteOutput = false;
    bool effectiveActive = true;
    bool engineReady = true;
    bool enabled = true;
    int32_t contentsDelay = 0;
    EngineObject* contentsObject = nullptr;
    ComponentNode* contentsNode = nullptr;
    EngineObject* enabledAtom = nullptr;
    EngineObject* outputMeter = nullptr;
    EngineObject* outputMeterVuAtom = nullptr;
    EngineObject* outputMeterNoteLedAtom = nullptr;
    int32_t outputMeterChannelSetting = 0;
    EngineObject* audioOutputSource = nullptr;
    EngineObject* noteOutputSource = nullptr;
    EngineObject* modulatorGrid = nullptr;
    EngineObject* sharedMemoryHelper = nullptr;
};

class DeviceNode : public ComponentNodeWithChildren, public BufferClearing {
public:
    // Model to node.
    enum Message : uint32_t {
        CONTENTS_MESSAGE = 0,         // pointer: the contents' node (not deleted when replaced)
        CONTENTS_DELAY_MESSAGE = 1,   // int32 samples, clamped to the engine's delay range
        EFFECTIVE_ACTIVE_MESSAGE = 2, // bool
        HAS_AUDIO_OUTPUT_MESSAGE = 3, // bool
        HAS_NOTE_OUTPUT_MESSAGE = 4,  // bool
        ENGINE_READY_MESSAGE = 5,     // bool
    };
    static constexpr std::size_t PRE_LIST_RESERVE = 9;

    using NoteDelay = engine::GenericPdcDelayProcessor<engine::NoteEvent, engine::EventOutport>;

    using Setup = DeviceNodeSetup;

    // Throws engine::BadAllocation; a half-made node is torn down in reverse.
    DeviceNode(EngineObject* device, const Setup& setup);
    // The embedded parts in reverse order, then the contents node.
    ~DeviceNode() override;

    // 0: the audio switcher's outport while the device has audio output;
    // 1: the note switch's while it has note output or a dry note delay.
    engine::Outport* getOutport(engine::uint port) override;
    // 0: the audio input (connectInputs on a change); 1: the note input of
    // the note mute and the dry note delay (null disconnects both).
    void connectInport(engine::uint port, const engine::Outport* outport) override;
    void build() override;
    void processMessage(engine::uint messageId, const engine::Arguments* arguments) override;
    // Tells the user interface whether the device is processed.
    void processFuncChanged(const engine::ProcessableAndProcessFunc& record) override;
    void activate() override;
    void deactivate() override;
    // Outputs re-wired and the pre-list rebuilt at the next block.
    void invalidateProcessFunc(engine::Processable* changedChild) override;
    // `process` while effectively active and the contents (or the output
    // meter) have a process function.
    engine::ProcessableAndProcessFunc chooseProcessFunc(engine::ProcessableOptions* options) override;
    void refreshSettingsNode() override;
    // Active when effectively active under an active parent; else inactive.
    void updateActiveState();
    // Ends held notes at the next block and passes the call to the contents.
    void clearAllBuffers() override;
    // The contents went with their own model object: heard dry from now on.
    void forgetPart(EngineObjectNode* part) override;

    // Wiring (audio thread, or while the node is built).
    void connectInputs();
    void connectOutputs();

    // The block. Audio thread; allocates nothing.
    void process(const engine::Context* context);
    // The lines the chain and `process` read first: the node's own fields,
    // the wrapper parts in use with their ports, and the contents.
    void addToPrefetchPlan(engine::PrefetchPlan& plan);
    // Whether the lines of the last plan went stale since it was asked
    // (the enabled value went to sleep or woke); the flag is cleared.
    bool takePlanChange() noexcept
    {
        const bool changed = planChanged;
        planChanged = false;
        return changed;
    }

    ComponentNode* getContentsNode() const noexcept { return contents; }
    bool hasAudioOutput() const noexcept { return audioOutput; }
    bool hasNoteOutput() const noexcept { return noteOutput; }
    bool isEngineReady() const noexcept { return engineReady; }
    int32_t getDelay() const noexcept { return dryAudioDelay.delay; }
    // Whether the note path exists: note output or a dry note delay.
    bool passesNotes() const noexcept { return noteOutput || dryNoteDelay.getDelayTime() > 0; }
    const engine::Outport* getAudioInput() const noexcept { return audioInput; }

    BooleanValueAtomNode& getEnabledNode() noexcept { return enabledNode; }
    DeviceChainMeterNode& getOutputMeter() noexcept { return outputMeter; }
    SelectableAudioSourceNode& getAudioOutputSource() noexcept { return audioOutputSource; }
    SelectableNoteSourceNode& getNoteOutputSource() noexcept { return noteOutputSource; }
    AuxiliaryDeviceGridNode& getModulatorGrid() noexcept { return modulatorGrid; }
    engine::NoteMuteProcessor& getNoteMute() noexcept { return noteMute; }
    engine::NoteSwitchProcessor& getNoteSwitch() noexcept { return noteSwitch; }
    engine::FadingAudioSwitcherProcessor& getAudioSwitcher() noexcept { return audioSwitcher; }
    engine::FixedDelayProcessor& getDryAudioDelay() noexcept { return dryAudioDelay; }
    NoteDelay& getDryNoteDelay() noexcept { return dryNoteDelay; }
    // Model thread: what message 1 brings for a contents delay of `samples`
    // (clamped here): the dry audio's line, then the dry notes' ring.
    void addDelayParts(DelayHandover& handover, int32_t samples) const;

    // Written by the chain each block.
    bool notesArriving = false;
    bool audioArriving = false;
    // Raised by the contents on their parent: run them in the next block.
    bool runRequest = false;
    bool effectiveActive;

protected:
    // A device has no child kinds of its own.
    void doAddChildNode(uint32_t, EngineObjectNode*, std::size_t) override {}
    void doRemoveChildNode(uint32_t, EngineObjectNode*, std::size_t) override {}
    void doClearChildNodes(uint32_t) override {}

private:
    // The embedded nodes that stand for member objects of the device.
    std::array<EngineObjectNode*, 5> embeddedParts() noexcept;
    void writeActivity(uint32_t value) noexcept;
    void settleIdleOutputs();
    void adoptContents(ComponentNode* node);
    // `handed`: the parts message 1 brought (audio thread); none while
    // building, where the delays make their own.
    void setDelay(int32_t samples, HandedDelays* handed = nullptr);

    ComponentNode* contents = nullptr;
    EngineObject* contentsObject;
    BooleanValueAtomNode enabledNode;
    DeviceChainMeterNode outputMeter;
    SelectableAudioSourceNode audioOutputSource;
    SelectableNoteSourceNode noteOutputSource;
    AuxiliaryDeviceGridNode modulatorGrid;
    engine::NoteMuteProcessor noteMute;
    engine::NoteSwitchProcessor noteSwitch;
    engine::FadingAudioSwitcherProcessor audioSwitcher;
    engine::FixedDelayProcessor dryAudioDelay;
    NoteDelay dryNoteDelay;
    EngineSharedMemoryHelperNode activityCell;
    std::vector<engine::ProcessableAndProcessFunc> preList;
    bool preListDirty = true;
    bool planRunsEnabledNode = false;
    bool planChanged = false;
    bool noteOutput;
    bool audioOutput;
    bool engineReady;
    int32_t initialDelay;
    const engine::Outport* audioInput = nullptr;
};

// Whether a selector outport (bool events) asks for the processed input in
// this block: a change inside the block, or "on" as the value in force. The
// block-start state is the first event when it is the only one and stands
// at the block start (stamped kCarriedOver or 0); no events at all select
// the processed input. Audio thread.
bool selectorWantsProcessed(const engine::Outport* selector) noexcept;

// The node of a native device (one whose contents are modular contents of
// this system): a device node under its own class name.
class NativeDeviceNode final : public DeviceNode {
public:
    using DeviceNode::DeviceNode;
};

} // namespace tmo::core
