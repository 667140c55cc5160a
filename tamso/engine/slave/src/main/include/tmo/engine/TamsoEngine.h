#pragma once

// TamsoEngine: the engine of one connected project, the program's
// engine::Engine.
//
// Aims: the bridge between a project's model and its audio graph. It owns
// the project's node manager, builds the root node from the document, attaches
// itself to the audio device and announces itself to the user interface
// ("engine_connected"); per chunk it raises the context's model-update flag
// about every 15 ms of audio (never while rendering offline).
//
// Life cycle, in call order: constructed by the project's login handler on
// the "Object Manager" thread inside an event (the node manager becomes the
// event's current one, so that the records queued while the graph is built
// are committed at the event's end) -> `init` (root built, activated,
// attached, announced) -> per chunk `onChunkStart` on the audio thread ->
// detached and deleted by the project connection.

#include <cstdint>

#include "engine/core/Engine.h"

namespace tmo::core {

class NodeManager;
class TamsoDocument;
class TamsoDocumentNode;

class TamsoEngine : public engine::Engine {
public:
    // Object-manager thread, inside an event. Throws engine::BadAllocation
    // ("bad allocation") when the node manager cannot be made.
    TamsoEngine(TamsoDocument* document, engine::IoDevice* device);
    ~TamsoEngine() override;

    // Object-manager thread, right after construction. See the class note.
    void init() override;
    // The rendering thread, under the device mutex: the document's real-time
    // bounce task (RealtimeBounceRenderTask) for the render whose progress
    // callback is `callback` (a BounceProgressCallback; any other: null, the
    // engine cannot bounce it).
    engine::RealtimeRenderTask* createRealtimeBounceTask(
        std::vector<base::core::SmartPtr<base::core::RefCountable>>&& files, std::vector<engine::Outport*>&& outports,
        std::vector<int32_t>&& latencies, RenderFinishedCallback* callback, int32_t bitDepth, int32_t dither,
        int32_t targetRate) override;
    // The waiting thread of a real-time bounce: one tick of the document's
    // node-to-model queue.
    void tickDocument() override;
    // The document's event thread, waiting for a real-time bounce: the
    // document's own queued actions run as they arrive, each in a nested
    // event, and what they queued for the nodes is committed at once, so
    // that an edit is heard within the bounce; a tick of the document's
    // manager follows each pass. An action that ends the document's work (a
    // shut-down, a broken connection) and any other thread work (another
    // manager's, a quit) wait, with all that came after it, for the
    // bounce's end: the render still runs in the document. False off that
    // thread and once something waits.
    bool runDocumentEvents() override;
    // The root's transport position (32.32 beats); 0 without a transport.
    int64_t getTransportPosition() override;
    // Under the device mutex: the status block shows an overload for a while.
    void reportOverload() override;
    // Audio thread, before each chunk: the chunk's start time, the
    // model-update flag and the chunk counter.
    void onChunkStart() override;
    // The device's watchdog (the "Object Manager" thread): both run inside an
    // event of the document's object manager; nothing without the process's
    // plug-in manager or an object manager.
    bool checkPluginHosts(int64_t nowMilliseconds) override;
    void clearPluginNotRespondingStates() override;
    // The render's thread: every plug-in host switches (a bounded wait).
    void setRealtimeRendering(bool realtime) override;

    // Object-manager thread, when the project goes: unlinks the engine from
    // the device (no chunk runs any more) and deletes the root with its
    // nodes while their model objects still exist. The engine itself stays
    // until its owner deletes it.
    void shutDownGraph();

    NodeManager* getNodeManager() const noexcept { return nodeManager; }
    // The device the engine runs on (moved under the device mutex, on the
    // "Object Manager" thread).
    engine::IoDevice* getAudioIoDevice() const noexcept { return _audioIoDevice.get(); }
    TamsoDocument* getDocument() const noexcept { return document; }
    TamsoDocumentNode* getRootNode() const noexcept;
    // Object-manager thread, as the node manager commits a batch: adds what
    // the root must have before the batch's nodes run (their user-input
    // slots). Throws engine::BadAllocation.
    void prepareBatch();
    // The block of the in-process plug-in host, set by `init`.
    uint32_t getPluginBlockSize() const noexcept { return pluginBlockSize; }

    // block / i for the smallest i in 1..15 that divides it into 32..1024
    // frames; 0 when none does.
    static uint32_t pluginBlockSizeFor(uint32_t block) noexcept;
    // Frames between two raised model-update flags at `sampleRate`: the
    // single-precision 15 ms widened to double, truncated.
    static int32_t modelUpdatePeriodFrames(double sampleRate) noexcept;

private:
    NodeManager* nodeManager = nullptr; // owned
    TamsoDocument* document;
    int32_t chunkCountdown = 0;
    uint32_t pluginBlockSize = 0;
};

} // namespace tmo::core
