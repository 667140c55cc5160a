#pragma once

// BounceProgressCallback: the per-block callback of one rendering task's
// render. After every rendered block it answers how many leading frames of the
// block belong to the render (or -1 to stop: every output failed, or the user
// interface set the cancel word), reports the progress into the task's
// progress cell, and turns the transport's grid ticks of the block into warp
// markers for the task and its files. It also places the transport at the
// render's start (playing) and, afterwards, stops it where playback starts.
//
// Progress cell: shared memory of the user interface, a double progress
// (0..1, written on calls 0, 32, 64, ...) at offset 0 and an int32 cancel
// request at offset 8; none when the task's helper resolves to no record of
// 12 bytes, and then the render is never cancelled.
//
// Offline, the engine calls it on the rendering ("Object Manager") thread,
// which then also delivers the engine's node-to-model messages, and the warp
// markers go straight to the task and its files. In real time it runs on the
// audio thread: the markers reach the task as the document's node-to-model
// message WARP_MARKER_REPORT and the files through the real-time task's
// writers.

#include <atomic>
#include <cstdint>
#include <vector>

#include "engine/core/RenderTasks.h"

namespace tmo::core {

class AudioRenderingSubTask;
class NodeManager;
class RealtimeBounceRenderTask;
class RenderingTask;
class TamsoDocument;
class TamsoDocumentNode;

class BounceProgressCallback final : public engine::RenderFinishedCallback {
public:
    static constexpr uint32_t PROGRESS_CELL_SIZE = 12;
    static constexpr uint32_t CANCEL_OFFSET = 8;
    static constexpr int32_t PROGRESS_PERIOD = 32;

    enum class Mode { offline, realTime };

    // `nodeManager` may be null (a test drives the render on the model's
    // thread: real-time reports are then handled at once).
    BounceProgressCallback(RenderingTask* task, std::vector<AudioRenderingSubTask*> outputs, TamsoDocumentNode* root,
                           TamsoDocument* document, NodeManager* nodeManager, uint8_t* progressCell,
                           Mode mode = Mode::offline);
    BounceProgressCallback(const BounceProgressCallback&) = delete;
    BounceProgressCallback& operator=(const BounceProgressCallback&) = delete;

    int32_t getFramesToRender() override;
    void moveTransportToStart() override;
    void resetTransportToStart() override;
    void stopAtEnd() override;
    double getStartBeat() const override;

    // The progress cell's cancel request (false without a cell).
    bool isCancelRequested() const noexcept;

    // Reports a warp point (beats and seconds since the start) to the task
    // and to every output's file, as the render's mode says.
    void reportWarpMarker(double beats, double seconds);

    RenderingTask* getTask() const noexcept { return task; }
    const std::vector<AudioRenderingSubTask*>& getOutputs() const noexcept { return outputs; }
    bool isRealTime() const noexcept { return mode == Mode::realTime; }

    // Incremented by each output that fails (any thread).
    std::atomic<int32_t> failedOutputCount{0};
    // The real-time task of this render, set by its constructor; none
    // offline.
    RealtimeBounceRenderTask* realtimeTask = nullptr;

private:
    void placeTransport(int64_t position, bool playing);

    RenderingTask* const task;
    const std::vector<AudioRenderingSubTask*> outputs;
    TamsoDocumentNode* const root;
    TamsoDocument* const document;
    NodeManager* const nodeManager;
    uint8_t* const progressCell;
    const Mode mode;
    const int64_t start;
    const int64_t end;
    int32_t calls = 0;
    int64_t framesRendered = 0;
};

} // namespace tmo::core
