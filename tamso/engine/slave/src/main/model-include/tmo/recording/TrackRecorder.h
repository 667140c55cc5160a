#pragma once

// TrackRecorder: the model-side half of a track's recorder. It makes the
// recorder's node (TrackRecorderNode), forwards the two settings the node
// needs (the recorded-file name provider's node, message 48; the simulated
// file failure, message 49), and is the object its audio files report to:
// "error_writing_audio_file" and "finished_writing_audio_file" arrive as
// actions on its object manager from the "Sample writer" thread.
//
// Objects about to leave the track are kept (by address) until their nodes
// are deleted: the node's messages about a parameter inside one of them
// (automation points, starts and clip automation ends) are dropped, so that
// nothing reaches the user interface about an object it is deleting.
//
// Threads: "Object Manager" thread, inside events.

#include <set>

#include "base/core/SmartPtr.h"
#include "tmo/engine/NodeManager.h"
#include "tmo/core/TrackRecorderBase.h"

namespace tmo::core {

class TrackRecorderBuffer;

class TrackRecorder : public TrackRecorderBase {
public:
    // Node messages.
    static constexpr uint32_t FILE_NAME_PROVIDER_MESSAGE = 48;
    static constexpr uint32_t SIMULATE_ERROR_MESSAGE = 49;

    // Node-to-model messages (arguments in order; positions are beat times).
    enum NodeMessage : uint32_t {
        recordingStarted = 0,
        recordingStopped = 1,
        instrumentClipStarted = 2,
        instrumentClipStopped = 3,
        audioFileStarted = 4,
        audioFileStopped = 5,
        audioClipStarted = 6,
        warpMarker = 7,
        audioClipStopped = 8,
        extendClip = 9,
        instrumentSlotStarted = 10,
        instrumentSlotStopped = 11,
        audioSlotStarted = 12,
        audioSlotStopped = 13,
        launcherClipDuration = 14,
        noteOn = 15,
        noteOff = 16,
        noteLength = 17,
        noteTranspose = 20, // to 24: gain, pan, timbre, pressure
        launcherAutomationPoint = 25,
        launcherMidiData = 26,
        launcherAutomationFinished = 27,
        launchedClipOnArrangementStarted = 28,
        launchedClipOnArrangementStopped = 29,
        overdubStarted = 30,
        overdubStopped = 31,
        launcherAutomationWriteStarted = 32,
        launcherAutomationWriteStopped = 33,
        launcherAutomationRestarts = 34,
        launcherAutomationHeld = 35,
        launchedClipEnd = 36,
        clearRange = 37,
        trackAutomationWriteStarted = 39,
        trackAutomationStarted = 40,
        launcherAutomationStarted = 41,
        trackAutomationWriteEnded = 42,
        trackAutomationRestarts = 43,
        trackAutomationHeld = 44,
        trackAutomationPoint = 45,
        trackMidiData = 46,
        trackAutomationFinished = 47,
    };

    TrackRecorder();
    ~TrackRecorder() override;

    // Applies a message of the node through the buffer (made on the first
    // message while a client serves the document; dropped otherwise).
    void handleNodeMessage(uint32_t messageId, engine::ArgumentsToObject* arguments) override;
    bool onLastReference() override;
    // The buffer of the recording in progress, or null.
    TrackRecorderBuffer* getBuffer() const noexcept { return buffer.get(); }

    EngineObjectNode* instantiateNode() override;
    // Stores a different provider; tells the node the provider's node on
    // every call (none without a provider or before its node exists).
    void setRecordedFileNameProvider(EngineRecordedFileNameProvider* target) override;
    // The user interface's test hook: 1 fail at the open, 2 at each write,
    // 3 at the close of the next recorded files; 0 none.
    void simulateErrorOnRecordingAudio(int32_t when) override;

    // An engine object that is not a timed event is about to leave the
    // track: the automations recorded for it or inside it are forgotten and
    // messages about it are dropped until its node is deleted. Nothing is
    // kept while no engine runs (no node sends anything then).
    void registerRemovedObject(modrix::core::ModelObject* object);
    // True when the object or one of its ancestors is being removed.
    bool isRemoved(modrix::core::ModelObject* object) const;
    std::size_t getRemovedObjectCount() const noexcept { return removedObjects.size(); }
    // The node manager deleted the node of `object`: it is forgotten. True
    // when no removed object is left (the manager then drops the listener).
    bool forgetDeletedObject(EngineObject* object);

private:
    // Told by the node manager when the node of an engine object is deleted.
    class TrackRecorderDeleteEngineObjectListener final : public NodeManager::EngineObjectSetWatcher {
    public:
        explicit TrackRecorderDeleteEngineObjectListener(TrackRecorder* owner) : recorder(owner) {}
        bool forgetEngineObject(EngineObject* object) override;

    private:
        TrackRecorder* recorder;
    };

    TrackRecorderBuffer* getOrCreateBuffer();
    void releaseBuffer();

    base::core::SmartPtr<TrackRecorderBuffer> buffer;
    std::set<modrix::core::ModelObject*> removedObjects;
    TrackRecorderDeleteEngineObjectListener deleteListener{this};
    // The manager the listener is registered with while objects are kept.
    NodeManager* listeningTo = nullptr;
};

} // namespace tmo::core
