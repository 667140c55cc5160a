#pragma once

// AudioRenderingSubTask: one stereo output of a render, written as a WAV file
// at "output_file" or, with a non-zero "streamed_data_receiver_id", streamed
// to the user interface on the process-wide "streamed-data" connection. It is
// the engine renderer's output (engine::OfflineRenderingTask): the renderer
// opens every output, feeds it block by block and closes it.
//
// Failure: the first error (a file, socket or simulated one) is kept, counted
// in the render's progress callback and reported to the user interface once;
// the output then writes nothing more. A file already announced to the media
// manager is still reported finished, with the frames written before the
// error, so that it does not stay "being written".
//
// Stream format per data chunk: int32 receiver id and int32 byte count (both
// big-endian), then the samples (interleaved stereo, little-endian, in the
// render's bit depth); per output at its end the receiver id and -1.
//
// Threads: everything runs on the thread that renders ("Object Manager").

#include <cstdint>
#include <memory>

#include "base/core/String.h"
#include "engine/core/RenderTasks.h"
#include "engine/file/SampleFile.h"
#include "tmo/core/AudioRenderingSubTaskBase.h"

namespace engine {
class WaveSampleFile;
}

namespace tmo::core {

class BounceProgressCallback;

class AudioRenderingSubTask : public AudioRenderingSubTaskBase, public engine::OfflineRenderingTask {
public:
    AudioRenderingSubTask();
    ~AudioRenderingSubTask() override;

    // ---- the renderer's output ----

    // Outport 0 of this node is rendered: the node of "source_object", or none.
    engine::Processable* getSourceNode() override;
    // The output is shifted by "output_latency" frames.
    int32_t getStartOffset() override { return getOutputLatency(); }
    void openFile(const engine::SampleDescription& description, bool firstTask) override;
    void writeFrames(const float* interleaved, uint32_t frames) override;
    void closeFile(bool lastTask) override;

    // ---- the render's side ----

    // A point of the rendered audio, added to the file unless the output
    // failed or streams.
    void addWarpMarker(double beats, double seconds);
    // Keeps the first error, counts it in the render job and sends
    // "error_writing_audio_file" unless it was sent already.
    void reportError(const base::core::String& message);
    // Sends the kept error unless it was sent already; true when it sent.
    bool sendErrorOnce();
    // A real-time writer's failure ("Sample writer" thread): keeps the error
    // and marks the output failed, nothing more. The rendering thread reads
    // it only after the writer has finished.
    void recordWriterError(const base::core::String& message);

    bool hasFailed() const noexcept { return failed; }
    const base::core::String& getErrorMessage() const noexcept { return errorMessage; }
    uint64_t getFramesWritten() const noexcept { return framesWritten; }
    int32_t getFileId() const noexcept { return fileId; }
    const engine::WaveSampleFile* getFile() const noexcept { return file.get(); }

    // The progress callback of the running render, set before it starts.
    BounceProgressCallback* renderJob = nullptr;

    // Drops the process-wide stream (closing its connection), if any. The
    // render that opened it calls this when it ends.
    static void dropStream() noexcept;
    static bool isStreamOpen() noexcept;

    // Whether the output goes to the user interface's stream instead of a file.
    bool isStreaming() const noexcept { return getStreamedDataReceiverId() != 0; }

private:
    void open();
    void write(const float* interleaved, uint32_t frames);
    void close(bool lastTask);
    void postFinishedFile() noexcept;

    std::unique_ptr<engine::WaveSampleFile> file;
    int32_t fileId = 0;
    bool fileRegistered = false; // the media manager knows the file and has not been told it finished
    uint64_t reportedBlockCount = 0;
    uint64_t framesWritten = 0;
    engine::SampleDescription description;
    base::core::String errorMessage;
    bool failed = false;
    bool errorSent = false;
};

} // namespace tmo::core
