/*
 * Keeps the engine's side of an open project in step with its model. Most property setters store
 * the value in the base class first and then pass it on, either as a relaxed atomic, as a message
 * to the document's node, or as a new size for a pool of time-stretch instances. Edits to the
 * child lists are mirrored as queued node edits through addChildNode() and removeChildNode(),
 * which do nothing until the document has a node. Creating that node also creates the instance
 * cache if there is none, and loading a project repeats several of the setters' side effects. The
 * rest handles deletion in stages, reports coming back from nodes, and a render to a file for
 * tests.
 */
#include "tmo/engine/EnginePluginHosts.h"
#include "tmo/document/TamsoDocument.h"

#include <algorithm>

#include "base/core/OutputStream.h"
#include "base/core/StringBuilder.h"
#include "base/core/System.h"
#include "base/core/Thread.h"
#include "engine/core/Arguments.h"
#include "engine/core/Engine.h"
#include "engine/core/IoDevice.h"
#include "engine/event/EventBuffer.h"
#include "modrix/core/ModelObject.h"
#include "tmo/timestretch/ElastiqueTimeStretchEngine.h"
#include "tmo/document/TamsoDocumentNode.h"
#include "tmo/track/TrackGroup.h"
#include "tmo/master/Transport.h"
#include "tmo/resource/EngineAudioFileManager.h"
#include "tmo/engine/TamsoEngine.h"
#include "tmo/routing/ControlScriptNoteSource.h"
#include "tmo/routing/DirectMidiNoteDestination.h"
#include "tmo/timestretch/ElastiqueInstanceCache.h"
#include "tmo/routing/EngineHardwareAudioDestination.h"
#include "tmo/routing/EngineHardwareAudioSource.h"
#include "tmo/recording/EngineRecordedFileNameProvider.h"
#include "tmo/hardware/HardwareControllerMappings.h"
#include "tmo/master/MidiClockMasterComponent.h"
#include "tmo/engine/NodeManager.h"
#include "tmo/collaboration/PerUserEngineSettings.h"
#include "tmo/control/PortObserver.h"
#include "tmo/component/ProcessSettings.h"
#include "tmo/rendering/RenderingTask.h"

namespace tmo::core {

namespace {

// Quality types of the pools the four track counts size.
constexpr int32_t PRO_QUALITY = 0;
constexpr int32_t STANDARD_QUALITY = 1;
constexpr int32_t ECO_QUALITY = 2;
constexpr int32_t SOLO_QUALITY = 3;

// Flushes after each line, so that the message is out before the step it announces goes on.
void printLine(const char* text)
{
    base::core::System::out()->println(base::core::String(text));
    base::core::System::out()->flush();
}

// An unset enum value has no number, so the caller says which one stands in for it.
int32_t ordinalOf(const modrix::core::EnumValue* value, int32_t fallback)
{
    return value != nullptr ? value->getNumber() : fallback;
}

} // namespace

TamsoDocument::~TamsoDocument()
{
    printLine("Project deleted");
    // The transport's holder is cleared only while it is still this document. Another document may
    // have taken it over since, and its claim must stay.
    if (Transport* transport = getTransport(); transport != nullptr && transport->getSharingHolder() == this) {
        transport->setSharingHolder(nullptr);
    }
    // The plain pointer may refer to a cache that this document does not own. It is cleared only
    // when it points to the owned one, which is destroyed right after.
    if (mOwnedInstanceCache != nullptr && mElastiqueInstanceCache == mOwnedInstanceCache.get()) {
        mElastiqueInstanceCache = nullptr;
    }
    mOwnedInstanceCache.reset();
}

EngineObjectNode* TamsoDocument::instantiateNode()
{
    auto* root = new TamsoDocumentNode(this);
    // A cache that is already set is used as it is and its pools are not resized here. Otherwise
    // the document makes and owns one.
    if (mElastiqueInstanceCache == nullptr) {
        mOwnedInstanceCache = std::make_unique<PooledElastiqueInstanceCache>();
        // This must come before the sizing calls, since sizeInstancePool() returns at once without
        // a cache. The four calls then catch up on track counts that were set while there was
        // none.
        mElastiqueInstanceCache = mOwnedInstanceCache.get();
        sizeInstancePool(STANDARD_QUALITY, getElastiqueTrackCount());
        sizeInstancePool(PRO_QUALITY, getElastiqueProTrackCount());
        sizeInstancePool(ECO_QUALITY, getElastiqueEcoTrackCount());
        sizeInstancePool(SOLO_QUALITY, getElastiqueSoloTrackCount());
    }
    return root;
}

// The children are told of the detachment before the base decides. Its answer, whether to delete
// at once, is passed on unchanged.
bool TamsoDocument::onLastReference()
{
    notifyChildrenDetached(true);
    const bool deleteNow = TamsoDocumentBase::onLastReference();
    printLine("Scheduling project delete");
    return deleteNow;
}

void TamsoDocument::destroy()
{
    printLine("Deleting project");
    notifySubtreeWillBeDeleted();
    // The callback is moved into a local because the member dies with the object. After the delete
    // only this local may be used, no member and no virtual call.
    std::unique_ptr<base::core::Runnable> after = std::move(mAfterDeletion);
    delete this;
    if (after != nullptr) {
        after->run();
    }
}

void TamsoDocument::onNodeCreated(EngineObjectNode* node)
{
    TamsoDocumentBase::onNodeCreated(node);
    // Walks the whole tree below the document and tells each node that exists by now that the
    // document's node is there. Descendants without a node are passed over.
    foreachDescendants([](modrix::core::ModelObject& object) {
        if (auto* engineObject = dynamic_cast<EngineObject*>(&object)) {
            if (EngineObjectNode* descendantNode = engineObject->getNode()) {
                descendantNode->onDocumentNodeCreated(engineObject);
            }
        }
    });
}

void TamsoDocument::handleNodeMessage(uint32_t messageId, engine::ArgumentsToObject* arguments)
{
    // This report needs no arguments, since the total is read straight from the event buffers. The
    // number is a running total, not the drops since the last report.
    if (messageId == EVENTS_DROPPED_REPORT) {
        base::core::StringBuilder line;
        line << "Event buffers full: " << uint64_t(engine::EventBufferBase::droppedEvents())
             << " events dropped so far";
        base::core::System::out()->println(line);
        return;
    }
    // A warp marker report carries three arguments: the rendering task, the beats and the seconds.
    // With fewer, or with any other message, the base class decides.
    if (messageId != WARP_MARKER_REPORT || arguments == nullptr || arguments->count < 3) {
        TamsoDocumentBase::handleNodeMessage(messageId, arguments);
        return;
    }
    // If the first argument is not a rendering task, the report ends here without effect and is
    // not handed to the base.
    if (auto* task = dynamic_cast<RenderingTask*>(arguments->getObject(0))) {
        task->addWarpMarker(arguments->getDouble(1), arguments->getDouble(2));
    }
}

void TamsoDocument::setTransport(Transport* target)
{
    // The old transport has to be read before the base replaces it, or there would be nothing left
    // to release.
    Transport* previous = getTransport();
    TamsoDocumentBase::setTransport(target);
    // Compares with what the base actually stored, not with the argument. Setting the same
    // transport again releases nothing and just confirms this document as holder; setting null
    // only releases the old one.
    if (previous != nullptr && previous != getTransport() && previous->getSharingHolder() == this) {
        previous->setSharingHolder(nullptr);
    }
    if (getTransport() != nullptr) {
        getTransport()->setSharingHolder(this);
    }
}

// Loading ends with the side effects that the single setters have: claiming the transport, setting
// the project directory and filling the atomics. A new atomic copy of a saved property needs a
// line here as well as in its setter.
void TamsoDocument::afterRead(const modrix::core::ReadOptions& options)
{
    TamsoDocumentBase::afterRead(options);
    if (getTransport() != nullptr) {
        getTransport()->setSharingHolder(this);
    }
    setProjectDirectory(getProjectDirPath());
    // Relaxed order is enough while each of these values is read on its own. It does not order
    // them among each other, so a reader may see a new action together with an old action time.
    compensateLatencyForAudioRecording.store(getCompensateLatencyForAudioRecording(), std::memory_order_relaxed);
    clipLauncherPostRecordingAction.store(ordinalOf(getClipLauncherPostRecordingAction(), 0),
                                          std::memory_order_relaxed);
    clipLauncherPostRecordingActionTime.store(getClipLauncherPostRecordingActionTime(), std::memory_order_relaxed);
}

void TamsoDocument::setProjectDirPath(const base::core::String& value)
{
    TamsoDocumentBase::setProjectDirPath(value);
    // Reads the path back through the getter, so the directory follows what the base has stored.
    setProjectDirectory(getProjectDirPath());
}

void TamsoDocument::setSoloAsCue(bool value)
{
    TamsoDocumentBase::setSoloAsCue(value);
    // The argument object is handed over with the message and not touched again here. The node has
    // to read the values in the order and with the types in which they were added.
    auto* arguments = new engine::ArgumentsToNode();
    arguments->addBool(value);
    sendMessageToNode(SOLO_AS_CUE_MESSAGE, arguments);
}

void TamsoDocument::setTotalProcessingDelay(int32_t value)
{
    TamsoDocumentBase::setTotalProcessingDelay(value);
    auto* arguments = new engine::ArgumentsToNode();
    arguments->addInt(value);
    sendMessageToNode(TOTAL_PROCESSING_DELAY_MESSAGE, arguments);
}

void TamsoDocument::setCompensateLatencyForAudioRecording(bool value)
{
    TamsoDocumentBase::setCompensateLatencyForAudioRecording(value);
    compensateLatencyForAudioRecording.store(value, std::memory_order_relaxed);
}

void TamsoDocument::setLaunchQuantization(LaunchQuantization* value)
{
    TamsoDocumentBase::setLaunchQuantization(value);
    // Without a value there is no number to send: the model stores the null and the node gets no
    // message.
    if (value == nullptr) {
        return;
    }
    auto* arguments = new engine::ArgumentsToNode();
    arguments->addInt(value->getNumber());
    sendMessageToNode(LAUNCH_QUANTIZATION_MESSAGE, arguments);
}

void TamsoDocument::setClipLauncherPostRecordingActionTime(double value)
{
    TamsoDocumentBase::setClipLauncherPostRecordingActionTime(value);
    clipLauncherPostRecordingActionTime.store(value, std::memory_order_relaxed);
}

void TamsoDocument::setClipLauncherPostRecordingAction(ClipLauncherPostRecordingAction* value)
{
    TamsoDocumentBase::setClipLauncherPostRecordingAction(value);
    // A null leaves the atomic at its last number.
    if (value != nullptr) {
        clipLauncherPostRecordingAction.store(value->getNumber(), std::memory_order_relaxed);
    }
}

void TamsoDocument::setIsAssigningPreset(bool value)
{
    TamsoDocumentBase::setIsAssigningPreset(value);
    isAssigningPreset.store(value, std::memory_order_relaxed);
}

void TamsoDocument::setIsAssigningPluginPreset(bool value)
{
    TamsoDocumentBase::setIsAssigningPluginPreset(value);
    isAssigningPluginPreset.store(value, std::memory_order_relaxed);
}

void TamsoDocument::setElastiqueTrackCount(int32_t value)
{
    TamsoDocumentBase::setElastiqueTrackCount(value);
    // Takes effect only once a cache exists. Until then the base just keeps the count, and
    // instantiateNode() applies it later.
    sizeInstancePool(STANDARD_QUALITY, value);
}

void TamsoDocument::setElastiqueEcoTrackCount(int32_t value)
{
    TamsoDocumentBase::setElastiqueEcoTrackCount(value);
    sizeInstancePool(ECO_QUALITY, value);
}

void TamsoDocument::setElastiqueProTrackCount(int32_t value)
{
    TamsoDocumentBase::setElastiqueProTrackCount(value);
    sizeInstancePool(PRO_QUALITY, value);
}

void TamsoDocument::setElastiqueSoloTrackCount(int32_t value)
{
    TamsoDocumentBase::setElastiqueSoloTrackCount(value);
    sizeInstancePool(SOLO_QUALITY, value);
}

// Brings one pool to the size its track count asks for by creating or destroying just the
// difference. With a target of 12 pairs and 8 present it creates 4, with a target of 6 it destroys
// 2, and when both agree it leaves the pool alone.
void TamsoDocument::sizeInstancePool(int32_t qualityType, int32_t trackCount)
{
    if (mElastiqueInstanceCache == nullptr) {
        return;
    }
    // A negative count holds no pairs (the pool cannot hold fewer than none);
    // the product is formed in 64 bits so that no count overflows it.
    const int64_t target = int64_t(PAIRS_PER_TRACK) * std::max(trackCount, 0);
    ElastiqueInstanceCache::InstancePool& pool = mElastiqueInstanceCache->getPool(qualityType);
    const int64_t current = pool.getPairCount();
    if (current < target) {
        // The difference is capped before it is narrowed to 32 bits, as a large count could
        // otherwise wrap to a negative number.
        pool.createInstances(int32_t(std::min<int64_t>(target - current, INT32_MAX)));
    } else if (current > target) {
        pool.destroyInstances(int32_t(current - target));
    }
}

// Queues the child's node for insertion under the document's node and returns it only if this call
// made it. Null therefore has two meanings: nothing was queued, because the manager, the
// document's node, the child or its new node is missing, or the child had a node already and that
// one was queued.
EngineObjectNode* TamsoDocument::addChildNode(EngineObject* child, uint32_t kind, uint64_t index)
{
    NodeManager* manager = activeNodeManager();
    if (manager == nullptr || mNode == nullptr || child == nullptr) {
        return nullptr;
    }
    // Has to be asked before createNode(), after which the child has a node in either case.
    const bool hadNode = child->getNode() != nullptr;
    EngineObjectNode* node = child->createNode<EngineObjectNode>();
    if (node == nullptr) {
        return nullptr;
    }
    manager->queueAddChildNode(mNode, kind, node, index);
    return hadNode ? nullptr : node;
}

// Callers run this before the base list drops the item, while the item and its node can still be
// reached. A child without a node was never mirrored, so there is nothing to queue for it.
void TamsoDocument::removeChildNode(EngineObject* child, uint32_t kind, uint64_t index)
{
    NodeManager* manager = activeNodeManager();
    if (manager == nullptr || mNode == nullptr || child == nullptr || child->getNode() == nullptr) {
        return;
    }
    manager->queueRemoveChildNode(mNode, kind, child->getNode(), index);
}

void TamsoDocument::insertIntoEngineHardwareAudioSources(EngineHardwareAudioSource* item, uint64_t index)
{
    // The item enters the model list first and its node is queued second; removal goes the other
    // way round. The index is the same for both lists, which keeps their order alike.
    TamsoDocumentBase::insertIntoEngineHardwareAudioSources(item, index);
    addChildNode(item, hardwareAudioSourceKind, index);
}

void TamsoDocument::removeFromEngineHardwareAudioSources(EngineHardwareAudioSource* item, uint64_t index,
                                                         bool releasing)
{
    removeChildNode(item, hardwareAudioSourceKind, index);
    TamsoDocumentBase::removeFromEngineHardwareAudioSources(item, index, releasing);
}

void TamsoDocument::insertIntoEngineHardwareAudioDestinations(EngineHardwareAudioDestination* item, uint64_t index)
{
    TamsoDocumentBase::insertIntoEngineHardwareAudioDestinations(item, index);
    addChildNode(item, hardwareAudioDestinationKind, index);
}

void TamsoDocument::removeFromEngineHardwareAudioDestinations(EngineHardwareAudioDestination* item, uint64_t index,
                                                              bool releasing)
{
    removeChildNode(item, hardwareAudioDestinationKind, index);
    TamsoDocumentBase::removeFromEngineHardwareAudioDestinations(item, index, releasing);
}

void TamsoDocument::insertIntoControlScriptNoteSources(ControlScriptNoteSource* item, uint64_t index)
{
    TamsoDocumentBase::insertIntoControlScriptNoteSources(item, index);
    addChildNode(item, controlScriptNoteSourceKind, index);
}

void TamsoDocument::removeFromControlScriptNoteSources(ControlScriptNoteSource* item, uint64_t index, bool releasing)
{
    removeChildNode(item, controlScriptNoteSourceKind, index);
    TamsoDocumentBase::removeFromControlScriptNoteSources(item, index, releasing);
}

void TamsoDocument::insertIntoDirectMidiNoteDestinations(DirectMidiNoteDestination* item, uint64_t index)
{
    TamsoDocumentBase::insertIntoDirectMidiNoteDestinations(item, index);
    addChildNode(item, directMidiNoteDestinationKind, index);
}

void TamsoDocument::removeFromDirectMidiNoteDestinations(DirectMidiNoteDestination* item, uint64_t index,
                                                         bool releasing)
{
    removeChildNode(item, directMidiNoteDestinationKind, index);
    TamsoDocumentBase::removeFromDirectMidiNoteDestinations(item, index, releasing);
}

// Per-user settings and file-name providers are edited like the other kinds:
// only under an existing document node, so that no edit reaches the audio
// thread with a null parent.
void TamsoDocument::insertIntoPerUserEngineSettings(PerUserEngineSettings* item, uint64_t index)
{
    TamsoDocumentBase::insertIntoPerUserEngineSettings(item, index);
    // Only a node made by this call is refreshed. One that existed before is queued without it,
    // and without a document node there is nothing to refresh yet.
    if (EngineObjectNode* made = addChildNode(item, perUserEngineSettingsKind, index)) {
        made->refreshSettingsNode();
    }
}

void TamsoDocument::removeFromPerUserEngineSettings(PerUserEngineSettings* item, uint64_t index, bool releasing)
{
    removeChildNode(item, perUserEngineSettingsKind, index);
    TamsoDocumentBase::removeFromPerUserEngineSettings(item, index, releasing);
}

void TamsoDocument::insertIntoRecordedFileNameProviders(EngineRecordedFileNameProvider* item, uint64_t index)
{
    TamsoDocumentBase::insertIntoRecordedFileNameProviders(item, index);
    addChildNode(item, recordedFileNameProviderKind, index);
}

void TamsoDocument::removeFromRecordedFileNameProviders(EngineRecordedFileNameProvider* item, uint64_t index,
                                                        bool releasing)
{
    removeChildNode(item, recordedFileNameProviderKind, index);
    TamsoDocumentBase::removeFromRecordedFileNameProviders(item, index, releasing);
}

void TamsoDocument::insertIntoPortObservers(PortObserver* item, uint64_t index)
{
    addChildNode(item, portObserverKind, index);
    TamsoDocumentBase::insertIntoPortObservers(item, index);
}

void TamsoDocument::removeFromPortObservers(PortObserver* item, uint64_t index, bool releasing)
{
    removeChildNode(item, portObserverKind, index);
    TamsoDocumentBase::removeFromPortObservers(item, index, releasing);
}

void TamsoDocument::insertIntoMidiClockMasterComponents(MidiClockMasterComponent* item, uint64_t index)
{
    TamsoDocumentBase::insertIntoMidiClockMasterComponents(item, index);
    addChildNode(item, midiClockMasterComponentKind, index);
}

void TamsoDocument::removeFromMidiClockMasterComponents(MidiClockMasterComponent* item, uint64_t index,
                                                        bool releasing)
{
    removeChildNode(item, midiClockMasterComponentKind, index);
    TamsoDocumentBase::removeFromMidiClockMasterComponents(item, index, releasing);
}

void TamsoDocument::insertIntoHardwareControllers(HardwareControllerMappings* item, uint64_t index)
{
    TamsoDocumentBase::insertIntoHardwareControllers(item, index);
    addChildNode(item, hardwareControllerKind, index);
}

void TamsoDocument::removeFromHardwareControllers(HardwareControllerMappings* item, uint64_t index, bool releasing)
{
    removeChildNode(item, hardwareControllerKind, index);
    TamsoDocumentBase::removeFromHardwareControllers(item, index, releasing);
}

void TamsoDocument::askEngineToRenderForTest(const base::core::String& outputFile, double startBeatTime,
                                             double endBeatTime)
{
    // A missing engine or one of another type makes the cast null and so the manager null.
    // Checking the manager therefore also covers the use of the engine pointer after it.
    auto* engine = dynamic_cast<TamsoEngine*>(engine::Engine::instance);
    NodeManager* manager = engine != nullptr ? engine->getNodeManager() : nullptr;
    // Only the document the engine currently holds may be rendered. On this early return
    // engineFinishedTestRendering() is not called.
    if (manager == nullptr || engine->getDocument() != this) {
        return;
    }
    // The flag is cleared on every exit; a failure of the render goes on.
    struct RenderingFlag {
        // The flag lives until the function returns, so it is still 1 while
        // engineFinishedTestRendering() runs. An exception from the render clears it too, but
        // skips that call.
        NodeManager& manager;
        explicit RenderingFlag(NodeManager& manager) : manager(manager) { manager.rendering.store(1); }
        ~RenderingFlag() { manager.rendering.store(0); }
    } flag(*manager);
    if (engine::IoDevice* device = engine->_audioIoDevice.get()) {
        // The device renders the engine into the file on this thread, one
        // block at a time under its mutex; its driver skips the engine
        // meanwhile. What this event asked of the nodes is committed only
        // then, so the render's first block applies it: a driver block in
        // between would apply it to output the file never gets (a transport
        // started by the same event would miss its first beat).
        device->renderForTest(outputFile, endBeatTime, [manager] { manager->commitPendingMessages(); });
    }
    // Without a device this is the only commit, so the event's messages still reach the nodes.
    // After a render it picks up what was queued since the commit made inside it.
    manager->commitPendingMessages();
    if (engine::EngineNode* root = engine->_root) {
        // One round of the steps before and after a chunk, with no audio processed in between.
        root->preProcessChunk();
        root->postProcessChunk();
    }
    engineFinishedTestRendering();
}

void TamsoDocument::applicationHasBecomeActive()
{
    // Without plug-in hosts in this process there is no window to tell, and the call does nothing.
    if (EnginePluginHosts* hosts = processPluginHosts()) {
        hosts->activateAppGUI();
    }
}

void TamsoDocument::applicationWillBecomeInactive()
{
    if (EnginePluginHosts* hosts = processPluginHosts()) {
        hosts->deactivateAppGUI();
    }
}

// Without the node (or a node manager) nothing is queued: a message without
// arguments is then simply dropped.
void TamsoDocument::crashEngineAudioThread()
{
    sendMessageToNode(CRASH_AUDIO_THREAD_MESSAGE, nullptr);
}

void TamsoDocument::askEngineToClearAllBuffers()
{
    sendMessageToNode(CLEAR_ALL_BUFFERS_MESSAGE, nullptr);
}

} // namespace tmo::core
