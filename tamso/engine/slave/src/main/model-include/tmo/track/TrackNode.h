#pragma once

// TrackNode: the audio side of one track. It owns every processor and part
// node the track needs, wires them into the track's graph and runs them in a
// fixed order once per block:
//
//   playback: track sequencer -> lane sequencer -> clip sequencer -> note
//   lanes (clip audio and notes) and the automation lanes;
//   audio: clip audio -> input delay -> monitor switch (the live input while
//   the track monitors) -> adder (+ audio routed to the track) -> device
//   chain -> mixer (volume, pan, mute, solo) -> output;
//   notes: clip notes -> playback-note delay -> playback gate -> merged with
//   the live notes (passed only while monitoring) -> MIDI parameters ->
//   merged with preview and routed notes -> device chain; the chain's notes
//   -> output gate (closed while the mixer mutes) -> note-output delay.
//
// Outports: 0 the mixer's final output (after its alignment delay), 1 its
// mute-stage output, 2 its effective mute (bool events).
//
// Model messages (processMessage): 10 track type; 14-18 note settings; 20
// active; 21 compensation latency; 22 input and sequencer delays; 23
// note-output delay; 0x400000F2 arm; 0x40000AA7 monitor mode; 0x4000121C
// can monitor the selected source. Delays arrive as any int32 from the user
// interface: they are computed in 64 bits and clamped to 0 ... 2 x rate - 1.
//
// Notices to the model (launched, slot record, back to arrangement) wait in a
// ring of 128 until their sound leaves the engine (the block's length less
// the document's total processing delay); a full ring delivers its oldest
// notice at once rather than losing it.
//
// Parts: made from the track's members (`Members`, the node of each member
// object) or, where the track gives none, made by the node itself. Every
// part is held (`partHolder`): the node deletes what it still holds with
// itself; a part whose own deletion is applied first is forgotten, so each
// node is freed once whichever path comes first.
//
// Memory: the parts the node makes or has made while it is constructed,
// built and refreshed on the "Object Manager" thread (its members' nodes,
// their processors, ports and buffers, and the devices of its chain) come
// from the node's own part arena, so that a block walks one track's parts in one stretch of memory.
// Who deletes a part does not change; the arena's chunks go once their last
// part has gone.
//
// Threads: constructed and built on the "Object Manager" thread; second
// build phase, messages, child edits and the block on the audio thread. A
// block asks for a slice of the plan its runner names ahead (the next
// track's, PrefetchLookahead.h) at each of its stages.

#include <cstdint>
#include <random>
#include <vector>

#include "engine/core/PartArena.h"
#include "engine/core/PrefetchPlan.h"
#include "engine/event/Events.h"
#include "engine/port/Outport.h"
#include "tmo/control/ParameterOwnerTrack.h"
#include "tmo/device/MixerModuleNode.h"
#include "tmo/device/MixerOwnerNode.h"
#include "tmo/routing/SourceSelectorOwner.h"
#include "tmo/sequencer/SequencedTrack.h"
#include "tmo/track/TrackOrTrackGroupNode.h"

namespace base::core {
class Object;
}

namespace engine {
class AdditionProcessor22;
class ArgumentsToObject;
class FadingAudioSwitcherProcessor;
class FixedDelayProcessor;
class NoteMuteProcessor;
template <class E, class O>
class GenericPdcDelayProcessor;
template <class E>
class NoteMergeProcessor;
}

namespace tmo::core {

class AutoMonitorProcessor;
class AutomationLaneNode;
class BooleanValueAtomNode;
class ClipSequencerProcessor;
class DelayHandover;
class DeviceChainNode;
class HandedDelays;
class MatrixTrackSlotsNode;
class MidiParameterContainerNode;
class NoteDestinationNode;
class NoteLaneSequencerChain;
class NoteLedAtomNode;
class NoteObserverAtomNode;
class PreviewNotePlayerNode;
class SelectableAudioSourceNode;
class SelectableNoteSourceNode;
class SourceSelectorNode;
class TrackAudioDestinationNode;
class TrackAutomationLanesProcessor;
class TrackFeedbackNode;
class TrackLaneSequencerProcessor;
class TrackMixerModuleNode;
class TrackRecorderNode;
class TrackSequencerProcessor;
class TrackTimelineNode;
class VuMeterNode;

using NoteDelayProcessor = engine::GenericPdcDelayProcessor<engine::NoteEvent, engine::EventOutport>;
using BoolValueDelayProcessor = engine::GenericPdcDelayProcessor<engine::BoolEvent, engine::DiscreteParameterOutport>;
using NoteMerge = engine::NoteMergeProcessor<engine::NoteEvent>;

class TrackNode : public TrackOrTrackGroupNode,
                  public ParameterOwnerTrackNode,
                  public SourceSelectorOwner,
                  public MixerOwnerNode,
                  public SequencedTrack {
public:
    // Model to node.
    enum Message : uint32_t {
        TRACK_TYPE_MESSAGE = 10,
        CONVERT_PITCH_BEND_MESSAGE = 14,
        PITCH_BEND_RANGE_UP_MESSAGE = 15,
        PITCH_BEND_RANGE_DOWN_MESSAGE = 16,
        FILTER_NOTE_CHANNEL_MESSAGE = 17,
        OVERRIDE_NOTE_CHANNEL_MESSAGE = 18,
        ACTIVE_MESSAGE = 20,
        COMPENSATION_LATENCY_MESSAGE = 21,
        INPUT_DELAYS_MESSAGE = 22,
        NOTE_OUTPUT_DELAY_MESSAGE = 23,
        // The launcher (processLaunchMessage).
        LAUNCH_CLIP_MESSAGE = 0,
        LAUNCH_LAST_CLIP_MESSAGE = 1,
        LAUNCH_FROM_BEAT_TIME_MESSAGE = 2,
        RECORD_INTO_SLOT_MESSAGE = 3,
        STOP_TRACK_MESSAGE = 4,
        LAUNCH_ARRANGEMENT_MESSAGE = 7,
        CLEAR_QUEUED_ACTION_MESSAGE = 8,
        ABOUT_TO_REMOVE_CLIP_MESSAGE = 19,
        ARM_MESSAGE = 0x40000000 + 242,
        MONITOR_MODE_MESSAGE = 0x40000000 + 2727,
        CAN_MONITOR_MESSAGE = 0x40000000 + 4636,
    };
    // Node to model: the notices are the sequenced track's (SequencedTrack.h).
    enum ChildKind : uint32_t { automationLaneKind = 0, prerequisiteKind = 1 };
    static constexpr int32_t RING_SIZE = 128;

    // The model's values the node starts from.
    struct Settings {
        int32_t trackType = 0;
        bool arrangementActive = true;
        EngineObjectNode* activeLauncherClip = nullptr;
        bool arm = false;
        int32_t monitorMode = 1;
        bool canMonitorSelectedSource = false;
        int32_t delayAtInputRelativeToSequencer = 0;
        int32_t trackSequencerDelay = 0;
        int32_t noteOutputCompensationDelay = 0;
        int32_t compensationLatencyInSamples = 0;
        int32_t sourceMeterChannelSetting = 3;
        NoteSettings noteSettings;
        // The mixer's values when the track gives no mixer object.
        MixerModuleNode::Setup mixer;
    };

    // The track's member objects whose nodes become the parts; none where
    // the track has no such member (the node then makes the part itself).
    // Only objects whose class makes a node of the named kind belong here.
    struct Members {
        EngineObject* timeline = nullptr;
        EngineObject* noteObserver = nullptr;
        EngineObject* mixer = nullptr;
        EngineObject* deviceChain = nullptr;
        EngineObject* sourceMeter = nullptr;
        EngineObject* matrixSlots = nullptr;
        EngineObject* inputSummationPoint = nullptr;
        EngineObject* controllerNoteDestination = nullptr;
        EngineObject* noteDestination = nullptr;
        EngineObject* previewNotePlayer = nullptr;
        EngineObject* recorder = nullptr;
        EngineObject* midiParameterContainer = nullptr;
        EngineObject* preFaderSource = nullptr;
        EngineObject* postFaderSource = nullptr;
        EngineObject* postFaderSourceWithDelay = nullptr;
        EngineObject* postFxNoteSource = nullptr;
        EngineObject* postFxNoteSourceWithDelay = nullptr;
        EngineObject* trackSource = nullptr;
        EngineObject* noteOutputLed = nullptr;
        EngineObject* trackFeedback = nullptr;
        // The transport's fill switch, read by the note sequencers.
        BooleanValueAtomNode* fillNode = nullptr;
        std::vector<EngineObject*> automationLanes;
        std::vector<EngineObject*> prerequisiteTracks;
    };

    // The node of a track of a document (its members and values read from
    // the model).
    explicit TrackNode(EngineObject* track);
    // `track` may be none (tests, stand-alone use).
    TrackNode(EngineObject* track, const Settings& settings, Members members);
    ~TrackNode() override;

    engine::Outport* getOutport(engine::uint port) override;
    void build() override;
    void processMessage(engine::uint messageId, const engine::Arguments* arguments) override;
    void activate() override;
    void deactivate() override;
    engine::ProcessableAndProcessFunc chooseProcessFunc(engine::ProcessableOptions* options) override;
    void refreshSettingsNode() override;
    ComponentNode* const* getDependencies(int32_t& count) const override;
    void clearAllBuffers() override;
    bool isProcessedKind(uint32_t kind, EngineObjectNode* child, std::size_t index) override;
    void setDocumentNode(TamsoDocumentNode* node) override;
    void processRecorders(const engine::Context* context) override;
    void setEnclosingGroupsActive(bool value) override;
    void forgetPart(EngineObjectNode* part) override;
    // The track's plan (made at its first block and again after its wiring changed).
    const engine::PrefetchPlan* getPrefetchPlan() const noexcept override { return &prefetchPlan; }

    // The master track's sequencers, run by the document node before any
    // track.
    void runPrePass(const engine::Context* context);
    // One block of the track.
    void process(const engine::Context* context);

    // The source the source selector currently selects, or none.
    EngineObjectNode* getSelectedSource() const;
    // Audio thread (the model thread while building): takes the track's live
    // input anew from the source selector; the selector calls it when its
    // source changes.
    void rewireInputs() override;
    TamsoDocumentNode* getDocumentNode() const noexcept { return documentNode; }

    // Audio thread, from the track sequencer: a notice for the model at
    // `time` (frames x 256) of this block. `object` (may be none) is counted
    // only while others own it, and the notice is dropped when nobody does any
    // more; the reference goes with the message to the model thread, or with
    // the node. Never allocates beyond the message pool.
    void appendNotification(int32_t time, uint32_t messageId, base::core::Object* object) override;
    // Audio thread, from the auto-monitor.
    void reportMonitoring(bool value);
    // Audio thread. Hands a message to the track's model object (the node
    // manager's node-to-model ring); takes `arguments`.
    void sendToTrack(uint32_t messageId, engine::ArgumentsToObject* arguments) override;

    // The arena the track's parts are built in; a builder that adds parts to
    // the track from outside (its chain's devices) opens a scope on it.
    // Building thread only.
    engine::PartArena& getPartArena() noexcept { return partArena; }

    const NoteSettings& getNoteSettings() const noexcept { return noteSettings; }
    NoteSettings& getNoteSettings() noexcept override { return noteSettings; }
    bool hasAudioInput() const noexcept { return audioInput; }
    bool hasNoteInput() const noexcept { return noteInput; }
    std::mt19937& getRandomGenerator() noexcept override { return random; }
    // The launcher slots, which the follow actions read.
    const MatrixTrackSlotsNode* getLauncherColumn() const noexcept override { return matrixSlots; }
    // Audio thread: launch messages 0-4 and 7 make the track sequencer's
    // pending launch action (replacing one still pending), 8 drops it, 19
    // tells it that a clip's node is about to go. Answers whether `messageId`
    // is one of them.
    bool processLaunchMessage(engine::uint messageId, const engine::Arguments* arguments);

    // The parts, for the sequencers, the routing and tests.
    TrackMixerModuleNode* getMixer() const noexcept { return mixer; }
    MixerModuleNode* getOwnedMixer() const noexcept override;
    DeviceChainNode* getDeviceChain() const noexcept { return deviceChain; }
    TrackAudioDestinationNode* getInputSummationPoint() const noexcept { return inputSummationPoint; }
    NoteDestinationNode* getNoteDestination() const noexcept { return noteDestination; }
    NoteDestinationNode* getControllerNoteDestination() const noexcept { return controllerNoteDestination; }
    SourceSelectorNode* getSourceSelector() const noexcept { return sourceSelector; }
    TrackRecorderNode* getRecorder() const noexcept { return recorder; }
    // The recorder whose list takes the parameter nodes' automation value
    // changes: the node's own, else one set from outside (not held).
    TrackRecorderNode* getRecorderNode() const noexcept { return recorder != nullptr ? recorder : externalRecorder; }
    void setRecorderNode(TrackRecorderNode* node) noexcept { externalRecorder = node; }
    // The parameter nodes' view: the recorder above, and the auto monitor's state.
    ValueChangeRecorder* getValueChangeRecorder() const noexcept override;
    bool isAutoMonitoring() const noexcept override;
    TrackFeedbackNode* getFeedback() const noexcept override { return feedback; }
    bool isProjectMasterTrack() const noexcept override { return projectMasterTrack; }
    TrackSequencerProcessor* getTrackSequencer() const noexcept { return trackSequencer; }
    TrackLaneSequencerProcessor* getLaneSequencer() const noexcept { return laneSequencer; }
    ClipSequencerProcessor* getClipSequencer() const noexcept { return clipSequencer; }
    TrackAutomationLanesProcessor* getAutomationLanes() const noexcept { return automationLanes; }
    NoteLaneSequencerChain* getNoteLanes() const noexcept { return noteLanes; }
    AutoMonitorProcessor* getAutoMonitor() const noexcept { return autoMonitor; }
    MidiParameterContainerNode* getMidiParameterContainer() const noexcept { return midiParameterContainer; }
    VuMeterNode* getSourceMeter() const noexcept { return sourceMeter; }
    NoteLedAtomNode* getNoteOutputLed() const noexcept { return noteOutputLed; }
    SelectableAudioSourceNode* getPreFaderSource() const noexcept { return preFaderSource; }
    SelectableAudioSourceNode* getPostFaderSource() const noexcept { return postFaderSource; }
    SelectableAudioSourceNode* getPostFaderSourceWithDelay() const noexcept { return postFaderSourceWithDelay; }
    SelectableNoteSourceNode* getPostFxNoteSource() const noexcept { return postFxNoteSource; }
    SelectableNoteSourceNode* getPostFxNoteSourceWithDelay() const noexcept { return postFxNoteSourceWithDelay; }
    // Model thread: what messages 22, 21 and 23 bring for the delays they set
    // (see TrackNode.cpp for the order the node takes them in).
    void addInputDelayParts(DelayHandover& handover, int64_t atInput, int64_t sequencerDelay) const;
    void addCompensationLatencyParts(DelayHandover& handover, int32_t latency) const;
    static void addNoteOutputDelayParts(DelayHandover& handover, int32_t delay);

    engine::FixedDelayProcessor* getInputDelay() const noexcept { return inputDelay; }
    NoteDelayProcessor* getPlaybackNoteDelay() const noexcept { return playbackNoteDelay; }
    BoolValueDelayProcessor* getClipGateDelay() const noexcept { return clipGateDelay; }
    NoteDelayProcessor* getNoteOutputDelay() const noexcept { return noteOutputDelay; }
    engine::FadingAudioSwitcherProcessor* getMonitorSwitch() const noexcept { return monitorSwitch; }
    engine::AdditionProcessor22* getInputAdder() const noexcept { return inputAdder; }
    engine::NoteMuteProcessor* getLiveNoteGate() const noexcept override { return liveNoteGate; }
    engine::NoteMuteProcessor* getOutputNoteGate() const noexcept { return outputNoteGate; }
    engine::NoteMuteProcessor* getPlaybackNoteGate() const noexcept { return playbackNoteGate; }
    NoteMerge* getDeviceInputMerge() const noexcept { return deviceInputMerge; }
    EngineObjectNode* getTimeSignatureNode() const noexcept { return timeSignatureNode; }
    // The monitoring state published when the node was built.
    bool getMonitoringAtBuild() const noexcept { return monitoringAtBuild; }
    int32_t getPendingNotificationCount() const noexcept;
    // Whether the device chain was last told that notes or audio reach it.
    bool toldNotesPresent() const noexcept { return notesPresent; }
    bool toldAudioPresent() const noexcept { return audioPresent; }

protected:
    void doAddChildNode(uint32_t kind, EngineObjectNode* child, std::size_t index) override;
    void doRemoveChildNode(uint32_t kind, EngineObjectNode* child, std::size_t index) override;
    void doClearChildNodes(uint32_t kind) override;

private:
    struct Notification {
        int32_t time = 0;
        uint32_t messageId = 0;
        base::core::Object* object = nullptr; // one counted reference
    };

    void makeParts();
    // `handed`: the parts the message brought (audio thread); none while
    // building, where each delay makes its own.
    void applyInputDelays(int64_t atInput, int64_t sequencerDelay, HandedDelays* handed = nullptr);
    void deliverNotifications(const engine::Context* context);
    // Hands the entry's reference on with its message.
    void deliver(Notification& entry);
    void removeLane(AutomationLaneNode* lane, std::size_t index, bool anywhere);
    void releaseParts() noexcept;
    void makePrefetchPlan();

    engine::PartArena partArena;
    Settings settings;
    Members members;
    TamsoDocumentNode* documentNode = nullptr;
    bool partsBuilt = false;
    bool secondPhaseDone = false;
    bool monitoringAtBuild = false;

    TrackTimelineNode* timeline = nullptr;
    NoteObserverAtomNode* noteObserver = nullptr;
    TrackMixerModuleNode* mixer = nullptr;
    TrackLaneSequencerProcessor* laneSequencer = nullptr;
    ClipSequencerProcessor* clipSequencer = nullptr;
    TrackAutomationLanesProcessor* automationLanes = nullptr;
    DeviceChainNode* deviceChain = nullptr;
    VuMeterNode* sourceMeter = nullptr;
    MatrixTrackSlotsNode* matrixSlots = nullptr;
    TrackSequencerProcessor* trackSequencer = nullptr;
    TrackAudioDestinationNode* inputSummationPoint = nullptr;
    NoteDestinationNode* controllerNoteDestination = nullptr;
    NoteDestinationNode* noteDestination = nullptr;
    engine::AdditionProcessor22* inputAdder = nullptr;
    PreviewNotePlayerNode* previewNotePlayer = nullptr;
    TrackRecorderNode* recorder = nullptr;
    TrackRecorderNode* externalRecorder = nullptr;
    MidiParameterContainerNode* midiParameterContainer = nullptr;
    SelectableAudioSourceNode* preFaderSource = nullptr;
    SelectableAudioSourceNode* postFaderSource = nullptr;
    SelectableAudioSourceNode* postFaderSourceWithDelay = nullptr;
    SelectableNoteSourceNode* postFxNoteSource = nullptr;
    SelectableNoteSourceNode* postFxNoteSourceWithDelay = nullptr;
    SourceSelectorNode* sourceSelector = nullptr;
    engine::FadingAudioSwitcherProcessor* monitorSwitch = nullptr;
    std::vector<ComponentNode*> prerequisites;
    NoteLaneSequencerChain* noteLanes = nullptr;
    AutoMonitorProcessor* autoMonitor = nullptr;
    NoteMerge* liveNoteMerge = nullptr;
    NoteMerge* trackNoteMerge = nullptr;
    NoteMerge* deviceInputMerge = nullptr;
    engine::NoteMuteProcessor* liveNoteGate = nullptr;
    engine::NoteMuteProcessor* outputNoteGate = nullptr;
    engine::NoteMuteProcessor* playbackNoteGate = nullptr;
    engine::FixedDelayProcessor* inputDelay = nullptr;
    NoteDelayProcessor* playbackNoteDelay = nullptr;
    BoolValueDelayProcessor* clipGateDelay = nullptr;
    NoteDelayProcessor* noteOutputDelay = nullptr;
    NoteLedAtomNode* noteOutputLed = nullptr;
    bool audioInput = false;
    bool noteInput = false;
    NoteSettings noteSettings;
    int32_t ringRead = 0;
    int32_t ringWrite = 0;
    TrackFeedbackNode* feedback = nullptr;
    EngineObjectNode* timeSignatureNode = nullptr;

    // What the device chain was last told.
    bool notesPresent = false;
    bool audioPresent = false;

    // The lines a block reads first (see PrefetchPlan.h); made again after
    // the track's or its device chain's wiring changed.
    bool prefetchPlanDirty = true;
    uint32_t planChainWiring = 0;
    engine::PrefetchPlan prefetchPlan;

    // Kept behind the fields every block reads, so that those share lines:
    // the ring is read past its indices only when notices are due.
    Notification ring[RING_SIZE];
    std::mt19937 random;
};

} // namespace tmo::core
