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
// Offline renders only: the engine calls it on the rendering ("Object
// Manager") thread, which then also delivers the engine's node-to-model
// messages.

#include <atomic>
#include <cstdint>
#include <vector>

#include "engine/core/RenderTasks.h"

namespace tmo::core {

class AudioRenderingSubTask;
class NodeManager;
class RenderingTask;
class TamsoDocument;
class TamsoDocumentNode;

class BounceProgressCallback final : public engine::RenderFinishedCallback {
public:
    static constexpr uint32_t PROGRESS_CELL_SIZE = 12;
    static constexpr uint32_t CANCEL_OFFSET = 8;
    static constexpr int32_t PROGRESS_PERIOD = 32;

    BounceProgressCallback(RenderingTask* task, std::vector<AudioRenderingSubTask*> outputs, TamsoDocumentNode* root,
                           TamsoDocument* document, NodeManager* nodeManager, uint8_t* progressCell);
    BounceProgressCallback(const BounceProgressCallback&) = delete;
    BounceProgressCallback& operator=(const BounceProgressCallback&) = delete;

    int32_t getFramesToRender() override;
    void moveTransportToStart() override;
    void resetTransportToStart() override;
    void stopAtEnd() override;
    double getStartBeat() const override;

    // The progress cell's cancel request (false without a cell).
    bool isCancelRequested() const noexcept;

    // Incremented by each output that fails.
    std::atomic<int32_t> failedOutputCount{0};

private:
    void placeTransport(int64_t position, bool playing);
    void reportWarpMarker(double beats, double seconds);

    RenderingTask* const task;
    const std::vector<AudioRenderingSubTask*> outputs;
    TamsoDocumentNode* const root;
    TamsoDocument* const document;
    NodeManager* const nodeManager;
    uint8_t* const progressCell;
    const int64_t start;
    const int64_t end;
    int32_t calls = 0;
    int64_t framesRendered = 0;
};

} // namespace tmo::core
