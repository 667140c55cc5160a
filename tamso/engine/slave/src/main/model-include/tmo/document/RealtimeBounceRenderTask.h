#pragma once

// The real-time bounce: a render that rides on the device's blocks while the
// project plays as usual. The engine calls the task around every chunk on
// the audio thread; the task hands each output's rendered frames, delayed by
// the output's latency, to that output's background writer, which writes the
// WAV file on the "Sample writer" thread.
//
// Life cycle, in call order: made by the engine (`createRealtimeBounceTask`)
// on the rendering thread, the writers start opening their files at once ->
// per chunk `beginChunk` (the first places the transport at the start) and
// `processBlock` -> the last `processBlock` (every output has all its
// frames, or the render was cancelled, or every output failed) queues each
// writer's close and answers false, once; later chunks change nothing -> each
// writer releases the engine's `writersDone` once when its file is closed ->
// the engine deletes the task.
//
// An output's source node may be deleted mid-bounce (an edit the user
// interface sends while the bounce plays): the task watches each source node
// and, once its delete record applies, writes silence for that output for the
// rest of the render instead of reading the freed outport.
//
// Warp markers, the task's final one included, reach the model through the
// node-to-model queue and the files through the writers' own tasks. A
// cancelled render writes no final marker.
//
// Threads: constructor and destructor on the rendering thread; `beginChunk`,
// `processBlock` and the transport operations on the audio thread (no lock,
// no wait, heap only for what the writers' pools cannot give); the writers'
// hooks on the "Sample writer" thread.

#include <cstdint>
#include <memory>
#include <vector>

#include "base/core/SmartPtr.h"
#include "engine/core/RenderTasks.h"
#include "tmo/engine/EngineObjectNode.h"
#include "tmo/recording/SampleBackgroundWriter.h"

namespace base::core {
class RefCountable;
}
namespace engine {
class AudioBuffer;
class Outport;
}

namespace tmo::core {

class AudioRenderingSubTask;
class BounceProgressCallback;

// The writer of one output of a real-time bounce. Its file failing (or a
// simulated failure: `error_simulation_mode` 1, 2 or 3 fails the open, the
// writes or the close) marks the output failed, counts it in the callback
// and has the user interface told once, on the "Object Manager" thread.
class RealtimeBounceSampleBackgroundWriter final : public SampleBackgroundWriter {
public:
    // `hasSource` false: the output has no engine node, and its file fails
    // at its open.
    RealtimeBounceSampleBackgroundWriter(base::core::Semaphore* finished, BounceProgressCallback* callback,
                                         AudioRenderingSubTask* output, bool hasSource);
    ~RealtimeBounceSampleBackgroundWriter() override;

protected:
    void onWriteError(const base::core::String& path, const base::core::IOException& error) override;
    void onFinishedWriting(int32_t fileId, uint64_t frameCount, base::core::String errorMessage) override;
    void doOpen(engine::WaveSampleFile& file, const base::core::String& path,
                const engine::SampleDescription& description, bool dither, int32_t targetSampleRate) override;
    void doWrite(const float* channel0, const float* channel1, uint32_t frameCount) override;
    void doClose(engine::WaveSampleFile& file) override;

private:
    base::core::Semaphore* const finished;
    BounceProgressCallback* const callback;
    base::core::SmartPtr<AudioRenderingSubTask> output;
    const int32_t errorSimulationMode;
    const bool hasSource;
};

class RealtimeBounceRenderTask final : public engine::RealtimeRenderTask {
public:
    // Rendering thread. Takes over the outports and latencies (one per
    // output of the callback's task, same order; a null outport fails its
    // output at the open) and starts one writer per output: `bitDepth` (the
    // engine's code), 2 channels, `sampleRate` truncated, the dither flag and
    // the target rate (0: the engine's). The output files travel as the
    // outputs' own paths; `files` only keeps what the caller hands in alive.
    RealtimeBounceRenderTask(std::vector<base::core::SmartPtr<base::core::RefCountable>>&& files,
                             std::vector<engine::Outport*>&& outports, std::vector<int32_t>&& latencies,
                             BounceProgressCallback* callback, int32_t bitDepth, bool dither, int32_t targetRate,
                             double sampleRate);
    ~RealtimeBounceRenderTask() override;

    // Audio thread. See the class note; true while the render goes on.
    bool processBlock(const engine::Context* context) override;

    // Audio thread. Queues a warp point for every writer's file.
    void addWarpMarkerToFiles(double beats, double seconds);

private:
    // One output's watch on its source node (a watcher joins one node's list).
    class SourceWatch final : public NodeWatcher {
    public:
        void watchedNodeDetached(EngineObjectNode* node) noexcept override;

        RealtimeBounceRenderTask* task = nullptr;
        std::size_t output = 0;
        EngineObjectNode* node = nullptr; // null once forgotten
    };

    void finish();

    std::vector<base::core::SmartPtr<base::core::RefCountable>> files;
    std::vector<engine::Outport*> outports; // audio thread once the task runs; null: silence
    std::unique_ptr<SourceWatch[]> watches;
    engine::AudioBuffer* silence = nullptr; // one compressed frame of zeros
    std::vector<int32_t> latencies;
    BounceProgressCallback* const bounceCallback;
    int64_t framesProcessed = 0;
    std::vector<std::unique_ptr<RealtimeBounceSampleBackgroundWriter>> writers;
    bool done = false;
};

} // namespace tmo::core
