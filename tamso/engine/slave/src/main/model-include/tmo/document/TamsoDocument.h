#pragma once

// TamsoDocument: the root engine object of one project.
//
// What it does with what arrives: six settings become the process's own
// copies (ProcessSettings.h), also once right after the document was read;
// "launch_quantization", "total_processing_delay" and "solo_as_cue" go to the
// document's node as messages 0, 1 and 4 on every arrival, changed or not;
// the time-stretch track counts size the instance pools; inserting into and
// removing from the nine node-backed collections queues the matching child
// edit under the document's node; "crash_engine_audio_thread" and
// "ask_engine_to_clear_all_buffers" become messages 2 and 3.
//
// Edits and messages need the document's node and a current node manager:
// until the engine has built the node, collections change alone and messages
// are dropped. Object-manager thread throughout.

#include <cstdint>
#include <memory>

#include "base/core/Thread.h"
#include "tmo/document/DocumentPlaybackReferences.h"
#include "tmo/timestretch/ElastiqueInstanceCache.h"
#include "tmo/core/TamsoDocumentBase.h"

namespace tmo::core {


class TamsoDocument : public TamsoDocumentBase, public PlaybackReferenceOwner {
public:
    // Message ids, model to the document's node.
    static constexpr uint32_t LAUNCH_QUANTIZATION_MESSAGE = 0;
    static constexpr uint32_t TOTAL_PROCESSING_DELAY_MESSAGE = 1;
    static constexpr uint32_t CRASH_AUDIO_THREAD_MESSAGE = 2;
    static constexpr uint32_t CLEAR_ALL_BUFFERS_MESSAGE = 3;
    static constexpr uint32_t SOLO_AS_CUE_MESSAGE = 4;
    // Node to model: a warp point of a real-time render (the rendering task,
    // beats and seconds since its start), sent as the task's
    // "add_warp_marker".
    static constexpr uint32_t WARP_MARKER_REPORT = 5;
    // Node to model: full event buffers dropped events; one line tells how
    // many were dropped so far.
    static constexpr uint32_t EVENTS_DROPPED_REPORT = 6;

    // Child kinds of the document's node.
    enum ChildKind : uint32_t {
        hardwareAudioSourceKind = 0,
        hardwareAudioDestinationKind = 1,
        controlScriptNoteSourceKind = 2,
        directMidiNoteDestinationKind = 3,
        perUserEngineSettingsKind = 4,
        recordedFileNameProviderKind = 5,
        portObserverKind = 6,
        midiClockMasterComponentKind = 7,
        hardwareControllerKind = 8,
    };

    // Time-stretch pairs kept per counted track.
    static constexpr int32_t PAIRS_PER_TRACK = 3;

    TamsoDocument() { setClassTraits(1); }
    ~TamsoDocument() override;

    // The project's root node (TamsoDocumentNode). The first node also makes
    // the time-stretch pools when none are set, sized from the track counts.
    EngineObjectNode* instantiateNode() override;
    // "Scheduling project delete": the node goes first (deferred while an
    // engine runs), then `destroy`.
    bool onLastReference() override;
    // "Deleting project", then the subtree is told and the document deleted;
    // a stored after-deletion task runs last.
    void destroy() override;

    // Runs once, right after the document has been deleted (the project
    // connection's next step). Owned from here on.
    void setAfterDeletion(std::unique_ptr<base::core::Runnable> task) { mAfterDeletion = std::move(task); }

    // The process's time-stretch pools (not owned); null while there are none.
    void setElastiqueInstanceCache(ElastiqueInstanceCache* cache) noexcept { mElastiqueInstanceCache = cache; }
    ElastiqueInstanceCache* getElastiqueInstanceCache() const noexcept { return mElastiqueInstanceCache; }

    // Copies the settings read with the document to the process.
    void afterRead(const modrix::core::ReadOptions& options) override;
    // The document's node exists: every engine-object descendant's node is
    // told (`onDocumentNodeCreated`), so nodes built before the ones they
    // refer to can complete themselves.
    void onNodeCreated(EngineObjectNode* node) override;
    // See WARP_MARKER_REPORT and EVENTS_DROPPED_REPORT; other messages are
    // ignored.
    void handleNodeMessage(uint32_t messageId, engine::ArgumentsToObject* arguments) override;

    // The document names itself as its transport's holder: it holds the
    // transport as shared, and the transport's reports reach the user
    // interface through the document's client.
    void setTransport(Transport* target) override;

    void setProjectDirPath(const base::core::String& value) override;
    void setSoloAsCue(bool value) override;
    void setTotalProcessingDelay(int32_t value) override;
    void setCompensateLatencyForAudioRecording(bool value) override;
    void setLaunchQuantization(LaunchQuantization* value) override;
    void setClipLauncherPostRecordingActionTime(double value) override;
    void setClipLauncherPostRecordingAction(ClipLauncherPostRecordingAction* value) override;
    void setIsAssigningPreset(bool value) override;
    void setIsAssigningPluginPreset(bool value) override;
    void setElastiqueTrackCount(int32_t value) override;
    void setElastiqueEcoTrackCount(int32_t value) override;
    void setElastiqueProTrackCount(int32_t value) override;
    void setElastiqueSoloTrackCount(int32_t value) override;

    void insertIntoEngineHardwareAudioSources(EngineHardwareAudioSource* item, uint64_t index) override;
    void removeFromEngineHardwareAudioSources(EngineHardwareAudioSource* item, uint64_t index, bool releasing) override;
    void insertIntoEngineHardwareAudioDestinations(EngineHardwareAudioDestination* item, uint64_t index) override;
    void removeFromEngineHardwareAudioDestinations(EngineHardwareAudioDestination* item, uint64_t index,
                                                   bool releasing) override;
    void insertIntoControlScriptNoteSources(ControlScriptNoteSource* item, uint64_t index) override;
    void removeFromControlScriptNoteSources(ControlScriptNoteSource* item, uint64_t index, bool releasing) override;
    void insertIntoDirectMidiNoteDestinations(DirectMidiNoteDestination* item, uint64_t index) override;
    void removeFromDirectMidiNoteDestinations(DirectMidiNoteDestination* item, uint64_t index, bool releasing) override;
    // A node made for the edit also takes its settings node once.
    void insertIntoPerUserEngineSettings(PerUserEngineSettings* item, uint64_t index) override;
    void removeFromPerUserEngineSettings(PerUserEngineSettings* item, uint64_t index, bool releasing) override;
    void insertIntoRecordedFileNameProviders(EngineRecordedFileNameProvider* item, uint64_t index) override;
    void removeFromRecordedFileNameProviders(EngineRecordedFileNameProvider* item, uint64_t index,
                                             bool releasing) override;
    // The child's edit goes first here, then the list changes.
    void insertIntoPortObservers(PortObserver* item, uint64_t index) override;
    void removeFromPortObservers(PortObserver* item, uint64_t index, bool releasing) override;
    void insertIntoMidiClockMasterComponents(MidiClockMasterComponent* item, uint64_t index) override;
    void removeFromMidiClockMasterComponents(MidiClockMasterComponent* item, uint64_t index, bool releasing) override;
    void insertIntoHardwareControllers(HardwareControllerMappings* item, uint64_t index) override;
    void removeFromHardwareControllers(HardwareControllerMappings* item, uint64_t index, bool releasing) override;

    // Renders, in queue order, every queued rendering task that has not
    // finished, on this thread: offline (processing paused, hardware events
    // blocked, the node manager's rendering flag set, all three restored on
    // every exit) unless one of them renders in real time. Each task reports
    // its start, warp markers, per-output errors and outcome; a failure of
    // the renderer ends that task unsuccessfully and the next one goes on.
    void askEngineToProcessRenderQueue() override;
    // Renders the engine into a wave file on this thread, through the device,
    // until the transport passes `endBeatTime` (the start is the device's
    // affair), then applies what was committed meanwhile and answers
    // "engine_finished_test_rendering". The node manager's rendering flag is
    // set throughout and cleared on every exit; a failure propagates.
    void askEngineToRenderForTest(const base::core::String& outputFile, double startBeatTime,
                                  double endBeatTime) override;
    // Nothing to tell until plug-in hosting exists.
    void applicationHasBecomeActive() override;
    void applicationWillBecomeInactive() override;
    void crashEngineAudioThread() override;
    void askEngineToClearAllBuffers() override;

    // What the audio notes of the timelines below lead to.
    const PlaybackReferenceResolver& getPlaybackReferences() const override { return mPlaybackReferences; }

private:
    void renderTask(RenderingTask* task, bool realTime);
    // With the document's node and a current node manager: the child's node
    // (made on first use) is added (removed) under the document's node. The
    // add answers the node when it was made for this edit, else null.
    EngineObjectNode* addChildNode(EngineObject* child, uint32_t kind, uint64_t index);
    void removeChildNode(EngineObject* child, uint32_t kind, uint64_t index);
    // Sizes the pool of `qualityType` to PAIRS_PER_TRACK pairs per track.
    void sizeInstancePool(int32_t qualityType, int32_t trackCount);

    ElastiqueInstanceCache* mElastiqueInstanceCache = nullptr;
    std::unique_ptr<ElastiqueInstanceCache> mOwnedInstanceCache;
    std::unique_ptr<base::core::Runnable> mAfterDeletion;
    // A real-time render runs the document's events while it waits, so the
    // queue may be asked for again meanwhile: the running pass takes the
    // tasks queued since once its own are done.
    bool mProcessingRenderQueue = false;
    bool mRenderQueueAskedAgain = false;
    DocumentPlaybackReferences mPlaybackReferences{this};
};

} // namespace tmo::core
