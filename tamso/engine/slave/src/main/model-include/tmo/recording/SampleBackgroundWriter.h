#pragma once

// SampleBackgroundWriter: moves audio from the audio thread into a WAV file
// without touching the disk there. The producing thread appends frames to two
// per-channel arrays of 4096 frames; each full array is copied into pooled
// 16 KiB blocks and handed, as a task, to the one process-wide "Sample
// writer" thread, which opens the file, pushes the samples through the sink
// chain (dither, resampling, file) and closes it. While a file is written
// the media manager knows its id, path, format and growing length, so the
// rest of the engine can already play it.
//
// Aims: no file access, directory creation, sink work or heap use on the
// producing thread in the steady state (task records come from the
// small-object pools, sample blocks from the ordered block pool). Each
// writer's tasks run strictly in posting order, so open, writes, warp markers
// and close of one file never overlap; one bad file does not stop the next.
//
// Threads and ownership: `startWriting`, `writeFrames`, `flushPendingBlock`,
// `addWarpMarker` and `stopWriting` run on the producing thread and touch only
// the producer fields; everything else runs on the writer thread. The block
// pool has one producer: producers run one after another (the track
// recorders after the graph, the bounce after the chunk), never at the same
// moment on two threads. Tasks carry plain pointers to the writer: its owner
// keeps it alive until its Close task has run (`onFinishedWriting` says so,
// or the owner calls `waitForPendingTasks`).
//
// The thread, its queue, its semaphore and the pool are made with the first
// writer and never destroyed: the thread never leaves its loop, and the
// process's shutdown waits a bounded time for the queued tasks
// (`drainPendingTasks`) without joining it.
//
// Errors: an IOException of the open, a write or the close (a file error, an
// unsupported channel count, a sample block the pool could not give, a
// subclass's simulated error) goes through the error path: the writer is
// marked failed, the text "Error writing data to file \"<path>\": <message>"
// is printed on the standard error stream and passed to `onWriteError`, the
// file is closed as far as possible, later writes and warp markers of the
// file are skipped, and the Close task still reports the file finished
// (media manager and `onFinishedWriting`, with the error text).

#include <atomic>
#include <cstdint>
#include <memory>

#include "base/core/SmartPtr.h"
#include "base/core/String.h"
#include "engine/file/SampleFile.h"

namespace base::core {
class IOException;
}

namespace dsp {
class SampleDataFormat;
}

namespace engine {
class AudioBuffer;
class AudioFileBeingWrittenPathProvider;
class WaveSampleFile;
namespace io {
class SampleSink;
}
} // namespace engine

namespace tmo::core {

// Pooled blocks queued or being written (changed atomically), its plain copy
// for the statistics report (refreshed after every change) and the pool's
// block count that report divides it by.
extern std::atomic<int32_t> sampleWriterBlocksInUse;
extern std::atomic<int32_t> sampleWriterBlocksInUseCopy;
extern std::atomic<int32_t> sampleWriterPoolBlockCount;

// The media manager's sample format of a WAV bit-depth code; null for codes
// outside 0..4. Any thread.
const dsp::SampleDataFormat* sampleDataFormatOf(int32_t bitDepth) noexcept;

class SampleBackgroundWriter {
public:
    static constexpr uint32_t BLOCK_FRAMES = 4096;
    static constexpr uint32_t POOL_BLOCK_BYTES = BLOCK_FRAMES * sizeof(float);
    static constexpr uint32_t POOL_FIRST_CHUNK_BLOCKS = 256;
    static constexpr int32_t POOL_CHUNK_BUDGET = 256;
    static constexpr uint32_t QUEUE_CAPACITY = 1u << 19;
    // The byte offset of the samples in a WAV file being written.
    static constexpr uint32_t DATA_OFFSET_WHILE_WRITING = 80;
    // The bit-depth code of a writer that has not started a file.
    static constexpr int32_t BIT_DEPTH_NONE = 5;
    // Frames written between two reports of the growing length.
    static constexpr uint64_t REPORTED_BLOCK_FRAMES = 65536;

    // Starts the writer thread when it does not run yet (once per process).
    SampleBackgroundWriter();
    virtual ~SampleBackgroundWriter();
    SampleBackgroundWriter(const SampleBackgroundWriter&) = delete;
    SampleBackgroundWriter& operator=(const SampleBackgroundWriter&) = delete;

    // Producing thread. Starts a file under the caller's id: tells the media
    // manager (the path through `pathProvider`) and posts the Open task. A
    // channel count other than 1 or 2 fails the file on the writer thread
    // ("Unsupported channel count writing audio file <n>"); its frames are
    // dropped. `pathProvider` must live until the Open task has run.
    // Allocates only from the small-object pools.
    void startWriting(int32_t fileId, const base::core::String& name, int32_t recordingNumber,
                      engine::AudioFileBeingWrittenPathProvider* pathProvider,
                      const engine::SampleDescription& description, bool dither, int32_t targetSampleRate,
                      int32_t framesToSkip);
    // The same under a fresh id from the process-wide counter, recording
    // number 0 and the path `name` itself. Answers the id.
    int32_t startWriting(const base::core::String& name, const engine::SampleDescription& description, bool dither,
                         int32_t targetSampleRate, int32_t framesToSkip);

    // Producing thread (the audio thread); never allocates from the heap in
    // the steady state, never locks. Appends `frameCount` frames of `buffer`
    // from `firstFrame` (a compressed buffer repeats its one frame), leaving
    // out the frames still to skip; each 4096th frame hands a block on.
    void writeFrames(const engine::AudioBuffer& buffer, uint32_t firstFrame, uint32_t frameCount);
    // Producing thread. Hands the pending frames to the writer thread now.
    void flushPendingBlock();
    // Producing thread. Queues a warp point of the file (beats, seconds).
    void addWarpMarker(double beats, double seconds);
    // Producing thread. Flushes the pending frames, then queues the Close.
    // The producer may start the next file at once.
    void stopWriting();

    // Any thread but the audio thread: blocks until the writer thread has run
    // every task posted before the call, for all writers.
    static void waitForPendingTasks();
    // Any thread, the audio thread included. The writer queue's fill: the
    // tasks waiting over the capacity (0 before any writer was made).
    static float queueFill() noexcept;
    // Shutdown: the same, waiting at most `timeoutMillis`; false when the
    // time ran out (the writer thread is left to the end of the process).
    static bool drainPendingTasks(int64_t timeoutMillis);

    // Producing side.
    int32_t getFileId() const noexcept { return fileId; }
    uint64_t getFramesOffered() const noexcept { return framesOffered; }
    const engine::SampleDescription& getDescription() const noexcept { return description; }
    int32_t getFramesToSkip() const noexcept { return framesToSkip; }
    uint32_t getPendingFrames() const noexcept { return pendingFrames; }

    // Writer thread (or any thread after `waitForPendingTasks`).
    uint64_t getFramesWritten() const noexcept { return framesWritten; }
    const base::core::String& getPath() const noexcept { return path; }
    bool hasFailed() const noexcept { return failed; }
    const base::core::String& getErrorMessage() const noexcept { return errorMessage; }

    // The writer thread's task; public for the thread's loop only.
    struct Task;
    void runTask(Task& task);

protected:
    // Writer thread, after a write error has been recorded.
    virtual void onWriteError(const base::core::String& path, const base::core::IOException& error);
    // Writer thread, after every Close task; `errorMessage` is empty when the
    // file was written without error.
    virtual void onFinishedWriting(int32_t fileId, uint64_t frameCount, base::core::String errorMessage);
    // Writer thread. Creates the file's folder, opens the file (recording
    // header) and builds the sink chain. Throws base::core::IOException.
    virtual void doOpen(engine::WaveSampleFile& file, const base::core::String& path,
                        const engine::SampleDescription& description, bool dither, int32_t targetSampleRate);
    // Writer thread. Passes one block of frames through the sinks; a missing
    // block fails the file. Throws base::core::IOException.
    virtual void doWrite(const float* channel0, const float* channel1, uint32_t frameCount);
    // Writer thread. Flushes the sinks and completes the file. Throws
    // base::core::IOException.
    virtual void doClose(engine::WaveSampleFile& file);
    // Producing thread. A 4096-float block of the pool, or null when none can
    // be had (the file then fails on the writer thread).
    virtual float* takeBlock() noexcept;

    // Writer thread: frames that reached the file (after the sinks).
    uint64_t framesWritten = 0;

private:
    void post(Task* task);
    Task* newTask(int32_t type);
    void handleWriteError(const base::core::IOException& error);
    void closeFile(engine::WaveSampleFile& file);
    void appendToFile(const float* frames, uint32_t frameCount);

    // ---- producing side ----
    int32_t fileId = -1;
    uint64_t framesOffered = 0;
    std::unique_ptr<float[]> channelBlocks; // 2 x BLOCK_FRAMES
    uint32_t pendingFrames = 0;
    engine::SampleDescription description;
    int32_t framesToSkip = 0;

    // ---- writer thread ----
    std::unique_ptr<engine::WaveSampleFile> file;
    base::core::SmartPtr<engine::io::SampleSink> sinkHead;
    base::core::String path;
    int32_t writingFileId = 0;
    bool failed = false;
    base::core::String errorMessage;
    uint64_t reportedBlockCount = 0;
};

} // namespace tmo::core
