/*
 * Runs one track's signal path for each block and carries the model's edits into it. The
 * constructor makes a few parts, build() makes and links most others, and refreshSettingsNode()
 * adds the summing inputs before rewireInputs() joins the selected source with clip playback.
 * process() then runs the parts in signal order up to the device chain and the mixer. Messages
 * change settings in place, and notices to the model wait in a ring until their time comes. Parts
 * can be deleted before the track, so forgetPart() repairs the links they leave.
 */
#include "tmo/engine/HeldParts.h"
#include "tmo/track/TrackNode.h"

#include <algorithm>
#include <cstdlib>
#include <optional>

#include "base/core/Assertions.h"
#include "base/core/Object.h"
#include "engine/core/Arguments.h"
#include "engine/core/Context.h"
#include "engine/core/Engine.h"
#include "engine/core/PortLayout.h"
#include "engine/core/PrefetchLookahead.h"
#include "engine/core/ProcessorCreator.h"
#include "engine/event/EventBuffer.h"
#include "engine/processor/AudioRoutingProcessors.h"
#include "engine/processor/EventProcessors.h"
#include "engine/processor/GenericPdcDelayProcessor.h"
#include "engine/processor/NoteMergeProcessor.h"
#include "engine/processor/NoteProcessors.h"
#include "engine/vector/AudioBuffer.h"
#include "tmo/track/AutoMonitorProcessor.h"
#include "tmo/sequencer/AutomationLaneNode.h"
#include "tmo/control/BooleanValueAtomNode.h"
#include "tmo/sequencer/ClipSequencerProcessor.h"
#include "tmo/device/DeviceChainNode.h"
#include "tmo/engine/DelayLineHandover.h"
#include "tmo/engine/EngineDelay.h"
#include "tmo/engine/EngineObject.h"
#include "tmo/matrix/MatrixTrackSlotsNode.h"
#include "tmo/track/MidiParameterContainerNode.h"
#include "tmo/engine/NodeManager.h"
#include "tmo/routing/NoteDestinationNode.h"
#include "tmo/sequencer/NoteLaneSequencerChain.h"
#include "tmo/analysis/NoteLedAtomNode.h"
#include "tmo/analysis/NoteObserverAtomNode.h"
#include "tmo/device/PreviewNotePlayerNode.h"
#include "tmo/routing/SelectableAudioSourceNode.h"
#include "tmo/routing/SelectableNoteSourceNode.h"
#include "tmo/routing/SourceSelectorNode.h"
#include "tmo/track/Track.h"
#include "tmo/routing/TrackAudioDestinationNode.h"
#include "tmo/sequencer/TrackAutomationLanesProcessor.h"
#include "tmo/sequencer/TrackFeedbackNode.h"
#include "tmo/sequencer/TrackLaneSequencerProcessor.h"
#include "tmo/track/TrackMixerModuleNode.h"
#include "tmo/recording/TrackRecorderNode.h"
#include "tmo/sequencer/TrackSequencerProcessor.h"
#include "tmo/timeline/TrackTimelineNode.h"
#include "tmo/control/ValueAtomNode.h"
#include "tmo/analysis/VuMeterNode.h"
#include "tmo/engine/TamsoEngine.h"
#include "tmo/engine/ProcessableActivation.h"

namespace tmo::core {

namespace {

constexpr engine::PortType MONO = 0;
constexpr engine::PortType STEREO = 1;
constexpr engine::PortType NOTES = engine::port_type::kNoteEvents;
constexpr engine::PortType CLIP_EVENTS = 22;
constexpr engine::PortType BOOL_VALUES = engine::port_type::kBoolValues;

// A layout of port types in port order.
engine::PortLayout layoutOf(std::initializer_list<engine::PortType> in, std::initializer_list<engine::PortType> out)
{
    return engine::PortLayout{nullptr, engine::PortTypeList(in), engine::PortTypeList(out)};
}

template <class T>
T* make(std::initializer_list<engine::PortType> in, std::initializer_list<engine::PortType> out)
{
    const engine::PortLayout layout = layoutOf(in, out);
    return engine::ProcessorCreatorSingleton<T>::getInstance()->create(&layout, nullptr);
}

// The node of `object` (made on demand) when it is a T, else a T of the
// holder's own; held by `holder` either way.
template <class T, class... A>
T* takePart(EngineObjectNode* holder, EngineObject* object, A&&... ownArguments)
{
    T* node = nullptr;
    if (object != nullptr) {
        node = dynamic_cast<T*>(object->createNode<EngineObjectNode>());
    }
    // Covers a null object as well as one whose node has another type. build() is called here only
    // for a node made on this line.
    if (node == nullptr) {
        node = new T(nullptr, std::forward<A>(ownArguments)...);
        node->build();
    }
    // The holder is recorded on the part so that a part deleted first can be reported to it;
    // forgetPart() is the receiving end.
    node->partHolder = holder;
    return node;
}

// The pointer is reset, so calling this twice, or on a part never made, does nothing.
template <class T>
void deleteProcessor(T*& processor) noexcept
{
    delete processor;
    processor = nullptr;
}

void run(engine::Processable* processable, const engine::Context* context)
{
    if (processable != nullptr) {
        processable->processFunc.call(context);
    }
}

void refresh(engine::Processable* processable)
{
    if (processable != nullptr) {
        processable->updateProcessFunc();
    }
}

// The fallback serves both a missing part and a part without that port, so callers can link
// straight to silence or to an empty note stream.
engine::Outport* outportOf(engine::Processable* processable, engine::uint port, engine::Outport* fallback)
{
    engine::Outport* outport = processable != nullptr ? processable->getOutport(port) : nullptr;
    return outport != nullptr ? outport : fallback;
}

engine::Outport* silentStereo()
{
    return engine::AudioOutport::getZeroOutport(2);
}

engine::Outport* noNotes()
{
    return engine::EventOutport::getEmptyNoteOutport();
}

// A null outport leaves the present link as it was; it does not disconnect. Use disconnect() or
// pass a silent outport to cut a link.
void connect(engine::Processable* processable, engine::uint port, engine::Outport* outport)
{
    if (processable != nullptr && outport != nullptr) {
        processable->connectInport(port, outport);
    }
}

// Unlike connect(), this expects a non-null processor. An unconnected port is left alone, so the
// processor hears of a lost link only when there was one.
void disconnect(engine::Processor* processor, engine::uint port)
{
    engine::Inport* inport = processor->getInport(port);
    if (inport != nullptr && inport->isConnected()) {
        inport->disconnect();
        processor->inportDisconnected(port);
    }
}

// Null without a running engine, and also when the engine is not a TamsoEngine, since dynamic_cast
// yields null in both cases.
NodeManager* engineNodeManager()
{
    auto* engine = dynamic_cast<TamsoEngine*>(engine::Engine::instance);
    return engine != nullptr ? engine->getNodeManager() : nullptr;
}

// An object that is not a Track, or null, gives default settings instead of an error. membersOf()
// does the same for the parts.
TrackNode::Settings settingsOf(EngineObject* object)
{
    TrackNode::Settings settings;
    if (auto* track = dynamic_cast<Track*>(object)) {
        track->describeNode(settings);
    }
    return settings;
}

TrackNode::Members membersOf(EngineObject* object)
{
    TrackNode::Members members;
    if (auto* track = dynamic_cast<Track*>(object)) {
        track->describeNode(members);
    }
    return members;
}

} // namespace

// Reads the model once into plain settings and a list of part objects, then delegates. The node
// can later be built from these copies.
TrackNode::TrackNode(EngineObject* track) : TrackNode(track, settingsOf(track), membersOf(track)) {}

TrackNode::TrackNode(EngineObject* track, const Settings& initial, Members parts)
    : TrackOrTrackGroupNode(track), settings(initial), members(std::move(parts))
{
    // While this scope lives, parts are allocated from the track's own arena. build() opens the
    // same kind of scope for the parts it makes.
    engine::PartArena::Scope arena(partArena);
    try {
        deviceChain = takePart<DeviceChainNode>(this, members.deviceChain);
        sourceMeter = takePart<VuMeterNode>(this, members.sourceMeter,
                                            VuMeterNode::channelsForSetting(settings.sourceMeterChannelSetting));
        prerequisites.reserve(8);
        inputDelay = make<engine::FixedDelayProcessor>({STEREO}, {STEREO});
        playbackNoteDelay = new NoteDelayProcessor();
        clipGateDelay = new BoolValueDelayProcessor();
        noteOutputDelay = new NoteDelayProcessor();
        noteOutputLed = takePart<NoteLedAtomNode>(this, members.noteOutputLed);
    } catch (...) {
        releaseParts();
        throw;
    }
    noteSettings = settings.noteSettings;
    // The starting values are not a change. Only the two note channel messages raise this flag.
    noteSettings.noteChannelSettingsChanged = false;
    random.seed(uint32_t(std::rand()));
}

TrackNode::~TrackNode()
{
    // An entry that was never delivered still holds the reference taken in appendNotification(),
    // which has to be given back here.
    for (Notification& entry : ring) {
        if (entry.object != nullptr) {
            entry.object->decrementRefCount();
            entry.object = nullptr;
        }
    }
    releaseParts();
}

ValueChangeRecorder* TrackNode::getValueChangeRecorder() const noexcept
{
    return getRecorderNode();
}

bool TrackNode::isAutoMonitoring() const noexcept
{
    return autoMonitor != nullptr && autoMonitor->monitoring;
}

// Also runs from the constructor's catch block, when most parts are still null, so each step must
// accept a null pointer. Parts with a partHolder go through deleteHeldPart(), plain processors
// through deleteProcessor().
void TrackNode::releaseParts() noexcept
{
    deleteHeldPart(feedback);
    deleteHeldPart(noteOutputLed);
    deleteProcessor(noteOutputDelay);
    deleteProcessor(clipGateDelay);
    deleteProcessor(playbackNoteDelay);
    deleteProcessor(inputDelay);
    deleteProcessor(playbackNoteGate);
    deleteProcessor(outputNoteGate);
    deleteProcessor(liveNoteGate);
    deleteProcessor(deviceInputMerge);
    deleteProcessor(trackNoteMerge);
    deleteProcessor(liveNoteMerge);
    deleteProcessor(autoMonitor);
    deleteProcessor(noteLanes);
    deleteProcessor(monitorSwitch);
    deleteHeldPart(sourceSelector);
    deleteHeldPart(postFxNoteSourceWithDelay);
    deleteHeldPart(postFxNoteSource);
    deleteHeldPart(postFaderSourceWithDelay);
    deleteHeldPart(postFaderSource);
    deleteHeldPart(preFaderSource);
    deleteHeldPart(midiParameterContainer);
    deleteHeldPart(recorder);
    deleteHeldPart(previewNotePlayer);
    deleteProcessor(inputAdder);
    deleteHeldPart(noteDestination);
    deleteHeldPart(controllerNoteDestination);
    deleteHeldPart(inputSummationPoint);
    deleteProcessor(trackSequencer);
    deleteHeldPart(matrixSlots);
    deleteHeldPart(sourceMeter);
    deleteHeldPart(deviceChain);
    // The lanes go with the track: when it goes before their objects (the
    // whole graph at teardown), nobody else deletes them.
    if (automationLanes != nullptr) {
        for (EngineObjectNode* lane : automationLanes->getLanes()) {
            deleteHeldChild(lane, this);
        }
        // The list is emptied before its processor is deleted, so the processor is not left with
        // pointers to lanes that are already gone.
        automationLanes->clearLanes();
    }
    deleteProcessor(automationLanes);
    deleteProcessor(clipSequencer);
    deleteProcessor(laneSequencer);
    deleteHeldPart(mixer);
    deleteHeldPart(noteObserver);
    deleteHeldPart(timeline);
}

// ---- building ----

void TrackNode::build()
{
    // First phase: makes the parts and the links that do not depend on the selected source. Links
    // that do are left to rewireInputs(), which runs once the second phase has made the remaining
    // inputs.
    engine::PartArena::Scope arena(partArena);
    TrackOrTrackGroupNode::build();
    // The processors size their buffers from the running engine: a node made
    // without one (model tools, model tests) holds no audio parts and is
    // never processed.
    if (engine::Engine::instance == nullptr) {
        return;
    }
    // Marks that the audio parts exist. Without it the track chooses no process function, skips
    // the second phase and ignores the messages meant for those parts.
    partsBuilt = true;
    feedback = takePart<TrackFeedbackNode>(this, members.trackFeedback);
    preFaderSource = takePart<SelectableAudioSourceNode>(this, members.preFaderSource);
    postFaderSource = takePart<SelectableAudioSourceNode>(this, members.postFaderSource);
    postFaderSourceWithDelay = takePart<SelectableAudioSourceNode>(this, members.postFaderSourceWithDelay);
    postFxNoteSource = takePart<SelectableNoteSourceNode>(this, members.postFxNoteSource);
    postFxNoteSourceWithDelay = takePart<SelectableNoteSourceNode>(this, members.postFxNoteSourceWithDelay);

    inputDelay->enabled = true;
    inputDelay->updateProcessFunc();
    playbackNoteDelay->setEnabled(true);
    noteOutputDelay->setEnabled(true);
    clipGateDelay->setEnabled(true);
    // At this point midiParameterContainer and noteLanes do not exist yet, so the call reaches
    // only the three delays made in the constructor. That is why those two get the same delays
    // separately further down, right after they are made.
    applyInputDelays(settings.delayAtInputRelativeToSequencer, settings.trackSequencerDelay);
    noteOutputDelay->setDelayTime(clampEngineDelay(settings.noteOutputCompensationDelay));

    recorder = takePart<TrackRecorderNode>(this, members.recorder);
    recorder->setOwner(this);
    recorder->requestArm(settings.arm);

    deviceChain->setCompensationDelay(clampEngineDelay(settings.compensationLatencyInSamples));

    mixer = takePart<TrackMixerModuleNode>(this, members.mixer, settings.mixer);
    mixer->refreshSettingsNode();
    mixer->setParent(this);

    midiParameterContainer = takePart<MidiParameterContainerNode>(this, members.midiParameterContainer);
    midiParameterContainer->setDelay(clampEngineDelay(settings.delayAtInputRelativeToSequencer));

    automationLanes = make<TrackAutomationLanesProcessor>({CLIP_EVENTS, CLIP_EVENTS}, {});
    // The index handed on is the position in the model's list, and null entries count too. A lane
    // whose node has another type is skipped.
    for (std::size_t i = 0; i < members.automationLanes.size(); ++i) {
        if (EngineObject* lane = members.automationLanes[i]) {
            if (auto* node = dynamic_cast<AutomationLaneNode*>(lane->createNode<EngineObjectNode>())) {
                addChildNode(automationLaneKind, node, i);
            }
        }
    }

    timeline = takePart<TrackTimelineNode>(this, members.timeline);
    refresh(timeline);
    matrixSlots = takePart<MatrixTrackSlotsNode>(this, members.matrixSlots);
    matrixSlots->setParent(this);

    trackSequencer = make<TrackSequencerProcessor>({}, {CLIP_EVENTS});
    trackSequencer->setTrackNode(this);
    // The arrangement wins over a launcher clip. With arrangementActive set and a clip present the
    // mode is arrangement; without the arrangement the clip decides between launcher and stopped.
    // The clip is handed over in all three cases.
    const int32_t mode = settings.arrangementActive ? TrackSequencerProcessor::arrangementMode
                         : settings.activeLauncherClip != nullptr ? TrackSequencerProcessor::launcherClipMode
                                                                  : TrackSequencerProcessor::stoppedMode;
    trackSequencer->setMode(mode, settings.activeLauncherClip);
    // A starting value only: rewireInputs() sets it again according to whether a note source is
    // selected.
    trackSequencer->keepPlayingWhileRecording = true;
    trackSequencer->armed = settings.arm;

    laneSequencer = make<TrackLaneSequencerProcessor>({CLIP_EVENTS}, {CLIP_EVENTS});
    laneSequencer->setLane(timeline->getFirstLane());
    clipSequencer = make<ClipSequencerProcessor>({CLIP_EVENTS}, {CLIP_EVENTS, BOOL_VALUES, CLIP_EVENTS});
    clipSequencer->setTrackType(settings.trackType);
    clipSequencer->setLane(timeline->getFirstLane());

    previewNotePlayer = takePart<PreviewNotePlayerNode>(this, members.previewNotePlayer);
    noteObserver = takePart<NoteObserverAtomNode>(this, members.noteObserver);

    noteLanes = new NoteLaneSequencerChain();
    noteLanes->setFillNode(members.fillNode);
    noteLanes->setDelay(clampEngineDelay(settings.trackSequencerDelay));

    monitorSwitch = make<engine::FadingAudioSwitcherProcessor>({STEREO, STEREO, BOOL_VALUES}, {STEREO});
    // Starts without a jump request; deactivate() raises the flag.
    monitorSwitch->jumpNext = false;

    liveNoteMerge = make<NoteMerge>({NOTES, NOTES}, {NOTES});
    trackNoteMerge = make<NoteMerge>({NOTES, NOTES}, {NOTES});
    deviceInputMerge = make<NoteMerge>({NOTES, NOTES, NOTES}, {NOTES});
    liveNoteGate = new engine::NoteMuteProcessor();
    outputNoteGate = new engine::NoteMuteProcessor();
    playbackNoteGate = new engine::NoteMuteProcessor();
    // Output gate: closed while its control (the mixer's effective mute) is
    // true; open while that control is not connected.
    outputNoteGate->invert = true;
    outputNoteGate->defaultOn = false;
    // Playback gate: closed while the control value the node sets each block
    // is false.
    playbackNoteGate->invert = false;

    sourceSelector = takePart<SourceSelectorNode>(this, members.trackSource);
    sourceSelector->setOwner(this);
    refresh(sourceSelector);

    autoMonitor = make<AutoMonitorProcessor>({CLIP_EVENTS}, {BOOL_VALUES});
    // Must know its owner before it runs, as the track is where it reports monitoring changes,
    // through reportMonitoring().
    autoMonitor->setOwner(this);
    autoMonitor->monitorMode = settings.monitorMode;
    autoMonitor->armed = settings.arm;
    autoMonitor->canMonitor = settings.canMonitorSelectedSource;
    // Asks for a decision on the first run, since the settings above were written from outside and
    // no event announces them.
    autoMonitor->reevaluate = true;

    // In auto mode monitoring follows the arm button; otherwise it is on only in the on mode. An
    // armed track in auto mode gives true, an armed track in off mode gives false.
    const bool monitoring = settings.monitorMode == AutoMonitorProcessor::monitorAuto
                                ? settings.arm
                                : settings.monitorMode == AutoMonitorProcessor::monitorOn;
    monitoringAtBuild = monitoring;
    // The model learns the first value by a direct call. Later changes travel as messages sent by
    // reportMonitoring().
    if (auto* track = dynamic_cast<Track*>(getEngineObject())) {
        track->publishMonitor(monitoring);
    }

    // Fixed connections of the playback chain and the parts.
    connect(laneSequencer, 0, trackSequencer->getOutport(0));
    connect(clipSequencer, 0, laneSequencer->getOutport(0));
    connect(automationLanes, 0, clipSequencer->getOutport(0));
    // The automation lanes listen at two points, after the clip sequencer on port 0 and before it
    // on port 1, so they see both clip-level and lane-level events.
    connect(automationLanes, 1, laneSequencer->getOutport(0));
    recorder->setLauncherEventInput(trackSequencer->getOutport(0));
    recorder->setClipPlaybackInput(clipSequencer->getOutport(2));
    connect(noteObserver, 0, deviceInputMerge->getOutport(0));
    connect(noteLanes, 0, clipSequencer->getOutport(0));
    connect(autoMonitor, 0, clipSequencer->getOutport(0));
    connect(clipGateDelay, 0, clipSequencer->getOutport(1));
    connect(deviceChain, DeviceChainNode::CLIP_GATE_INPORT, clipGateDelay->getOutport(0));
    mixer->connectInport(0, deviceChain->getOutport(0));
    connect(outputNoteGate, 0, deviceChain->getOutport(1));
    connect(noteOutputDelay, 0, outputNoteGate->getOutport(0));
    connect(noteOutputLed, 0, deviceChain->getOutport(1));
    // These five sources let other tracks tap this one: before the mixer, at two mixer outports,
    // and the device chain's notes before and after the output gate and delay.
    preFaderSource->setSourceOutport(deviceChain->getOutport(0));
    postFaderSource->setSourceOutport(mixer->getOutport(1));
    postFaderSourceWithDelay->setSourceOutport(mixer->getOutport(0));
    postFxNoteSource->setSourceOutport(deviceChain->getOutport(1));
    postFxNoteSourceWithDelay->setSourceOutport(noteOutputDelay->getOutport(0));
}

// Second phase, which may run more than once. The parts made here are created only if still null,
// so a repeat refreshes and relinks but does not duplicate anything. A node whose first phase made
// no audio parts stops after the base step.
void TrackNode::refreshSettingsNode()
{
    // The second phase may also come on the audio thread, which never draws
    // from an arena.
    std::optional<engine::PartArena::Scope> arena;
    if (isOnObjectManagerThread()) {
        arena.emplace(partArena);
    }
    TrackOrTrackGroupNode::refreshSettingsNode();
    if (!partsBuilt) {
        return;
    }
    refresh(feedback);
    for (std::size_t i = 0; i < members.prerequisiteTracks.size(); ++i) {
        // Listed once however often the node is refreshed: the executor
        // counts a track named twice as two tracks to wait for and would
        // never start this one.
        auto* node = members.prerequisiteTracks[i] != nullptr
                         ? dynamic_cast<ComponentNode*>(members.prerequisiteTracks[i]->getNode())
                         : nullptr;
        if (node != nullptr && std::find(prerequisites.begin(), prerequisites.end(), node) == prerequisites.end()) {
            doAddChildNode(prerequisiteKind, node, i);
        }
    }
    if (inputSummationPoint == nullptr) {
        inputSummationPoint = takePart<TrackAudioDestinationNode>(this, members.inputSummationPoint);
    }
    if (inputAdder == nullptr) {
        inputAdder = make<engine::AdditionProcessor22>({STEREO, STEREO}, {STEREO});
    }
    connect(deviceChain, DeviceChainNode::AUDIO_INPORT, inputAdder->getOutport(0));
    connect(deviceChain, DeviceChainNode::PLAYBACK_INPORT, inputDelay->getOutport(0));
    // Inport 1 of the adder takes what other tracks send to this one. Inport 0, the track's own
    // playback or live input, is set in rewireInputs().
    connect(inputAdder, 1, outportOf(inputSummationPoint, 0, silentStereo()));
    if (controllerNoteDestination == nullptr) {
        controllerNoteDestination = takePart<NoteDestinationNode>(this, members.controllerNoteDestination);
    }
    if (noteDestination == nullptr) {
        noteDestination = takePart<NoteDestinationNode>(this, members.noteDestination);
    }
    // Set before the first rewiring, because from now on a message or a lost part may trigger
    // rewireInputs() by itself. Earlier that would link to destinations that do not exist yet.
    secondPhaseDone = true;
    rewireInputs();

    for (EngineObjectNode* part :
         std::initializer_list<EngineObjectNode*>{deviceChain, sourceMeter, midiParameterContainer}) {
        if (part != nullptr) {
            part->refreshSettingsNode();
        }
    }
    // Each part chooses its process function again only after all the links above are in place, as
    // the choice can depend on which ports are connected.
    for (engine::Processable* part : std::initializer_list<engine::Processable*>{
             mixer, inputSummationPoint, inputAdder, laneSequencer, clipSequencer, automationLanes, deviceChain,
             matrixSlots, trackSequencer, previewNotePlayer, noteLanes, recorder, midiParameterContainer,
             monitorSwitch, autoMonitor, liveNoteMerge, trackNoteMerge, deviceInputMerge, liveNoteGate,
             outputNoteGate, playbackNoteGate, noteObserver, controllerNoteDestination, noteDestination,
             preFaderSource, postFaderSource, postFaderSourceWithDelay, postFxNoteSource,
             postFxNoteSourceWithDelay}) {
        refresh(part);
    }
    for (engine::Processable* part : std::initializer_list<engine::Processable*>{
             sourceMeter, inputDelay, playbackNoteDelay, clipGateDelay, noteOutputDelay}) {
        if (part != nullptr) {
            part->setParent(this);
        }
    }
    // Last, so that the track itself becomes runnable only when its parts are ready.
    updateProcessFunc();
}

// Links the selected source, clip playback and the destinations afresh. It can be called
// repeatedly, after source or note setting changes, activity changes and lost parts, and it needs
// the parts of build() to exist. Every missing part is replaced by silence or an empty note
// stream.
void TrackNode::rewireInputs()
{
    prefetchPlanDirty = true;
    EngineObjectNode* selected = getSelectedSource();
    audioInput = sourceSelector != nullptr && sourceSelector->isAudioSourceSelected();
    noteInput = sourceSelector != nullptr && sourceSelector->isNoteSourceSelected();
    // The recorder is asked only when the selection differs from what it holds for audio or notes,
    // or when it was flagged as changed, so a rewiring for another reason leaves a running
    // recording alone.
    if (recorder != nullptr &&
        (selected != recorder->audioSource || selected != recorder->noteSource || recorder->sourceChanged)) {
        recorder->requestSource(selected);
    }
    autoMonitor->hasAudioInput = audioInput;
    autoMonitor->reevaluate = true;
    trackSequencer->keepPlayingWhileRecording = noteInput;

    // Clip audio goes through inputDelay in both cases below. That delay lines it up with live
    // input, which arrives through the source selector.
    engine::Outport* clipAudio = outportOf(noteLanes, 0, silentStereo());
    connect(inputDelay, 0, clipAudio);
    // With an audio source, the monitor switch chooses between delayed clip audio on port 0 and
    // live audio on port 1, led by the monitoring state on port 2. Without one, the switch is
    // bypassed, and process() does not run it either.
    if (audioInput) {
        engine::Outport* live = outportOf(sourceSelector, SourceSelectorNode::AUDIO_OUTPORT, silentStereo());
        connect(monitorSwitch, 1, live);
        connect(monitorSwitch, 2, autoMonitor->getOutport(0));
        connect(monitorSwitch, 0, inputDelay->getOutport(0));
        refresh(monitorSwitch);
        connect(inputAdder, 0, monitorSwitch->getOutport(0));
        if (sourceMeter != nullptr) {
            sourceMeter->connectInport(0, live);
        }
    } else {
        connect(inputAdder, 0, inputDelay->getOutport(0));
        if (sourceMeter != nullptr) {
            // Detached so that the meter does not go on reading a source that is no longer
            // selected.
            sourceMeter->connectInport(0, nullptr);
        }
    }
    refresh(deviceChain);

    // Live notes are the selected source merged with the controller's notes. Without a note source
    // both stay out, as the gate's input is cut and the merge behind it is no longer read.
    if (noteInput) {
        connect(liveNoteMerge, 0, outportOf(sourceSelector, SourceSelectorNode::NOTE_OUTPORT, noNotes()));
        connect(liveNoteMerge, 1, outportOf(controllerNoteDestination, 0, noNotes()));
        connect(liveNoteGate, 0, liveNoteMerge->getOutport(0));
    } else {
        disconnect(liveNoteGate, 0);
        // The gate chooses its process function again because its input is now open.
        refresh(liveNoteGate);
    }
    // The same monitoring state opens the note path and the audio switch, so both kinds of live
    // input start and stop together.
    connect(liveNoteGate, 1, autoMonitor->getOutport(0));
    connect(trackNoteMerge, 1, liveNoteGate->getOutport(0));

    connect(playbackNoteDelay, 0, outportOf(noteLanes, 1, noNotes()));
    connect(playbackNoteGate, 0, playbackNoteDelay->getOutport(0));
    connect(trackNoteMerge, 0, playbackNoteGate->getOutport(0));
    connect(midiParameterContainer, 0, trackNoteMerge->getOutport(0));
    // If the MIDI parameter container is gone, the merged track notes go straight into the device
    // input merge and the track keeps sounding.
    connect(deviceInputMerge, 0, outportOf(midiParameterContainer, 0, trackNoteMerge->getOutport(0)));
    connect(deviceInputMerge, 1, outportOf(previewNotePlayer, 0, noNotes()));
    connect(deviceInputMerge, 2, outportOf(noteDestination, 0, noNotes()));
    connect(deviceChain, DeviceChainNode::NOTE_INPORT, deviceInputMerge->getOutport(0));
}

static_assert(std::is_same_v<GainDelayLines, NoteLaneSequencerChain::GainLines>);

// The parts of message 22, in the order applyInputDelays takes them: the
// audio input's line, the playback notes' and the clip gate's rings, the
// note sequencers' gain lines. 64 bits: the difference of two peer values
// must not wrap.
void TrackNode::addInputDelayParts(DelayHandover& handover, int64_t atInput, int64_t sequencerDelay) const
{
    // Parts are added in a fixed order that applyInputDelays() relies on when it takes them out.
    // Changing one side means changing the other.
    if (inputDelay == nullptr) {
        return;
    }
    const int32_t input = clampEngineDelay(atInput);
    handover.addLine(*inputDelay, clampEngineDelay(atInput - sequencerDelay));
    handover.addRing<engine::NoteEvent>(input);
    handover.addRing<engine::BoolEvent>(input);
    handover.addGainLines(clampEngineDelay(sequencerDelay),
                          NoteLaneSequencerChain::makeGainLines(clampEngineDelay(sequencerDelay)));
}

// With handed parts, the delays take buffers that were prepared elsewhere; without them, each
// delay sets its time itself. build() uses the second way, the input delay message the first.
void TrackNode::applyInputDelays(int64_t atInput, int64_t sequencerDelay, HandedDelays* handed)
{
    const int32_t input = clampEngineDelay(atInput);
    const int32_t sequencer = clampEngineDelay(sequencerDelay);
    if (handed != nullptr) {
        handed->line(*inputDelay, clampEngineDelay(atInput - sequencerDelay));
        handed->ring(*playbackNoteDelay, input);
        handed->ring(*clipGateDelay, input);
    } else {
        inputDelay->setDelayTime(clampEngineDelay(atInput - sequencerDelay));
        playbackNoteDelay->setDelayTime(input);
        clipGateDelay->setDelayTime(input);
    }
    // Has no prepared buffer in the handover, so its delay is set directly in both cases.
    if (midiParameterContainer != nullptr) {
        midiParameterContainer->setDelay(input);
    }
    if (noteLanes != nullptr) {
        GainDelayLines* lines = handed != nullptr ? handed->gainLines(sequencer) : nullptr;
        // Prepared gain lines may be missing for this delay; then the chain sets the delay without
        // them.
        if (lines != nullptr) {
            noteLanes->setDelay(sequencer, *lines);
        } else {
            noteLanes->setDelay(sequencer);
        }
    }
}

// Message 21: the device chain's audio line, then its note ring.
void TrackNode::addCompensationLatencyParts(DelayHandover& handover, int32_t latency) const
{
    if (deviceChain != nullptr) {
        deviceChain->addCompensationParts(handover, clampEngineDelay(latency));
    }
}

// Message 23: the note output's ring.
void TrackNode::addNoteOutputDelayParts(DelayHandover& handover, int32_t delay)
{
    handover.addRing<engine::NoteEvent>(clampEngineDelay(delay));
}

// ---- the model's messages ----

void TrackNode::processMessage(engine::uint messageId, const engine::Arguments* arguments)
{
    const bool hasValue = arguments != nullptr && arguments->count > 0;
    // Without audio parts, messages below CHANNEL_COUNT_MESSAGE are dropped, except the activity
    // flag, which the node must remember. The next test drops those from 0x40000000 up. What
    // remains goes to the base class, so the cases below can use build() parts without checking
    // each one.
    if (!partsBuilt && messageId != ACTIVE_MESSAGE && messageId < ComponentNode::CHANNEL_COUNT_MESSAGE) {
        return;
    }
    if (!partsBuilt && messageId >= 0x40000000) {
        return;
    }
    switch (messageId) {
    case TRACK_TYPE_MESSAGE:
        if (hasValue && clipSequencer != nullptr) {
            clipSequencer->setTrackType(arguments->getInt(0));
        }
        break;
    // These five share the rewiring at the end. Only the two channel messages raise
    // noteChannelSettingsChanged; the pitch bend ones just store their value.
    case CONVERT_PITCH_BEND_MESSAGE:
    case PITCH_BEND_RANGE_UP_MESSAGE:
    case PITCH_BEND_RANGE_DOWN_MESSAGE:
    case FILTER_NOTE_CHANNEL_MESSAGE:
    case OVERRIDE_NOTE_CHANNEL_MESSAGE:
        if (!hasValue) {
            break;
        }
        if (messageId == CONVERT_PITCH_BEND_MESSAGE) {
            noteSettings.convertPitchBendToPitchExpressions = arguments->getBool(0);
        } else if (messageId == PITCH_BEND_RANGE_UP_MESSAGE) {
            noteSettings.pitchBendRangeUp = arguments->getInt(0);
        } else if (messageId == PITCH_BEND_RANGE_DOWN_MESSAGE) {
            noteSettings.pitchBendRangeDown = arguments->getInt(0);
        } else if (messageId == FILTER_NOTE_CHANNEL_MESSAGE) {
            noteSettings.filterNoteChannel = arguments->getInt(0);
            noteSettings.noteChannelSettingsChanged = true;
        } else {
            noteSettings.overrideNoteChannel = arguments->getInt(0);
            noteSettings.noteChannelSettingsChanged = true;
        }
        // Before the second phase the value is only stored, and the first rewireInputs() comes
        // later anyway.
        if (secondPhaseDone) {
            rewireInputs();
        }
        break;
    case ACTIVE_MESSAGE:
        // A repeated value is ignored here, since setEnclosingGroupsActive() rewires the inputs,
        // releases live notes and asks the sequencer to resync.
        if (hasValue && arguments->getBool(0) != channelActive) {
            channelActive = arguments->getBool(0);
            setEnclosingGroupsActive(enclosingGroupsActive);
        }
        break;
    case COMPENSATION_LATENCY_MESSAGE:
        if (hasValue && deviceChain != nullptr) {
            // The last number equals the count of plain values read from this message: one latency
            // here, two delays in the next case.
            HandedDelays handed(*this, arguments, 1);
            deviceChain->setCompensationDelay(clampEngineDelay(arguments->getInt(0)), handed);
        }
        break;
    case INPUT_DELAYS_MESSAGE:
        // Both delays are needed together, because the clip audio delay is their difference. A
        // message with fewer values changes nothing.
        if (arguments != nullptr && arguments->count >= 2) {
            HandedDelays handed(*this, arguments, 2);
            applyInputDelays(arguments->getInt(0), arguments->getInt(1), &handed);
        }
        break;
    case NOTE_OUTPUT_DELAY_MESSAGE:
        if (hasValue) {
            HandedDelays(*this, arguments, 1).ring(*noteOutputDelay, clampEngineDelay(arguments->getInt(0)));
        }
        break;
    case ARM_MESSAGE:
        if (hasValue) {
            const bool value = arguments->getBool(0);
            if (recorder != nullptr) {
                // The recorder may be gone and is checked. The sequencer and the monitor belong to
                // the track alone and exist once the parts are built.
                recorder->requestArm(value);
            }
            trackSequencer->armed = value;
            autoMonitor->armed = value;
            // Arming affects monitoring only in auto mode, so the other modes need no new
            // decision.
            if (autoMonitor->monitorMode == AutoMonitorProcessor::monitorAuto) {
                autoMonitor->reevaluate = true;
            }
        }
        break;
    case MONITOR_MODE_MESSAGE:
        if (hasValue) {
            // Read as 64 bits so the range check sees the full value. Cut to 32 bits first,
            // 4294967297 would become 1 and pass as a valid mode. Anything outside 0 to 2 means
            // off.
            const int64_t mode = arguments->getInt64(0);
            autoMonitor->monitorMode = mode >= 0 && mode <= 2 ? int32_t(mode) : AutoMonitorProcessor::monitorOff;
            autoMonitor->reevaluate = true;
        }
        break;
    case CAN_MONITOR_MESSAGE:
        if (hasValue) {
            autoMonitor->canMonitor = arguments->getBool(0);
            autoMonitor->reevaluate = true;
        }
        break;
    default:
        // Launch messages are tried first. What they do not take goes to the base class only if
        // its number lies from CHANNEL_COUNT_MESSAGE up to just below 0x40000000; other unknown
        // numbers are ignored.
        if (processLaunchMessage(messageId, arguments)) {
            break;
        }
        if (messageId >= ComponentNode::CHANNEL_COUNT_MESSAGE && messageId < 0x40000000) {
            ComponentNode::processMessage(messageId, arguments);
        }
        break;
    }
}

// ---- activity ----

engine::ProcessableAndProcessFunc TrackNode::chooseProcessFunc(engine::ProcessableOptions*)
{
    // An empty function means the track is skipped in the block. Both the track's own flag and
    // that of its enclosing groups must be on.
    if (!partsBuilt || !channelActive || !enclosingGroupsActive) {
        return {};
    }
    // Links or parts may have changed since the last choice, so process() has to make the prefetch
    // plan again.
    prefetchPlanDirty = true;
    return engine::ProcessableAndProcessFunc::of(this, &TrackNode::process);
}

// The value is that of the groups around the track; the track's own flag is kept apart in
// channelActive. Before the second phase it is only stored and, if the track is off, the buffers
// are cleared.
void TrackNode::setEnclosingGroupsActive(bool value)
{
    enclosingGroupsActive = value;
    if (secondPhaseDone) {
        rewireInputs();
        // Notes held by live input when the state changes would otherwise keep sounding, as their
        // note-offs may fall into the time the track does not run.
        liveNoteGate->releasePending = true;
        updateProcessFunc();
        // The sequencer did not follow the transport while the track was off, so it is asked to
        // find its position again.
        trackSequencer->resyncRequested = true;
    }
    // Old audio in the device chain or the mixer would otherwise be heard when the track is
    // switched on again.
    if (!channelActive || !value) {
        clearAllBuffers();
    }
}

// Passes the active state to each part, accepting missing ones. Lanes are reached through their
// processor's list, since they are children of the track and not fixed members. A new part has to
// be added here and in deactivate().
void TrackNode::activate()
{
    active = true;
    setPartActive(timeline, true);
    setPartActive(noteObserver, true);
    setPartActive(mixer, true);
    setPartActive(laneSequencer, true);
    setPartActive(clipSequencer, true);
    setPartActive(automationLanes, true);
    if (automationLanes != nullptr) {
        for (std::size_t i = 0; i < automationLanes->getLanes().size(); ++i) {
            AutomationLaneNode* lane = automationLanes->getLanes().get(i);
            lane->activate();
        }
    }
    setPartActive(deviceChain, true);
    if (sourceMeter != nullptr) {
        sourceMeter->active = true;
    }
    setPartActive(matrixSlots, true);
    setPartActive(trackSequencer, true);
    if (inputSummationPoint != nullptr) {
        inputSummationPoint->active = true;
    }
    setPartActive(controllerNoteDestination, true);
    setPartActive(noteDestination, true);
    setPartActive(inputAdder, true);
    setPartActive(previewNotePlayer, true);
    setPartActive(recorder, true);
    setPartActive(midiParameterContainer, true);
    for (engine::Processable* source : std::initializer_list<engine::Processable*>{
             preFaderSource, postFaderSource, postFaderSourceWithDelay, postFxNoteSource, postFxNoteSourceWithDelay}) {
        setPartActive(source, true);
    }
    if (sourceSelector != nullptr) {
        sourceSelector->active = true;
        // Only the delay of the selected kind of source is switched on, whereas deactivate()
        // switches off both, so a delay left over from an earlier selection does not stay active.
        if (sourceSelector->isAudioSourceSelected()) {
            setPartActive(sourceSelector->getAudioDelay(), true);
        }
        if (sourceSelector->isNoteSourceSelected()) {
            setPartActive(sourceSelector->getNoteDelay(), true);
        }
    }
    if (monitorSwitch != nullptr) {
        monitorSwitch->active = true;
    }
    setPartActive(noteLanes, true);
    for (engine::Processable* part : std::initializer_list<engine::Processable*>{
             autoMonitor, liveNoteMerge, trackNoteMerge, deviceInputMerge, liveNoteGate, outputNoteGate,
             playbackNoteGate, inputDelay, playbackNoteDelay, clipGateDelay, noteOutputDelay, noteOutputLed,
             feedback}) {
        setPartActive(part, true);
    }
}

// Counterpart of activate(). Parts with a visible or audible state, such as the note observer, the
// meter, the summation point and the note LED, are also reset, so they do not show or repeat the
// last block while the track is off.
void TrackNode::deactivate()
{
    active = false;
    setPartActive(timeline, false);
    if (noteObserver != nullptr) {
        noteObserver->active = false;
        // No further notes arrive once the track stops, so held notes would otherwise remain
        // shown.
        noteObserver->clearObservedState();
    }
    setPartActive(mixer, false);
    setPartActive(laneSequencer, false);
    setPartActive(clipSequencer, false);
    setPartActive(automationLanes, false);
    if (automationLanes != nullptr) {
        for (std::size_t i = 0; i < automationLanes->getLanes().size(); ++i) {
            AutomationLaneNode* lane = automationLanes->getLanes().get(i);
            lane->deactivate();
        }
    }
    setPartActive(deviceChain, false);
    if (sourceMeter != nullptr) {
        sourceMeter->active = false;
        sourceMeter->resetLevels();
    }
    setPartActive(matrixSlots, false);
    setPartActive(trackSequencer, false);
    if (inputSummationPoint != nullptr) {
        inputSummationPoint->active = false;
        // Other parts may still read this output after the track has stopped, and without this
        // they would get its last block again.
        inputSummationPoint->silence();
    }
    setPartActive(controllerNoteDestination, false);
    setPartActive(noteDestination, false);
    setPartActive(inputAdder, false);
    setPartActive(previewNotePlayer, false);
    setPartActive(recorder, false);
    setPartActive(midiParameterContainer, false);
    for (engine::Processable* source : std::initializer_list<engine::Processable*>{
             preFaderSource, postFaderSource, postFaderSourceWithDelay, postFxNoteSource, postFxNoteSourceWithDelay}) {
        setPartActive(source, false);
    }
    if (sourceSelector != nullptr) {
        sourceSelector->active = false;
        setPartActive(sourceSelector->getAudioDelay(), false);
        setPartActive(sourceSelector->getNoteDelay(), false);
    }
    if (monitorSwitch != nullptr) {
        monitorSwitch->active = false;
        // After a pause the switch has no recent state worth fading from, so it is told to jump
        // the next time.
        monitorSwitch->jumpNext = true;
    }
    setPartActive(noteLanes, false);
    for (engine::Processable* part : std::initializer_list<engine::Processable*>{
             autoMonitor, liveNoteMerge, trackNoteMerge, deviceInputMerge, liveNoteGate, outputNoteGate,
             playbackNoteGate, inputDelay, playbackNoteDelay, clipGateDelay, noteOutputDelay}) {
        setPartActive(part, false);
    }
    if (noteOutputLed != nullptr) {
        noteOutputLed->active = false;
        noteOutputLed->clearNoteState();
    }
    setPartActive(feedback, false);
}

// Reaches only the device chain and the mixer; the track's delays and merges are not touched. Both
// parts may be gone and are checked.
void TrackNode::clearAllBuffers()
{
    if (deviceChain != nullptr) {
        deviceChain->clearAllBuffers();
    }
    if (mixer != nullptr) {
        mixer->clearAllBuffers();
    }
}

MixerModuleNode* TrackNode::getOwnedMixer() const noexcept
{
    return mixer;
}

// ---- the document ----

void TrackNode::setDocumentNode(TamsoDocumentNode* node)
{
    documentNode = node;
    if (node != nullptr) {
        if (recorder != nullptr) {
            recorder->setDocumentNode(node);
        }
        if (mixer != nullptr) {
            // The mute expression depends on the document's solo-as-cue setting, so it is made
            // with that source when the track joins a document and without it when the track
            // leaves.
            mixer->createTrackMuteExpression(soloAsCueSourceOf(node));
        }
        // Dropped in both branches, because a node kept from the previous document must not be
        // used with the new one.
        timeSignatureNode = nullptr;
    } else {
        if (mixer != nullptr) {
            mixer->createTrackMuteExpression(nullptr);
        }
        timeSignatureNode = nullptr;
    }
    if (mixer != nullptr && outputNoteGate != nullptr) {
        // Linked after the mute expression is settled. This is the control of the output gate,
        // which silences outgoing notes while the track is muted.
        connect(outputNoteGate, 1, mixer->getOutport(2));
    }
}

// ---- child edits ----

bool TrackNode::isProcessedKind(uint32_t kind, EngineObjectNode*, std::size_t)
{
    // Prerequisite tracks are only waited for. They are processed on their own, not as children
    // run by this track.
    return kind != prerequisiteKind;
}

void TrackNode::doAddChildNode(uint32_t kind, EngineObjectNode* child, std::size_t index)
{
    switch (kind) {
    case automationLaneKind:
        if (auto* lane = dynamic_cast<AutomationLaneNode*>(child); lane != nullptr && automationLanes != nullptr) {
            automationLanes->insertLane(lane, index);
            // The track becomes the lane's holder, so releaseParts() can delete it and a lane
            // deleted earlier is reported to forgetPart().
            claimPart(lane, this);
        }
        break;
    case prerequisiteKind:
        if (auto* track = dynamic_cast<ComponentNode*>(child)) {
            // The index is clamped to the list's end. If the first listed track has no node, the
            // second one arrives with index 1 while the list is empty, and min(1, 0) puts it at 0.
            prerequisites.insert(prerequisites.begin() + std::ptrdiff_t(std::min(index, prerequisites.size())), track);
        }
        break;
    default:
        BASE_ASSERT_MSG(false, "Not implemented");
        break;
    }
}

// Detaches a lane in the order stop, unhook from its target value, give up ownership, then leave
// the list. With anywhere set the list is not touched, and the caller must clear it afterwards.
void TrackNode::removeLane(AutomationLaneNode* lane, std::size_t index, bool anywhere)
{
    if (lane->active) {
        lane->deactivate();
    }
    // The target value would otherwise keep a chain that leads into the removed lane.
    if (ValueAtomNode* target = lane->getTargetNode()) {
        target->clearAutomationLaneSequencerChain();
    }
    releasePart(lane, this);
    if (!anywhere) {
        automationLanes->removeLane(lane, index);
    }
}

void TrackNode::doRemoveChildNode(uint32_t kind, EngineObjectNode* child, std::size_t index)
{
    switch (kind) {
    case automationLaneKind:
        if (auto* lane = dynamic_cast<AutomationLaneNode*>(child); lane != nullptr && automationLanes != nullptr) {
            removeLane(lane, index, false);
        }
        break;
    case prerequisiteKind: {
        // The index is a hint that is checked first. For a list A, B, C and a request to remove C
        // at index 1, the entry there is B, so the search finds C at 2. A child that is not listed
        // is ignored.
        auto it = index < prerequisites.size() && prerequisites[index] == child
                      ? prerequisites.begin() + std::ptrdiff_t(index)
                      : std::find(prerequisites.begin(), prerequisites.end(), child);
        if (it != prerequisites.end()) {
            prerequisites.erase(it);
        }
        break;
    }
    default:
        BASE_ASSERT_MSG(false, "Not implemented");
        break;
    }
}

void TrackNode::doClearChildNodes(uint32_t kind)
{
    switch (kind) {
    case automationLaneKind:
        if (automationLanes == nullptr) {
            break;
        }
        for (std::size_t i = 0; i < automationLanes->getLanes().size(); ++i) {
            AutomationLaneNode* lane = automationLanes->getLanes().get(i);
            // The list stays whole during the loop, as removing entries here would shift the rest
            // and skip every second lane. clearLanes() empties it at the end.
            removeLane(lane, 0, true);
        }
        automationLanes->clearLanes();
        break;
    case prerequisiteKind:
        prerequisites.clear();
        break;
    default:
        BASE_ASSERT_MSG(false, "Not implemented");
        break;
    }
}

// The pointer leads into the vector's own storage, so it holds only until the next prerequisite is
// added or removed. An empty list gives a count of 0 and null.
ComponentNode* const* TrackNode::getDependencies(int32_t& count) const
{
    count = int32_t(prerequisites.size());
    return prerequisites.empty() ? nullptr : prerequisites.data();
}

EngineObjectNode* TrackNode::getSelectedSource() const
{
    return sourceSelector != nullptr ? sourceSelector->getSelectedSource() : nullptr;
}

// ---- parts that go first ----

void TrackNode::forgetPart(EngineObjectNode* part)
{
    // Called when a part goes before the track. The member is set to null first, then the
    // neighbours that read from the part are pointed at silence or disconnected. A part held
    // through a new member needs a branch here, or the track keeps a pointer to a deleted node.
    if (part == nullptr) {
        return;
    }
    if (part == mixer) {
        mixer = nullptr;
        if (postFaderSource != nullptr) {
            postFaderSource->setSourceOutport(nullptr);
        }
        if (postFaderSourceWithDelay != nullptr) {
            postFaderSourceWithDelay->setSourceOutport(nullptr);
        }
        // Without its control the gate stays open, so notes still leave a track that has lost its
        // mixer.
        disconnect(outputNoteGate, 1);
    } else if (part == deviceChain) {
        deviceChain = nullptr;
        if (mixer != nullptr) {
            // The mixer keeps running on silence instead of reading the deleted chain's buffer.
            mixer->connectInport(0, silentStereo());
        }
        connect(outputNoteGate, 0, noNotes());
        connect(noteOutputLed, 0, noNotes());
        if (preFaderSource != nullptr) {
            preFaderSource->setSourceOutport(nullptr);
        }
        if (postFxNoteSource != nullptr) {
            postFxNoteSource->setSourceOutport(nullptr);
        }
    } else if (part == inputSummationPoint) {
        inputSummationPoint = nullptr;
        connect(inputAdder, 1, silentStereo());
    } else if (part == sourceSelector || part == controllerNoteDestination || part == noteDestination ||
               part == previewNotePlayer || part == midiParameterContainer) {
        if (part == sourceSelector) {
            sourceSelector = nullptr;
        } else if (part == controllerNoteDestination) {
            controllerNoteDestination = nullptr;
        } else if (part == noteDestination) {
            noteDestination = nullptr;
        } else if (part == previewNotePlayer) {
            previewNotePlayer = nullptr;
        } else {
            midiParameterContainer = nullptr;
        }
        // These five parts are linked only by rewireInputs(), which replaces the now null member
        // by its fallback. Before the second phase there is no such link to repair.
        if (secondPhaseDone) {
            rewireInputs();
        }
    } else if (part == timeline) {
        timeline = nullptr;
        if (laneSequencer != nullptr) {
            // Both sequencers hold the timeline's first lane, which goes with it.
            laneSequencer->setLane(nullptr);
            clipSequencer->setLane(nullptr);
        }
    } else if (part == noteObserver) {
        noteObserver = nullptr;
    } else if (automationLanes != nullptr &&
               std::find(automationLanes->getLanes().begin(), automationLanes->getLanes().end(), part) !=
                   automationLanes->getLanes().end()) {
        // A lane whose deletion came before its removal from the list.
        removeLane(static_cast<AutomationLaneNode*>(part), automationLanes->getLanes().size(), false);
    } else if (part == sourceMeter) {
        sourceMeter = nullptr;
    } else if (part == matrixSlots) {
        matrixSlots = nullptr;
    } else if (part == recorder) {
        recorder = nullptr;
    } else if (part == preFaderSource) {
        preFaderSource = nullptr;
    } else if (part == postFaderSource) {
        postFaderSource = nullptr;
    } else if (part == postFaderSourceWithDelay) {
        postFaderSourceWithDelay = nullptr;
    } else if (part == postFxNoteSource) {
        postFxNoteSource = nullptr;
    } else if (part == postFxNoteSourceWithDelay) {
        postFxNoteSourceWithDelay = nullptr;
    } else if (part == noteOutputLed) {
        noteOutputLed = nullptr;
    } else if (part == feedback) {
        feedback = nullptr;
    } else {
        // A part unknown to the track changes nothing, so the process function stays as it is.
        return;
    }
    // Choosing again also marks the prefetch plan as dirty through chooseProcessFunc(), so the
    // next block does not use a plan that names the lost part.
    updateProcessFunc();
}

// ---- outports ----

engine::Outport* TrackNode::getOutport(engine::uint port)
{
    // The track has the mixer's first three outports, 0 to 2. Without a mixer there is no output
    // at all, and callers must expect null.
    if (mixer == nullptr || port > 2) {
        return nullptr;
    }
    return mixer->getOutport(port);
}

// ---- the block ----

void TrackNode::runPrePass(const engine::Context* context)
{
    // The order follows the events: the track sequencer decides what plays, the lane sequencer and
    // the clip sequencer refine it, and the automation lanes read the results of the last two.
    run(trackSequencer, context);
    run(laneSequencer, context);
    run(clipSequencer, context);
    run(automationLanes, context);
}

void TrackNode::processRecorders(const engine::Context* context)
{
    // Recorders run apart from process(), so the activity test that chooseProcessFunc() makes for
    // the block is repeated here.
    if (channelActive && enclosingGroupsActive && recorder != nullptr) {
        recorder->processFunc.call(context);
    }
}

// The track's own fields a block reads, then every part it runs with their
// ports and buffers; the device chain adds its devices.
void TrackNode::makePrefetchPlan()
{
    prefetchPlanDirty = false;
    // The chain's wiring count is remembered with the plan. process() compares it on each block,
    // so a device added or moved inside the chain also leads to a new plan.
    planChainWiring = deviceChain != nullptr ? deviceChain->getWiringCount() : 0;
    prefetchPlan.clear();
    const auto* first = reinterpret_cast<const char*>(&timeline);
    const auto* last = reinterpret_cast<const char*>(&noteOutputLed);
    // Covers all members declared from timeline to noteOutputLed, so timeline must stay declared
    // before noteOutputLed in the class. With 64-byte lines a distance of 200 bytes gives 200 / 64
    // + 1 = 4 lines.
    prefetchPlan.addLines(first, std::size_t(last - first) / engine::PrefetchPlan::kLineBytes + 1);
    prefetchPlan.add(&ringRead);
    prefetchPlan.add(&feedback);
    prefetchPlan.add(&notesPresent);
    // The same test as in process(): a project master track does not run its sequencers there, so
    // their lines would be fetched for nothing.
    if (!projectMasterTrack) {
        for (engine::Processable* part : {static_cast<engine::Processable*>(trackSequencer),
                                          static_cast<engine::Processable*>(laneSequencer),
                                          static_cast<engine::Processable*>(clipSequencer),
                                          static_cast<engine::Processable*>(automationLanes)}) {
            prefetchPlan.addProcessable(part);
        }
    }
    if (noteLanes != nullptr) {
        prefetchPlan.addLines(noteLanes, 2);
        prefetchPlan.add(&noteLanes->clipEvents);
        prefetchPlan.add(noteLanes->clipEvents.buffer);
        prefetchPlan.addOutport(&noteLanes->audio);
        prefetchPlan.addOutport(&noteLanes->notes);
        for (uint32_t i = 0; i < NoteLaneSequencerChain::NOTE_SEQUENCER_COUNT; ++i) {
            prefetchPlan.addLines(&noteLanes->member(int32_t(i)), 2);
        }
    }
    for (engine::Processable* part : {static_cast<engine::Processable*>(previewNotePlayer),
                                      static_cast<engine::Processable*>(inputDelay),
                                      static_cast<engine::Processable*>(playbackNoteDelay),
                                      static_cast<engine::Processable*>(sourceSelector)}) {
        prefetchPlan.addProcessable(part);
    }
    // Destinations read their source lists and the sources' outports.
    if (controllerNoteDestination != nullptr) {
        controllerNoteDestination->addToPrefetchPlan(prefetchPlan);
    }
    for (engine::Processable* part : {static_cast<engine::Processable*>(liveNoteMerge),
                                      static_cast<engine::Processable*>(autoMonitor),
                                      static_cast<engine::Processable*>(liveNoteGate),
                                      static_cast<engine::Processable*>(playbackNoteGate),
                                      static_cast<engine::Processable*>(trackNoteMerge),
                                      static_cast<engine::Processable*>(midiParameterContainer)}) {
        prefetchPlan.addProcessable(part);
    }
    if (noteDestination != nullptr) {
        noteDestination->addToPrefetchPlan(prefetchPlan);
    }
    prefetchPlan.addProcessable(deviceInputMerge);
    prefetchPlan.addProcessable(noteObserver);
    if (inputSummationPoint != nullptr) {
        inputSummationPoint->addToPrefetchPlan(prefetchPlan);
    }
    for (engine::Processable* part : {static_cast<engine::Processable*>(inputAdder),
                                      static_cast<engine::Processable*>(clipGateDelay),
                                      static_cast<engine::Processable*>(outputNoteGate),
                                      static_cast<engine::Processable*>(noteOutputDelay),
                                      static_cast<engine::Processable*>(noteOutputLed),
                                      static_cast<engine::Processable*>(feedback)}) {
        prefetchPlan.addProcessable(part);
    }
    // The switch runs only with an audio source. rewireInputs() changes audioInput and marks the
    // plan dirty in the same call, so the two stay in step.
    if (audioInput) {
        prefetchPlan.addProcessable(monitorSwitch);
    }
    // process() reads only these two states of the recorder; the recorder itself runs in
    // processRecorders().
    if (recorder != nullptr) {
        prefetchPlan.add(&recorder->arrangementClipState);
        prefetchPlan.add(&recorder->slotState);
    }
    if (mixer != nullptr) {
        mixer->addToPrefetchPlan(prefetchPlan);
    }
    if (deviceChain != nullptr) {
        deviceChain->addToPrefetchPlan(prefetchPlan);
    }
}

namespace {

// The part of the next part's plan (when its runner names one) asked for at each of the block's eight stages
// below: together the whole of a full plan, spread over this block's work.
constexpr std::size_t kLookaheadSlice = engine::PrefetchPlan::kCapacity / 8;

// Does its work for whichever plan the runner has put in scope, here the next track's from the
// group node. process() calls it eight times to match the slice size.
void lookAhead() noexcept
{
    engine::PrefetchLookahead::step(kLookaheadSlice);
}

} // namespace

void TrackNode::process(const engine::Context* context)
{
    // The present plan is issued before it is checked, so a plan made below first serves the next
    // block. Changed links cost this block some speed but not correctness.
    prefetchPlan.issue();
    if (prefetchPlanDirty || (deviceChain != nullptr && deviceChain->getWiringCount() != planChainWiring)) {
        makePrefetchPlan();
    }
    // A project master track does not run its sequencers here, while all parts after this point
    // run for it as for other tracks.
    if (!projectMasterTrack) {
        runPrePass(context);
    }
    // From here on, each part runs after those whose output it reads in the same block. Moving a
    // call above its source would make it read the previous block's data.
    run(previewNotePlayer, context);
    if (noteLanes != nullptr) {
        noteLanes->process(context);
    }
    run(inputDelay, context);
    lookAhead();
    run(playbackNoteDelay, context);
    if (sourceSelector != nullptr) {
        sourceSelector->processFunc.call(context);
        // Follows the selector's own run directly, so the notes are filtered before liveNoteMerge
        // reads them.
        sourceSelector->filterDeferredNotes(context);
    }
    run(controllerNoteDestination, context);
    run(liveNoteMerge, context);
    lookAhead();
    // Must come before the monitor switch and the live note gate, as both take its decision as
    // their control input.
    run(autoMonitor, context);
    if (audioInput) {
        run(monitorSwitch, context);
    }
    run(liveNoteGate, context);

    const bool instrumentRecording =
        recorder != nullptr && (recorder->arrangementClipState == TrackRecorderNode::recordingInstrument ||
                                recorder->slotState == TrackRecorderNode::recordingInstrument);
    // Playback notes are held back only while an instrument clip is being recorded without
    // overdub. Recording with overdub gives true, recording without it gives false, and no
    // recording gives true. The gate's control port is not connected, so defaultOn decides.
    playbackNoteGate->defaultOn = !instrumentRecording || context->overdubWhenRecording;
    run(playbackNoteGate, context);

    run(trackNoteMerge, context);
    lookAhead();
    run(midiParameterContainer, context);
    run(noteDestination, context);
    run(deviceInputMerge, context);
    run(noteObserver, context);
    // A lone source's buffer goes to the adder as it is: the summation point would only copy it, and the
    // adder is the one reader of its output, which then keeps the last block the point ran.
    const engine::AudioBuffer* sole = nullptr;
    // The shortcut is taken only if both parts would run anyway. An inactive summation point or
    // adder must stay silent and goes the normal way.
    if (inputSummationPoint != nullptr && inputAdder != nullptr && !inputSummationPoint->processFunc.isEmpty() &&
        !inputAdder->processFunc.isEmpty()) {
        sole = inputSummationPoint->soleContribution(context);
    }
    if (sole == nullptr) {
        run(inputSummationPoint, context);
    }
    lookAhead();
    // The adder takes the sole source's buffer directly in place of its second input. Its output
    // is the same as after a run of the summation point.
    if (sole != nullptr) {
        inputAdder->processBlockWith(*sole, context);
    } else {
        run(inputAdder, context);
    }
    // Runs before the device chain, which reads the delayed clip gate on its own inport.
    run(clipGateDelay, context);

    // Whether anything reaches the device chain: a silent idle chain may sleep.
    const engine::EventBufferBase* notes =
        static_cast<engine::EventOutport*>(deviceInputMerge->getOutport(0))->resolveEvents();
    const bool notesNow = notes != nullptr && notes->count > 0;
    const engine::AudioBuffer* sum = inputAdder != nullptr ? inputAdder->output.getBuffer() : nullptr;
    // A missing buffer, no channels or a block of length 0 count as no audio. The silence test
    // comes last because it may have to read the samples.
    const bool audioNow = sum != nullptr && sum->channelCount() > 0 && context->chunkLength > 0 &&
                          !sum->isSilent(context->chunkLength);
    // The chain is told only when one of the two states flips, so steady silence or steady sound
    // does not choose its process function again on each block.
    if (deviceChain != nullptr && (notesNow != notesPresent || audioNow != audioPresent)) {
        notesPresent = notesNow;
        audioPresent = audioNow;
        deviceChain->setNotesPresent(notesNow);
        deviceChain->setAudioPresent(audioNow);
        deviceChain->updateProcessFunc();
    }
    run(deviceChain, context);
    lookAhead();

    if (mixer != nullptr) {
        // The chain can still sound after its input has gone quiet, for example with an echo, so a
        // chain that still runs counts as signal for the mixer.
        mixer->setSignalPresent(audioNow || (deviceChain != nullptr && !deviceChain->processFunc.isEmpty()));
        mixer->processFunc.call(context);
    }
    // After the mixer, because the gate's control is the mixer's mute output for this block.
    run(outputNoteGate, context);
    lookAhead();
    run(noteOutputDelay, context);
    run(noteOutputLed, context);
    // The source level matters while the track can record or is heard live; at other times the
    // meter is not run.
    if (audioInput && sourceMeter != nullptr && (trackSequencer->armed || autoMonitor->monitoring)) {
        sourceMeter->processFunc.call(context);
    }
    // Two calls in a row, as little work is left: together with the six above they make eight, so
    // a full plan is asked for completely.
    lookAhead();
    lookAhead();
    deliverNotifications(context);
    if (feedback != nullptr) {
        feedback->processFunc.call(context);
        // Written after feedback has run, so its run in this block still had the counter of the
        // block before.
        feedback->clipCounter = clipSequencer->getClipCounter();
    }
}

// ---- notices to the model ----

int32_t TrackNode::getPendingNotificationCount() const noexcept
{
    // The mask handles wrapped indices if RING_SIZE is a power of two. With a size of 64, ringRead
    // 60 and ringWrite 3, (3 - 60) & 63 gives 7 waiting entries.
    return (ringWrite - ringRead) & (RING_SIZE - 1);
}

void TrackNode::appendNotification(int32_t time, uint32_t messageId, base::core::Object* object)
{
    // The object comes from a node's uncounted pointer (a clip's model
    // object). At a count of 0 the model thread has let go of it: its node's
    // deletion is queued and the tick destroys it after the detach whatever
    // a notice still counted, so no notice names it.
    if (object != nullptr && !object->tryIncrementRefCount()) {
        return;
    }
    // One slot always stays free, so equal indices mean empty and never full. The ring holds at
    // most RING_SIZE - 1 notices.
    if (((ringWrite + 1) & (RING_SIZE - 1)) == ringRead) {
        // Full: the oldest notice goes now rather than being lost under the
        // wrapped indices.
        deliver(ring[ringRead]);
        ringRead = (ringRead + 1) & (RING_SIZE - 1);
    }
    // A delivered entry holds nothing: its reference left with its message.
    Notification& entry = ring[ringWrite];
    entry.time = time;
    entry.messageId = messageId;
    entry.object = object;
    ringWrite = (ringWrite + 1) & (RING_SIZE - 1);
}

// Sends notices whose moment has been reached, taking the processing delay into account, and keeps
// the others for later blocks. It works from the oldest entry and stops at the first that is not
// due, so the order of the notices is kept.
void TrackNode::deliverNotifications(const engine::Context* context)
{
    const int64_t frames = context->chunkLength;
    const int64_t delay = context->totalProcessingDelay;
    while (ringRead != ringWrite) {
        Notification& entry = ring[ringRead];
        // Times count 1/256 frames from the block's start. With 512 frames and a delay of 100, the
        // limit is frame 412: a notice at frame 400 (102400) goes now, one at frame 450 (115200)
        // waits.
        if ((int64_t(entry.time) >> 8) >= frames - delay) {
            for (int32_t k = ringRead; k != ringWrite; k = (k + 1) & (RING_SIZE - 1)) {
                // Waiting entries are moved to the next block's time base. The notice at 115200
                // becomes 115200 - 512 * 256 = -15872, which is frame -62, and is due in a next
                // block of the same size. The sum is done in 64 bits and held above INT32_MIN, so
                // a long wait cannot wrap it into the future.
                const int64_t moved = int64_t(ring[k].time) - frames * 256;
                ring[k].time = int32_t(std::max<int64_t>(moved, INT32_MIN + 1));
            }
            return;
        }
        ringRead = (ringRead + 1) & (RING_SIZE - 1);
        deliver(entry);
    }
}

void TrackNode::deliver(Notification& entry)
{
    // The entry's reference goes with the message and is released on the
    // model thread: released here, it could be the last one, and a model
    // object's last release belongs to the model thread.
    base::core::Object* object = entry.object;
    // Ownership has moved to the local pointer. The cleared entry can be reused, and the
    // destructor will not release the object a second time.
    entry.object = nullptr;
    switch (entry.messageId) {
    case LAUNCHED_NOTICE: {
        auto* arguments = new engine::ArgumentsToObject();
        arguments->adoptObject(object);
        sendToTrack(LAUNCHED_NOTICE, arguments);
        // Returns here because the launch message itself carries the reference. The other kinds go
        // on to the release step below.
        return;
    }
    case SLOT_RECORD_NOTICE:
        sendToTrack(SLOT_RECORD_NOTICE, nullptr);
        break;
    case RETURN_TO_ARRANGEMENT_NOTICE: {
        auto* arguments = new engine::ArgumentsToObject();
        arguments->addBool(false);
        sendToTrack(RETURN_TO_ARRANGEMENT_NOTICE, arguments);
        break;
    }
    default:
        break;
    }
    // The other notices do not name the object, so its reference travels in a message of its own,
    // whose only purpose is the release on the model thread.
    if (object != nullptr) {
        auto* arguments = new engine::ArgumentsToObject();
        arguments->adoptObject(object);
        sendToTrack(engine::kMessageReleaseObject, arguments);
    }
}

void TrackNode::reportMonitoring(bool value)
{
    auto* arguments = new engine::ArgumentsToObject();
    arguments->addBool(value);
    sendToTrack(AutoMonitorProcessor::MONITOR_REPORT, arguments);
}

// Takes over the arguments in all cases. Without a node manager or a model object to address, they
// are deleted here, so callers must not touch them after the call.
void TrackNode::sendToTrack(uint32_t messageId, engine::ArgumentsToObject* arguments)
{
    NodeManager* manager = engineNodeManager();
    if (manager == nullptr || getEngineObject() == nullptr) {
        delete arguments;
        return;
    }
    manager->sendMessageToComponent(getEngineObject(), messageId, arguments);
}

} // namespace tmo::core
