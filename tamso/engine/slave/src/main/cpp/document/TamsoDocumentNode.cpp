// The project root: construction, building, messages, child lists,
// activation, the chunk hooks and the user-input buffers. The chunk's work
// itself is in TamsoDocumentNodeProcess.cpp.

#include "tmo/engine/ProcessableActivation.h"
#include "tmo/document/TamsoDocumentNode.h"

#include <cmath>
#include <memory>
#include <utility>

#include "base/core/Assertions.h"
#include "base/core/String.h"
#include "base/core/System.h"
#include "engine/core/Arguments.h"
#include "engine/core/Engine.h"
#include "engine/event/EventBuffer.h"
#include "engine/vector/AudioBuffer.h"
#include "tmo/master/AbletonLinkComponent.h"
#include "tmo/master/AbletonLinkComponentNode.h"
#include "tmo/timeline/ArrangementCueMarkerTimeline.h"
#include "tmo/timeline/ArrangementTimeline.h"
#include "tmo/routing/ComputerKeyboardSource.h"
#include "tmo/routing/ComputerKeyboardSourceNode.h"
#include "tmo/routing/ControlScriptNoteSource.h"
#include "tmo/routing/ControlScriptNoteSourceNode.h"
#include "tmo/core/CueMixValueAtom.h"
#include "tmo/analysis/CyclicBufferAnalysisComponent.h"
#include "tmo/analysis/CyclicBufferAnalysisComponentNode.h"
#include "tmo/control/DecimalValueAtomNode.h"
#include "tmo/routing/DirectMidiNoteDestination.h"
#include "tmo/routing/DirectMidiNoteDestinationNode.h"
#include "tmo/collaboration/DocumentState.h"
#include "tmo/collaboration/DocumentStateNode.h"
#include "tmo/analysis/EngineAnalysisHelperNode.h"
#include "tmo/resource/EngineAudioFileManager.h"
#include "tmo/resource/EngineAudioFileManagerNode.h"
#include "tmo/routing/EngineHardwareAudioDestination.h"
#include "tmo/routing/EngineHardwareAudioDestinationNode.h"
#include "tmo/routing/EngineHardwareAudioSource.h"
#include "tmo/routing/EngineHardwareAudioSourceNode.h"
#include "tmo/recording/EngineRecordedFileNameProvider.h"
#include "tmo/recording/EngineRecordedFileNameProviderNode.h"
#include "tmo/resource/EngineSharedMemoryHelper.h"
#include "tmo/timeline/EventTimelineNode.h"
#include "tmo/hardware/HardwareControllerMappings.h"
#include "tmo/hardware/HardwareControllerMappingsNode.h"
#include "tmo/core/LaunchQuantization.h"
#include "tmo/master/Metronome.h"
#include "tmo/master/MetronomeNode.h"
#include "tmo/master/MidiClockMasterComponent.h"
#include "tmo/master/MidiClockMasterComponentNode.h"
#include "tmo/master/MidiClockSlaveComponent.h"
#include "tmo/master/MidiClockSlaveComponentNode.h"
#include "tmo/master/MidiTimecodeComponent.h"
#include "tmo/master/MidiTimecodeComponentNode.h"
#include "tmo/routing/MonitoringAudioDestination.h"
#include "tmo/routing/MonitoringAudioDestinationNode.h"
#include "tmo/routing/MonitoringRouter.h"
#include "tmo/routing/MonitoringRouterNode.h"
#include "tmo/engine/NodeManager.h"
#include "tmo/routing/OmniNoteSource.h"
#include "tmo/routing/OmniNoteSourceNode.h"
#include "tmo/routing/OnscreenKeyboardSource.h"
#include "tmo/routing/OnscreenKeyboardSourceNode.h"
#include "tmo/collaboration/PerUserEngineSettings.h"
#include "tmo/collaboration/PerUserEngineSettingsNode.h"
#include "tmo/control/PortObserver.h"
#include "tmo/control/PortObserverNode.h"
#include "tmo/component/ProcessSettings.h"
#include "tmo/document/TamsoDocument.h"
#include "tmo/track/TrackGroup.h"
#include "tmo/track/TrackGroupNode.h"
#include "tmo/master/Transport.h"
#include "tmo/master/TransportNode.h"
#include "tmo/control/ValueAtomUserInput.h"
#include "tmo/core/VolumeValueAtom.h"
#include "tmo/engine/TamsoEngine.h"

namespace tmo::core {

namespace {

constexpr const char* SOURCE_FILE = "tamso/engine/slave/src/main/cpp/TamsoDocumentNode";

// Event codes of the three user-input lists.
constexpr uint32_t FLOAT_INPUT_CODE = 17; // InterpolatedAutomationEvent<float>
constexpr uint32_t INT_INPUT_CODE = 18;   // AutomationEvent<int>
constexpr uint32_t BOOL_INPUT_CODE = 19;  // AutomationEvent<bool>

// Callers count on this not returning: doAddChildNode and doRemoveChildNode use their list pointer
// straight after the null check that calls it.
[[noreturn]] void illegalState(const char* text, int line)
{
    base::core::abortWithPrefixedMessage("Illegal state: ", base::core::String(text), SOURCE_FILE, line);
}

// The node of `object` (made on first demand), or null without an object.
template <class Node, class Object>
Node* nodeOf(Object* object)
{
    // Null is passed on rather than reported, so build() can ask for optional parts and hand the
    // result to refresh(), which skips null as well.
    return object != nullptr ? object->template createNode<Node>() : nullptr;
}

// Re-chooses the node's record without telling a parent.
void refresh(engine::Processable* node)
{
    if (node != nullptr) {
        node->refreshProcessFunc();
    }
}

// The largest delay the root keeps at `sampleRate`: below twice the rate.
// Negative delays (a peer's value) count as none.
int32_t clampedDelay(int32_t delay, double sampleRate)
{
    // At a rate of 48000 the limit is 96000: a delay of 96000 or more becomes 95999, while 95999
    // and anything smaller down to 0 is kept. A negative delay becomes 0 whatever the rate is.
    if (delay < 0) {
        return 0;
    }
    // Without a known rate there is nothing to measure against, so a delay that is not negative
    // passes unbounded.
    if (sampleRate > 0) {
        // The limit is held in 64 bits, because twice a large rate need not fit an int32_t.
        // Narrowing it back below cannot overflow: that line is reached only when the limit is no
        // larger than the 32-bit delay.
        const int64_t limit = int64_t(std::trunc(2 * sampleRate));
        if (delay >= limit) {
            return int32_t(limit - 1);
        }
    }
    return delay;
}

// Takes the pointer by reference so that the member itself becomes null and whatever runs later in
// the destructor finds no dangling node. Deleting null does nothing, so parts that were never made
// need no check.
template <class T>
void deleteNode(T*& node)
{
    delete node;
    node = nullptr;
}

// What a userInputChunkMessage carries: one chunk for list `list` and, when
// that list's vector is full, a longer empty one for it to move into. It
// goes back to the model thread holding the vector it replaced.
class UserInputChunkHandover final : public base::core::Object {
public:
    // 0 is the float list, 1 the bool list and 2 the int list. provideUserInputSlots writes this
    // number and takeUserInputChunk reads it, so both must keep the same order; applyUserInput
    // walks the lists in another order, which does not matter here.
    uint32_t list = 0;
    base::core::SmartPtr<TamsoDocumentNode::ValueAtomUserInputBufferChunk> chunk;
    // Arrives empty but with capacity reserved, or without capacity when the list still has room.
    // After the swap in takeUserInputChunk it holds the list's former storage, so that this
    // storage is freed with the handover and not while the message is handled.
    std::vector<base::core::SmartPtr<TamsoDocumentNode::ValueAtomUserInputBufferChunk>> longer;
};

} // namespace

int64_t TamsoDocumentNode::defaultClock()
{
    return base::core::System::currentTimeNanos(false);
}

// ---- user-input chunks ----

TamsoDocumentNode::ValueAtomUserInputBufferChunk::ValueAtomUserInputBufferChunk(uint32_t eventCode)
{
    // The destructor does not run for an object whose constructor throws, so the buffers made so
    // far are deleted here before the exception goes on. The loop covers every slot, including
    // those not reached yet, and so relies on their pointers being null from the start.
    try {
        for (Slot& slot : slots) {
            slot.buffer = engine::EventBufferBase::create(eventCode, USER_INPUT_EVENTS_PER_SLOT);
            // A null result is turned into an exception, so a chunk that exists has a buffer in
            // each slot. takeUserInputSlot and releaseUserInput use slot.buffer without a check
            // because of this.
            if (slot.buffer == nullptr) {
                throw engine::BadAllocation();
            }
        }
    } catch (...) {
        for (Slot& slot : slots) {
            delete slot.buffer;
            slot.buffer = nullptr;
        }
        throw;
    }
}

TamsoDocumentNode::ValueAtomUserInputBufferChunk::~ValueAtomUserInputBufferChunk()
{
    for (Slot& slot : slots) {
        delete slot.buffer;
    }
}

// ---- life cycle ----

TamsoDocumentNode::TamsoDocumentNode(TamsoDocument* document)
    : ComponentNodeWithChildren(document, parallelContainer)
{
    // The codes must be set before the loop below, which creates each list's first chunk, and with
    // it the event buffers, from list->eventCode.
    floatInput.eventCode = FLOAT_INPUT_CODE;
    intInput.eventCode = INT_INPUT_CODE;
    boolInput.eventCode = BOOL_INPUT_CODE;
    try {
        for (UserInputList* list : {&floatInput, &boolInput, &intInput}) {
            // Reserving ahead lets later chunks be appended by takeUserInputChunk without an
            // allocation until the reserved room is used up.
            list->chunks.reserve(5);
            list->chunks.emplace_back(new ValueAtomUserInputBufferChunk(list->eventCode));
            // These two counters are the sending side's own record of the vector.
            // provideUserInputSlots works from them and never looks at list->chunks, which
            // takeUserInputChunk changes when the message arrives. They have to start out equal to
            // the real size and capacity.
            list->madeChunks = list->chunks.size();
            list->reservedChunks = list->chunks.capacity();
        }
        for (uint32_t i = 0; i < 4; ++i) {
            // The index is a power-of-two exponent: entries 0, 1, 2 and 3 are created with widths
            // 1, 2, 4 and 8.
            mixBuffers[i] = engine::AudioBuffer::create(engine::EngineConstants::MAX_INTERNAL_BLOCK_SIZE, 1u << i);
            previewBuffers[i] =
                engine::AudioBuffer::create(engine::EngineConstants::MAX_INTERNAL_BLOCK_SIZE, 1u << i);
        }
        monoBuffer = engine::AudioBuffer::create(engine::EngineConstants::MAX_INTERNAL_BLOCK_SIZE, 1);
        if (document != nullptr) {
            // This node is made here, ahead of the other parts; build() only refreshes it, as its
            // last step.
            sharedMemoryHelperNode =
                dynamic_cast<EngineSharedMemoryHelperNode*>(nodeOf<EngineObjectNode>(document->getEngineSharedMemoryHelper()));
        }
    } catch (...) {
        // The raw buffers have to be released by hand, since the destructor will not run after a
        // throw. The chunks are members and go by themselves. Making the shared memory node is the
        // last step that can fail, so when control gets here there is no such node to delete.
        for (uint32_t i = 0; i < 4; ++i) {
            engine::AudioBuffer::destroy(mixBuffers[i]);
            engine::AudioBuffer::destroy(previewBuffers[i]);
        }
        engine::AudioBuffer::destroy(monoBuffer);
        throw;
    }
}

TamsoDocumentNode::~TamsoDocumentNode()
{
    // The queue goes with the root: the host stops pushing into it first
    // (under its event lock). Without a host (render mode) there is nothing
    // to detach from.
    if (queueAttached) {
        // queueAttached is set only when build() really attached the queue, so a root that was
        // never built, or was built without a host, skips this.
        if (HardwareControllerEventHost* host = hardwareControllerEventHost.load(std::memory_order_acquire)) {
            host->detachDocumentQueue(&hardwareEvents);
        }
    }
    floatInput.chunks.clear();
    boolInput.chunks.clear();
    intInput.chunks.clear();
    // The root owns these parts through plain pointers, and each may be null if the document lacks
    // the object or build() never ran. The children in the lists are still alive during these
    // deletions, because members are destroyed only after the destructor's body.
    deleteNode(cueLevelNode);
    deleteNode(cueMixNode);
    deleteNode(midiClockSlaveNode);
    deleteNode(linkNode);
    deleteNode(cpuLoadNode);
    deleteNode(sharedMemoryHelperNode);
    deleteNode(previewDocumentStateNode);
    deleteNode(documentStateNode);
    deleteNode(trackGroupNode);
    deleteNode(onscreenKeyboardNode);
    deleteNode(computerKeyboardNode);
    deleteNode(omniSourceNode);
    deleteNode(monitoringRouterNode);
    deleteNode(cueDestinationNode);
    deleteNode(previewDestinationNode);
    deleteNode(audioFileManagerNode);
    deleteNode(midiTimecodeNode);
    deleteNode(metronomeNode);
    deleteNode(cueMarkerTimelineNode);
    deleteNode(transportNode);
    for (engine::AudioBuffer*& buffer : accumulation) {
        engine::AudioBuffer::destroy(buffer);
        buffer = nullptr;
    }
    for (uint32_t i = 0; i < 4; ++i) {
        engine::AudioBuffer::destroy(mixBuffers[i]);
        engine::AudioBuffer::destroy(previewBuffers[i]);
    }
    engine::AudioBuffer::destroy(monoBuffer);
    // The nine lists delete the children still in them as members.
}

// Gives null when the node has no engine object or when that object is not a TamsoDocument;
// build() then leaves everything to the base class.
TamsoDocument* TamsoDocumentNode::getDocument() const
{
    return dynamic_cast<TamsoDocument*>(getEngineObject());
}

// Order matters in several places: the cue marker timeline's node must exist before the transport
// is given it, the delay must be clamped before the monitoring router copies it, and the
// controller nodes are added before the host may push events into the queue.
void TamsoDocumentNode::build()
{
    TamsoDocument* document = getDocument();
    if (document == nullptr) {
        ComponentNodeWithChildren::build();
        return;
    }
    cueMixNode = dynamic_cast<DecimalValueAtomNode*>(nodeOf<EngineObjectNode>(document->getCueMix()));
    cueLevelNode = dynamic_cast<DecimalValueAtomNode*>(nodeOf<EngineObjectNode>(document->getCueLevel()));
    audioFileManagerNode = nodeOf<EngineAudioFileManagerNode>(document->getEngineAudioFileManager());
    documentStateNode = nodeOf<DocumentStateNode>(document->getDocumentState());
    previewDocumentStateNode = nodeOf<DocumentStateNode>(document->getPreviewDocumentState());
    refresh(documentStateNode);
    refresh(previewDocumentStateNode);
    if (LaunchQuantization* quantization = document->getLaunchQuantization()) {
        // Sets the starting value; later changes arrive as launchQuantizationMessage. The relaxed
        // store orders no other data, so a reader must not conclude from a new number that
        // anything else has changed too.
        currentLaunchQuantization.store(quantization->getNumber(), std::memory_order_relaxed);
    }
    for (uint64_t i = 0; i < document->getMidiClockMasterComponentsCount(); ++i) {
        if (auto* node = nodeOf<MidiClockMasterComponentNode>(document->getMidiClockMasterComponentsAt(i))) {
            refresh(node);
            // Clock masters are put in the list directly instead of through addChildNode, so
            // doAddChildNode's matching of the active flag is not applied to them. Using the
            // current size as position leaves no gaps: if the second of three nodes were null, the
            // others would get positions 0 and 1.
            midiClockMasters.insert(node, midiClockMasters.size());
        }
    }
    midiTimecodeNode = nodeOf<MidiTimecodeComponentNode>(document->getMidiTimecodeComponent());
    metronomeNode = nodeOf<MetronomeNode>(document->getMetronome());
    omniSourceNode = nodeOf<OmniNoteSourceNode>(document->getMIDIOMNISource());
    computerKeyboardNode = nodeOf<ComputerKeyboardSourceNode>(document->getComputerKeyboardSource());
    onscreenKeyboardNode = nodeOf<OnscreenKeyboardSourceNode>(document->getOnscreenKeyboardSource());
    // The element type is spelled out because the pointers have different node types, from which a
    // plain braced list could not deduce a common one.
    for (engine::Processable* node : std::initializer_list<engine::Processable*>{
             midiTimecodeNode, metronomeNode, omniSourceNode, computerKeyboardNode, onscreenKeyboardNode}) {
        refresh(node);
    }
    setSoloAsCue(document->getSoloAsCue());
    for (DecimalValueAtomNode* node : {cueMixNode, cueLevelNode}) {
        if (node != nullptr) {
            node->setParent(this);
            refresh(node);
        }
    }
    for (uint64_t i = 0; i < document->getEngineHardwareAudioSourcesCount(); ++i) {
        if (auto* node = nodeOf<EngineObjectNode>(document->getEngineHardwareAudioSourcesAt(i))) {
            addChildNode(TamsoDocument::hardwareAudioSourceKind, node, std::size_t(i));
        }
    }
    for (uint64_t i = 0; i < document->getControlScriptNoteSourcesCount(); ++i) {
        if (auto* node = nodeOf<EngineObjectNode>(document->getControlScriptNoteSourcesAt(i))) {
            addChildNode(TamsoDocument::controlScriptNoteSourceKind, node, std::size_t(i));
        }
    }
    for (uint64_t i = 0; i < document->getRecordedFileNameProvidersCount(); ++i) {
        if (auto* node = nodeOf<EngineObjectNode>(document->getRecordedFileNameProvidersAt(i))) {
            addChildNode(TamsoDocument::recordedFileNameProviderKind, node, std::size_t(i));
        }
    }
    trackGroupNode = nodeOf<TrackGroupNode>(document->getTrackGroup());
    refresh(trackGroupNode);
    if (TrackGroup* group = document->getTrackGroup()) {
        if (ArrangementTimeline* arrangement = group->getMasterArrangement()) {
            cueMarkerTimelineNode = nodeOf<CueMarkerTimelineNode>(
                dynamic_cast<ArrangementCueMarkerTimeline*>(arrangement->getCueMarkerTimeline()));
            refresh(cueMarkerTimelineNode);
        }
    }
    linkNode = nodeOf<AbletonLinkComponentNode>(document->getAbletonLinkComponent());
    refresh(linkNode);
    midiClockSlaveNode = nodeOf<MidiClockSlaveComponentNode>(document->getMidiClockSlaveComponent());
    if (midiClockSlaveNode != nullptr) {
        refresh(midiClockSlaveNode);
        midiClockSlaveNode->refreshSettingsNode();
    }
    transportNode = nodeOf<TransportNode>(document->getTransport());
    refresh(transportNode);
    if (transportNode != nullptr) {
        // The timeline node may be null here, when there is no track group, no master arrangement
        // or no cue marker timeline; the transport is told so just the same.
        transportNode->setCueMarkerTimeline(cueMarkerTimelineNode);
    }
    // The track group's process record was already chosen once above, before the group had its
    // child nodes and knew its document node. It is chosen again after both are in place.
    if (trackGroupNode != nullptr) {
        trackGroupNode->createChildNodes(false);
        trackGroupNode->setDocumentNode(this);
        refresh(trackGroupNode);
    }
    // The stored value can be smaller than the document's, so the router below is given this
    // clamped copy and not the document's number.
    totalProcessingDelay = clampedDelay(document->getTotalProcessingDelay(), engineSampleRate());
    monitoringRouterNode = nodeOf<MonitoringRouterNode>(document->getMonitoringRouter());
    if (monitoringRouterNode != nullptr) {
        monitoringRouterNode->totalProcessingDelay = totalProcessingDelay;
        refresh(monitoringRouterNode);
    }
    for (uint64_t i = 0; i < document->getPerUserEngineSettingsCount(); ++i) {
        if (auto* node = nodeOf<EngineObjectNode>(document->getPerUserEngineSettingsAt(i))) {
            addChildNode(TamsoDocument::perUserEngineSettingsKind, node, std::size_t(i));
        }
    }
    for (uint64_t i = 0; i < document->getEngineHardwareAudioDestinationsCount(); ++i) {
        if (auto* node = nodeOf<EngineObjectNode>(document->getEngineHardwareAudioDestinationsAt(i))) {
            addChildNode(TamsoDocument::hardwareAudioDestinationKind, node, std::size_t(i));
        }
    }
    for (uint64_t i = 0; i < document->getDirectMidiNoteDestinationsCount(); ++i) {
        if (auto* node = nodeOf<EngineObjectNode>(document->getDirectMidiNoteDestinationsAt(i))) {
            addChildNode(TamsoDocument::directMidiNoteDestinationKind, node, std::size_t(i));
        }
    }
    if (trackGroupNode != nullptr) {
        trackGroupNode->refreshSettingsNode();
    }
    // This is a pass of its own, after the hardware and direct MIDI destinations have been added,
    // rather than a step in the loop that adds the settings nodes.
    for (std::size_t i = 0; i < perUserEngineSettings.size(); ++i) {
        perUserEngineSettings.get(i)->refreshSettingsNode();
    }
    previewDestinationNode = nodeOf<MonitoringAudioDestinationNode>(document->getPreviewAudioDestination());
    cueDestinationNode = nodeOf<MonitoringAudioDestinationNode>(document->getCueAudioDestination());
    refresh(previewDestinationNode);
    refresh(cueDestinationNode);
    cpuLoadNode = dynamic_cast<CyclicBufferAnalysisComponentNode*>(nodeOf<EngineObjectNode>(document->getCpuLoadBuffer()));
    refresh(cpuLoadNode);
    for (uint64_t i = 0; i < document->getPortObserversCount(); ++i) {
        if (auto* node = nodeOf<EngineObjectNode>(document->getPortObserversAt(i))) {
            addChildNode(TamsoDocument::portObserverKind, node, std::size_t(i));
        }
    }
    for (DecimalValueAtomNode* node : {cueMixNode, cueLevelNode}) {
        if (node != nullptr) {
            node->refreshSettingsNode();
        }
    }
    ComponentNodeWithChildren::build();
    for (uint64_t i = 0; i < document->getHardwareControllersCount(); ++i) {
        if (auto* node = nodeOf<EngineObjectNode>(document->getHardwareControllersAt(i))) {
            addChildNode(TamsoDocument::hardwareControllerKind, node, std::size_t(i));
        }
    }
    // From the attach call on, the host may push into hardwareEvents, so this comes after the
    // controller nodes have been added. queueAttached tells the destructor to detach again;
    // without a host it stays as it was and the rest of the root works without the queue.
    if (HardwareControllerEventHost* host = hardwareControllerEventHost.load(std::memory_order_acquire)) {
        host->attachDocumentQueue(&hardwareEvents);
        queueAttached = true;
    }
    refresh(sharedMemoryHelperNode);
}

// ---- messages ----

void TamsoDocumentNode::processMessage(engine::uint messageId, const engine::Arguments* arguments)
{
    // Messages that carry a value are ignored when they come without arguments, so the current
    // setting stays. clearAllBuffersMessage needs none, and takeUserInputChunk makes its own,
    // stricter check.
    const bool hasValue = arguments != nullptr && arguments->count > 0;
    switch (messageId) {
    case launchQuantizationMessage:
        if (hasValue) {
            currentLaunchQuantization.store(arguments->getInt(0), std::memory_order_relaxed);
        }
        break;
    case totalProcessingDelayMessage:
        if (hasValue) {
            // Clamped by the same rule as in build(), so the stored delay stays within the range
            // whichever way it arrives.
            totalProcessingDelay = clampedDelay(arguments->getInt(0), engineSampleRate());
        }
        break;
    case crashAudioThreadMessage:
        break;
    case clearAllBuffersMessage:
        clearAllBuffers();
        break;
    case soloAsCueMessage:
        if (hasValue) {
            setSoloAsCue(arguments->getBool(0));
        }
        break;
    case userInputChunkMessage:
        takeUserInputChunk(arguments);
        break;
    default:
        break;
    }
}

void TamsoDocumentNode::clearAllBuffers()
{
    // Reaches only the buffers below the track group; the root's own mix, preview and mono buffers
    // are not touched here.
    if (trackGroupNode != nullptr) {
        trackGroupNode->clearAllBuffers();
    }
}

// ---- children ----

NodeChildContainerBase* TamsoDocumentNode::getChildContainer(uint32_t kind)
{
    // The one place that ties a child kind to its list. A new kind needs a case here, since
    // doAddChildNode and doRemoveChildNode abort when they get null. The pointers refer to members
    // and are valid as long as the root is.
    switch (kind) {
    case TamsoDocument::hardwareAudioSourceKind:
        return &hardwareAudioSources;
    case TamsoDocument::hardwareAudioDestinationKind:
        return &hardwareAudioDestinations;
    case TamsoDocument::controlScriptNoteSourceKind:
        return &controlScriptNoteSources;
    case TamsoDocument::directMidiNoteDestinationKind:
        return &directMidiNoteDestinations;
    case TamsoDocument::perUserEngineSettingsKind:
        return &perUserEngineSettings;
    case TamsoDocument::recordedFileNameProviderKind:
        return &recordedFileNameProviders;
    case TamsoDocument::portObserverKind:
        return &portObservers;
    case TamsoDocument::midiClockMasterComponentKind:
        return &midiClockMasters;
    case TamsoDocument::hardwareControllerKind:
        return &hardwareControllers;
    default:
        return nullptr;
    }
}

void TamsoDocumentNode::doAddChildNode(uint32_t kind, EngineObjectNode* child, std::size_t index)
{
    NodeChildContainerBase* list = getChildContainer(kind);
    if (list == nullptr) {
        illegalState("Unknown track type", __LINE__);
    }
    // The child is brought to the root's state before it enters the list, so a node added to a
    // running root is activated and one added to an idle root is deactivated. When both flags
    // already agree neither call is made.
    if (active && !child->active) {
        child->activate();
    } else if (!active && child->active) {
        child->deactivate();
    }
    list->insert(child, index);
    if (kind == TamsoDocument::portObserverKind) {
        // The cast is unchecked: it rests on the caller passing a node whose type fits `kind`. The
        // same holds for the settings node below, which must know its document node before its
        // process function is chosen.
        static_cast<PortObserverNode*>(child)->startWatching();
    }
    if (kind == TamsoDocument::perUserEngineSettingsKind) {
        auto* settings = static_cast<PerUserEngineSettingsNode*>(child);
        settings->setDocumentNode(this);
        settings->updateProcessFunc();
    }
}

void TamsoDocumentNode::doRemoveChildNode(uint32_t kind, EngineObjectNode* child, std::size_t index)
{
    NodeChildContainerBase* list = getChildContainer(kind);
    if (list == nullptr) {
        illegalState("verboten", __LINE__);
    }
    // Watching stops only if the list really gave up this child at this index. The child is used
    // after remove(), so the list must not delete it on removal; whoever asked for the removal has
    // to deal with the node. Its active flag is left as it is.
    if (list->remove(child, index) && kind == TamsoDocument::portObserverKind) {
        static_cast<PortObserverNode*>(child)->stopWatching();
    }
}

void TamsoDocumentNode::doClearChildNodes(uint32_t kind)
{
    BASE_ASSERT_MSG(false, "Not implemented");
}

void TamsoDocumentNode::collectTasks(const engine::Context* argument, std::vector<ComponentTask>& list)
{
    // Only the track group and the per-user settings are asked for tasks, the group first; the
    // root adds none of its own.
    if (trackGroupNode != nullptr) {
        trackGroupNode->collectTasks(argument, list);
    }
    for (std::size_t i = 0; i < perUserEngineSettings.size(); ++i) {
        perUserEngineSettings.get(i)->collectTasks(argument, list);
    }
}

// ---- activation ----

namespace {

// Calls activate() or deactivate() on every entry without looking at its present state, so entries
// have to accept a repeated call.
template <class List>
void activateAll(List& list, bool on)
{
    for (std::size_t i = 0; i < list.size(); ++i) {
        if (on) {
            list.get(i)->activate();
        } else {
            list.get(i)->deactivate();
        }
    }
}

} // namespace

void TamsoDocumentNode::activate()
{
    // Raised before any part is activated, and lowered last in deactivate(), so a part that looks
    // at the root during either walk finds it active.
    active = true;
    if (linkNode != nullptr) {
        // For the link node only the flag is set; its activate() is not called from here, and
        // deactivate() treats it likewise.
        linkNode->active = true;
    }
    setPartActive(midiClockSlaveNode, true);
    setPartActive(transportNode, true);
    setPartActive(cueMarkerTimelineNode, true);
    setPartActive(midiTimecodeNode, true);
    setPartActive(metronomeNode, true);
    activateAll(midiClockMasters, true);
    activateAll(hardwareControllers, true);
    activateAll(hardwareAudioSources, true);
    activateAll(hardwareAudioDestinations, true);
    activateAll(directMidiNoteDestinations, true);
    activateAll(controlScriptNoteSources, true);
    activateAll(perUserEngineSettings, true);
    activateAll(recordedFileNameProviders, true);
    setPartActive(previewDestinationNode, true);
    setPartActive(cueDestinationNode, true);
    setPartActive(monitoringRouterNode, true);
    setPartActive(omniSourceNode, true);
    setPartActive(onscreenKeyboardNode, true);
    setPartActive(computerKeyboardNode, true);
    setPartActive(trackGroupNode, true);
    setPartActive(documentStateNode, true);
    setPartActive(previewDocumentStateNode, true);
    setPartActive(sharedMemoryHelperNode, true);
    setPartActive(cpuLoadNode, true);
    activateAll(portObservers, true);
    setPartActive(cueMixNode, true);
    setPartActive(cueLevelNode, true);
}

void TamsoDocumentNode::deactivate()
{
    // Walks the parts in the same order as activate(), not in reverse. A part added to one of
    // these functions must be added to the other, or it will stay in its old state.
    if (linkNode != nullptr) {
        linkNode->active = false;
    }
    setPartActive(midiClockSlaveNode, false);
    setPartActive(transportNode, false);
    setPartActive(cueMarkerTimelineNode, false);
    setPartActive(midiTimecodeNode, false);
    setPartActive(metronomeNode, false);
    activateAll(midiClockMasters, false);
    activateAll(hardwareControllers, false);
    activateAll(hardwareAudioSources, false);
    activateAll(hardwareAudioDestinations, false);
    activateAll(directMidiNoteDestinations, false);
    activateAll(controlScriptNoteSources, false);
    activateAll(perUserEngineSettings, false);
    activateAll(recordedFileNameProviders, false);
    setPartActive(previewDestinationNode, false);
    setPartActive(cueDestinationNode, false);
    setPartActive(monitoringRouterNode, false);
    setPartActive(omniSourceNode, false);
    setPartActive(onscreenKeyboardNode, false);
    setPartActive(computerKeyboardNode, false);
    setPartActive(trackGroupNode, false);
    setPartActive(documentStateNode, false);
    setPartActive(previewDocumentStateNode, false);
    setPartActive(sharedMemoryHelperNode, false);
    setPartActive(cpuLoadNode, false);
    activateAll(portObservers, false);
    setPartActive(cueMixNode, false);
    setPartActive(cueLevelNode, false);
    // doAddChildNode goes by this flag, so from here on new children are added inactive.
    active = false;
}

engine::ProcessableAndProcessFunc TamsoDocumentNode::chooseProcessFunc(engine::ProcessableOptions*)
{
    // The options are not looked at: the root has a single process function, whatever its state.
    return engine::ProcessableAndProcessFunc::of(this, &TamsoDocumentNode::process);
}

void TamsoDocumentNode::setSoloAsCue(bool value)
{
    // The changed flags are raised even when the value is the same as before, so the first call
    // from build() counts as a change too. updateProcessFunc() comes last, so that it runs with
    // the new value, valueChanged and suspended already set.
    soloAsCue = value;
    soloAsCueChanged = true;
    soloAsCueSource.value = value;
    soloAsCueSource.valueChanged = true;
    soloAsCueSource.suspended = false;
    soloAsCueSource.updateProcessFunc();
}

// ---- chunk hooks ----

void TamsoDocumentNode::preProcessChunk()
{
    // Messages that EngineDocumentObjectManager commits at the end of an event take effect here,
    // ahead of the chunk's work. The engine and its node manager are looked up for each chunk, and
    // if either is absent the hook does nothing.
    auto* engine = dynamic_cast<TamsoEngine*>(engine::Engine::instance);
    if (engine != nullptr && engine->getNodeManager() != nullptr) {
        engine->getNodeManager()->applyPendingMessageBatches();
    }
}

void TamsoDocumentNode::postProcessChunk()
{
    // The counterpart of preProcessChunk: notices about detached nodes go out only after the
    // chunk, and under the same null checks.
    auto* engine = dynamic_cast<TamsoEngine*>(engine::Engine::instance);
    if (engine != nullptr && engine->getNodeManager() != nullptr) {
        engine->getNodeManager()->sendDetachedNodeNotices();
    }
}

// ---- user input ----

void TamsoDocumentNode::provideUserInputSlots(NodeManager& manager)
{
    // An entry's position in this array is the list number sent in the handover, so it must match
    // the array in takeUserInputChunk.
    const std::pair<UserInputList*, UserInputKind> lists[] = {{&floatInput, UserInputKind::floatValues},
                                                              {&boolInput, UserInputKind::boolValues},
                                                              {&intInput, UserInputKind::intValues}};
    for (uint32_t i = 0; i < 3; ++i) {
        UserInputList& list = *lists[i].first;
        // Rounds up to whole chunks. If a chunk held 8 slots, 8 live claims would give (8 + 7) / 8
        // = 1 chunk and 9 would give (9 + 7) / 8 = 2. No claims give 0, which the chunk from the
        // constructor already covers.
        const std::size_t wanted =
            (std::size_t(UserInputSlotClaim::live(lists[i].second)) + USER_INPUT_SLOTS_PER_CHUNK - 1) /
            USER_INPUT_SLOTS_PER_CHUNK;
        // Chunks are only ever added: when the number of live claims falls, madeChunks stays and
        // the spare chunks wait for later claims.
        while (list.madeChunks < wanted) {
            base::core::SmartPtr<UserInputChunkHandover> handover(new UserInputChunkHandover());
            handover->list = i;
            handover->chunk = new ValueAtomUserInputBufferChunk(list.eventCode);
            // With room for 5 chunks and 5 made, the sixth handover carries an empty vector with
            // room for 10, and the eleventh one with room for 20. The allocation happens here, so
            // that the receiver only has to move pointers.
            const bool grows = list.madeChunks == list.reservedChunks;
            if (grows) {
                handover->longer.reserve(2 * list.reservedChunks);
            }
            auto arguments = std::make_unique<engine::ArgumentsToNode>();
            arguments->addObject(handover.get());
            manager.queueMessageToNode(this, userInputChunkMessage, arguments.release());
            // The counters move only after the message is queued. If an allocation above throws,
            // they still describe what was really sent, and the next call tries the same chunk
            // again.
            ++list.madeChunks;
            if (grows) {
                list.reservedChunks *= 2;
            }
        }
    }
}

void TamsoDocumentNode::takeUserInputChunk(const engine::Arguments* arguments)
{
    // The tag is checked before the argument is read as an object, and the cast rejects any other
    // object type. A list number above 2 would index past the three lists, so such a message is
    // dropped.
    auto* handover = arguments != nullptr && arguments->count > 0 && arguments->getTag(0) == engine::Arguments::object
                         ? dynamic_cast<UserInputChunkHandover*>(arguments->getObject(0))
                         : nullptr;
    if (handover == nullptr || handover->list > 2 || handover->chunk == nullptr) {
        return;
    }
    UserInputList& list = *std::array<UserInputList*, 3>{&floatInput, &boolInput, &intInput}[handover->list];
    // Swaps in the longer vector only when the list is full and the new one has more room than
    // there are chunks, so the push_back calls never allocate. With 5 chunks and room for 10, the
    // five pointers move over and one more chunk fits. The chunks themselves stay where they are,
    // so slot buffers already given out remain valid.
    if (list.chunks.size() == list.chunks.capacity() && handover->longer.capacity() > list.chunks.size()) {
        for (auto& chunk : list.chunks) {
            handover->longer.push_back(std::move(chunk));
        }
        list.chunks.swap(handover->longer);
    }
    // Without room (a message not made by provideUserInputSlots) the chunk
    // goes back unused rather than grow the list here.
    if (list.chunks.size() < list.chunks.capacity()) {
        list.chunks.push_back(std::move(handover->chunk));
    }
    // Sends the handover back with the list's former vector, or with the unused chunk, so that
    // their memory is freed on the model thread rather than here.
    releaseOnModelThread(handover);
}

engine::EventBufferBase* TamsoDocumentNode::takeUserInputSlot(UserInputList& list, ValueAtomUserInput* node) noexcept
{
    // list.count numbers the slots across all chunks. If a chunk held 8 slots, a count of 9 would
    // lead to chunk 1, slot 1. A count equal to the total number of slots gives an index past the
    // last chunk, which is the full case below.
    const std::size_t index = std::size_t(list.count) / USER_INPUT_SLOTS_PER_CHUNK;
    if (index >= list.chunks.size()) {
        // Every slot handed over is taken: the input goes, and is reported
        // with the full event buffers' drops.
        engine::EventBufferBase::countDropped(1);
        return nullptr;
    }
    ValueAtomUserInputBufferChunk::Slot& slot =
        list.chunks[index]->slots[std::size_t(list.count) % USER_INPUT_SLOTS_PER_CHUNK];
    // The slot keeps a plain pointer to the node, so the node must stay alive until
    // releaseUserInput() has run.
    slot.atomNode = node;
    slot.buffer->clear();
    ++list.count;
    return slot.buffer;
}

// This and the bool and int versions below differ only in the list they draw from. The returned
// buffer still belongs to the root and serves the caller only until releaseUserInput(); null means
// no slot was free, and the caller has to check for it.
engine::EventBufferBase* TamsoDocumentNode::queueUserInputFloatEvent(ValueAtomUserInput* node)
{
    return takeUserInputSlot(floatInput, node);
}

engine::EventBufferBase* TamsoDocumentNode::queueUserInputBoolEvent(ValueAtomUserInput* node)
{
    return takeUserInputSlot(boolInput, node);
}

engine::EventBufferBase* TamsoDocumentNode::queueUserInputIntEvent(ValueAtomUserInput* node)
{
    return takeUserInputSlot(intInput, node);
}

void TamsoDocumentNode::applyUserInput()
{
    // Nodes are called list by list, and within a list in the order in which they took their
    // slots. Nothing is emptied here, so this has to run before releaseUserInput(), which sets the
    // counts to 0 and would leave nothing to apply.
    for (UserInputList* list : {&floatInput, &intInput, &boolInput}) {
        for (int32_t i = 0; i < list->count; ++i) {
            auto& slot = list->chunks[std::size_t(i) / USER_INPUT_SLOTS_PER_CHUNK]
                             ->slots[std::size_t(i) % USER_INPUT_SLOTS_PER_CHUNK];
            if (slot.atomNode != nullptr) {
                slot.atomNode->applyUserInputEvents();
            }
        }
    }
}

void TamsoDocumentNode::releaseUserInput()
{
    for (UserInputList* list : {&floatInput, &intInput, &boolInput}) {
        for (int32_t i = 0; i < list->count; ++i) {
            auto& slot = list->chunks[std::size_t(i) / USER_INPUT_SLOTS_PER_CHUNK]
                             ->slots[std::size_t(i) % USER_INPUT_SLOTS_PER_CHUNK];
            if (slot.atomNode != nullptr) {
                // The node is told to let go of its buffer before the slot is emptied, because the
                // next taker may be given the same buffer.
                slot.atomNode->releaseUserInputBuffer();
            }
            slot.atomNode = nullptr;
            slot.buffer->clear();
        }
        // Setting the count to 0 makes all slots free again; the chunks and their buffers are
        // kept, so the next round needs no allocation.
        list->count = 0;
    }
}

engine::BoolAttributeProcessor* soloAsCueSourceOf(TamsoDocumentNode* node) noexcept
{
    // Points at the member itself, so the result is valid only as long as the node lives.
    // setSoloAsCue changes the source in place, and a holder of the pointer sees the new value
    // without asking again.
    return node != nullptr ? &node->soloAsCueSource : nullptr;
}

} // namespace tmo::core
