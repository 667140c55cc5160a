/*
 * Writes recorded audio to wave files on one background thread shared by all writers. The calling
 * side gathers frames into blocks, copies full ones into pool memory and posts them as tasks; the
 * thread runs the tasks in posting order and sends the samples through optional resampling and
 * dithering into the file. A recording goes through startWriting, writeFrames and stopWriting, and
 * its end is reported from the thread. An I/O error marks the recording as failed: later blocks
 * are freed unwritten, but the close task still reports the end.
 */
#include "tmo/recording/SampleBackgroundWriter.h"

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstring>
#include <new>
#include <string>
#include <thread>

#include "base/core/Assertions.h"
#include "base/core/ConcurrentQueue.h"
#include "base/core/Exception.h"
#include "base/core/LocalFileSystem.h"
#include "base/core/OutputStream.h"
#include "base/core/Semaphore.h"
#include "base/core/SingleProducerSingleConsumerOrderedFixedSizeMemoryAllocator.h"
#include "base/core/SmallObjectPools.h"
#include "base/core/System.h"
#include "base/core/Thread.h"
#include "dsp/SampleDataFormat.h"
#include "engine/file/WaveSampleFile.h"
#include "engine/io/DitheringSink.h"
#include "engine/io/ResamplerSink.h"
#include "engine/io/SampleSink.h"
#include "engine/media/MediaManager.h"
#include "engine/vector/AudioBuffer.h"
#include "tmo/resource/AudioFileIds.h"
#include "tmo/configuration/EngineSettings.h"

namespace tmo::core {

// Pool blocks held by write tasks: raised where blocks are filled, lowered on the writer thread
// when they are freed.
std::atomic<int32_t> sampleWriterBlocksInUse{0};
// Snapshot of the counter above, taken by refreshBlockCounters after a block is posted or freed.
std::atomic<int32_t> sampleWriterBlocksInUseCopy{0};
std::atomic<int32_t> sampleWriterPoolBlockCount{0};

// Returns null for a depth outside the listed ones.
const dsp::SampleDataFormat* sampleDataFormatOf(int32_t bitDepth) noexcept
{
    switch (bitDepth) {
    case engine::SampleDescription::int8:
        return &dsp::UInt8SampleDataFormat::instance();
    case engine::SampleDescription::int16:
        return &dsp::Int16LESampleDataFormat::instance();
    case engine::SampleDescription::int24:
        return &dsp::Int24LESampleDataFormat::instance();
    case engine::SampleDescription::int32:
        return &dsp::Int32LESampleDataFormat::instance();
    case engine::SampleDescription::float32:
        return &dsp::Float32LESampleDataFormat::instance();
    default:
        return nullptr;
    }
}

// One message to the writer thread. The type decides which fields count; the rest keep their
// defaults.
struct SampleBackgroundWriter::Task {
    // The order matters: the thread passes the range from open to close on to the writer and
    // handles sync itself, so a new writer task has to lie within that range.
    enum Type : int32_t { open = 0, write = 1, addWarpMarker = 2, close = 3, sync = 4 };

    int32_t type = open;
    SampleBackgroundWriter* writer = nullptr;
    int32_t fileId = 0;
    base::core::String name;
    int32_t recordingNumber = 0;
    engine::AudioFileBeingWrittenPathProvider* pathProvider = nullptr;
    // Blocks from the shared pool, one per channel, given back by runTask. Null for channel 0, or
    // for channel 1 of a stereo file, means the pool had no memory.
    float* channel0 = nullptr;
    float* channel1 = nullptr;
    uint32_t frameCount = 0;
    engine::SampleDescription description;
    bool dither = false;
    int32_t targetSampleRate = 0;
    double warpBeats = 0;
    double warpSeconds = 0;
    // Set for sync tasks only, which have no writer.
    base::core::Semaphore* syncSemaphore = nullptr;
};

namespace {

using Task = SampleBackgroundWriter::Task;

// The writer thread's loop: one task at a time, in posting order.
class WriterThread final : public base::core::Thread {
public:
    WriterThread() : Thread("Sample writer", ThreadPriority::AboveNormal) {}

protected:
    void run() override;
};

// What every writer shares. Made once and never destroyed: the thread waits
// on the semaphore until the process ends, so nothing it uses may go away.
struct Shared {
    base::core::ConcurrentQueue queue{"Sample writer", SampleBackgroundWriter::QUEUE_CAPACITY};
    // Counts posted tasks: one release for each push, one acquire for each pop.
    base::core::Semaphore semaphore{0};
    base::core::SingleProducerSingleConsumerOrderedFixedSizeMemoryAllocator pool{
        SampleBackgroundWriter::POOL_BLOCK_BYTES, SampleBackgroundWriter::POOL_FIRST_CHUNK_BLOCKS,
        SampleBackgroundWriter::POOL_CHUNK_BUDGET};
    base::core::SmartPtr<WriterThread> thread{new WriterThread()};
    // Lets the first writer start the thread and keeps later ones from starting it again.
    std::atomic<bool> started{false};
};

// Lets queueFill look at the shared state without creating it.
std::atomic<Shared*> madeShared{nullptr};

Shared& shared()
{
    // The language makes the first call build this exactly once, even if several threads arrive
    // together.
    static Shared* instance = [] {
        auto* made = new Shared();
        // The release store pairs with the acquire load in queueFill, so a reader that sees the
        // pointer sees a fully built object.
        madeShared.store(made, std::memory_order_release);
        return made;
    }();
    return *instance;
}

// Relaxed order is enough, because these numbers do not guard any other data.
void refreshBlockCounters() noexcept
{
    sampleWriterBlocksInUseCopy.store(sampleWriterBlocksInUse.load(std::memory_order_relaxed),
                                      std::memory_order_relaxed);
    sampleWriterPoolBlockCount.store(int32_t(SampleBackgroundWriter::POOL_FIRST_CHUNK_BLOCKS),
                                     std::memory_order_relaxed);
}

// Tasks are built by placement new in small-object memory, so they need an explicit destructor
// call and a free with the same size; a plain delete would go to the wrong allocator.
void destroyTask(Task* task) noexcept
{
    task->~Task();
    base::core::freeSmallObject(sizeof(Task), task);
}

// Never returns. It sleeps on the semaphore while there is no work.
void WriterThread::run()
{
    Shared& s = shared();
    for (;;) {
        s.semaphore.acquire();
        Task* task = nullptr;
        // The push claims its slot before it stores the pointer.
        while (!s.queue.tryPop(task)) {
            std::this_thread::yield();
        }
        if (task->type == Task::sync) {
            // The poster may end the program as soon as it is released (this
            // thread is never joined, the small-object pools go with the
            // static objects): the task is gone before the release.
            base::core::Semaphore* done = task->syncSemaphore;
            destroyTask(task);
            done->release();
            continue;
        }
        if (task->type >= Task::open && task->type <= Task::close) {
            task->writer->runTask(*task);
        } else {
            base::core::abortWithMessage("Illegal state: Unknown sample background writer task type", __FILE__,
                                         __LINE__);
        }
        // This frees the task alone; the sample blocks of a write were already given back in
        // runTask.
        destroyTask(task);
    }
}

// The sync task of `semaphore`, posted.
void postSync(base::core::Semaphore* semaphore)
{
    void* memory = base::core::allocateSmallObject(sizeof(Task));
    Task* task = new (memory) Task();
    task->type = Task::sync;
    task->syncSemaphore = semaphore;
    // The push comes before the release, so that the thread is not woken for a task nobody has
    // begun to queue.
    shared().queue.push(task);
    shared().semaphore.release();
}

base::core::String errorText(const base::core::String& path, const base::core::IOException& error)
{
    return base::core::String("Error writing data to file \"" + path.toStdString() +
                              "\": " + error.getMessage().toStdString());
}

} // namespace

// channelBlocks holds two halves of BLOCK_FRAMES samples: channel 0 first, channel 1 behind it.
SampleBackgroundWriter::SampleBackgroundWriter() : channelBlocks(new float[2 * BLOCK_FRAMES])
{
    description.bitDepth = engine::SampleDescription::AudioBitDepth(BIT_DEPTH_NONE);
    Shared& s = shared();
    bool expected = false;
    // The exchange succeeds for one caller only, so writers made at the same time cannot start the
    // thread twice.
    if (s.started.compare_exchange_strong(expected, true)) {
        s.thread->start();
    }
}

// Queued tasks keep a plain pointer to their writer, so they must have run, for example through
// waitForPendingTasks, before it is destroyed.
SampleBackgroundWriter::~SampleBackgroundWriter() = default;

SampleBackgroundWriter::Task* SampleBackgroundWriter::newTask(int32_t type)
{
    void* memory = base::core::allocateSmallObject(sizeof(Task));
    Task* task = new (memory) Task();
    task->type = type;
    task->writer = this;
    task->description.bitDepth = engine::SampleDescription::AudioBitDepth(BIT_DEPTH_NONE);
    return task;
}

// From the push on, the task belongs to the writer thread, which may already have destroyed it
// when this returns.
void SampleBackgroundWriter::post(Task* task)
{
    shared().queue.push(task);
    shared().semaphore.release();
}

void SampleBackgroundWriter::startWriting(int32_t id, const base::core::String& name, int32_t recordingNumber,
                                          engine::AudioFileBeingWrittenPathProvider* pathProvider,
                                          const engine::SampleDescription& newDescription, bool dither,
                                          int32_t targetSampleRate, int32_t skip)
{
    fileId = id;
    description = newDescription;
    framesToSkip = skip;
    // Frames still gathered from an earlier recording are dropped here unless stopWriting has
    // flushed them.
    pendingFrames = 0;
    // A target rate of 0 keeps the source rate. The media manager is told the rate the file will
    // have, not the one recorded.
    const int32_t rate = targetSampleRate != 0 ? targetSampleRate : int32_t(description.sampleRate);
    // Announced before the open task is posted, so the writer thread cannot report progress or the
    // end of a file that is not yet known.
    engine::MediaManager::notifyStartedWritingAudioFile(id, name, recordingNumber, pathProvider,
                                                        int32_t(description.channelCount), rate,
                                                        sampleDataFormatOf(description.bitDepth),
                                                        DATA_OFFSET_WHILE_WRITING);
    Task* task = newTask(Task::open);
    task->fileId = id;
    task->name = name;
    task->recordingNumber = recordingNumber;
    task->pathProvider = pathProvider;
    task->description = description;
    task->dither = dither;
    task->targetSampleRate = targetSampleRate;
    post(task);
}

// For a file without a recording number: takes a fresh id, uses the direct path provider and
// returns the id.
int32_t SampleBackgroundWriter::startWriting(const base::core::String& name,
                                             const engine::SampleDescription& newDescription, bool dither,
                                             int32_t targetSampleRate, int32_t skip)
{
    const int32_t id = takeAudioFileId();
    startWriting(id, name, 0, &engine::DirectAudioFileBeingWrittenPathProvider::instance(), newDescription, dither,
                 targetSampleRate, skip);
    return id;
}

void SampleBackgroundWriter::writeFrames(const engine::AudioBuffer& buffer, uint32_t firstFrame, uint32_t frameCount)
{
    // Counts what was offered, including frames that are then skipped or refused.
    framesOffered += frameCount;
    const uint32_t channels = description.channelCount;
    if (channels != 1 && channels != 2) {
        // The file fails at its open; nothing of it is kept.
        return;
    }
    uint32_t frame = firstFrame;
    uint32_t left = frameCount;
    // The skip can span several calls. With 100 to skip and buffers of 64 frames, the first call
    // drops 64, the second drops 36 and keeps 28.
    if (framesToSkip > 0) {
        const uint32_t skipped = std::min<uint32_t>(left, uint32_t(framesToSkip));
        framesToSkip -= int32_t(skipped);
        frame += skipped;
        left -= skipped;
    }
    // A layout of 0 means one constant value per channel; otherwise it is the distance in samples
    // from one frame to the next.
    const uint32_t stride = buffer.layout;
    const float* samples = buffer.samples();
    float* block0 = channelBlocks.get();
    float* block1 = block0 + BLOCK_FRAMES;
    // A buffer of one channel feeds both channels of a stereo file.
    const uint32_t secondChannel = buffer.channels > 1 ? 1 : 0;
    while (left > 0) {
        // A full block is flushed at once, so there is room for at least one frame here and the
        // loop moves forward.
        const uint32_t n = std::min(left, BLOCK_FRAMES - pendingFrames);
        if (stride == 0) {
            std::fill_n(block0 + pendingFrames, n, samples[0]);
            if (channels == 2) {
                std::fill_n(block1 + pendingFrames, n, samples[secondChannel]);
            }
        } else {
            const float* source = samples + std::size_t(frame) * stride;
            for (uint32_t i = 0; i < n; ++i) {
                block0[pendingFrames + i] = source[std::size_t(i) * stride];
            }
            if (channels == 2) {
                for (uint32_t i = 0; i < n; ++i) {
                    block1[pendingFrames + i] = source[std::size_t(i) * stride + secondChannel];
                }
            }
        }
        pendingFrames += n;
        frame += n;
        left -= n;
        if (pendingFrames == BLOCK_FRAMES) {
            flushPendingBlock();
        }
    }
}

// Turns a failed allocation into null, so the caller carries on and the error is reported later by
// doWrite on the writer thread.
float* SampleBackgroundWriter::takeBlock() noexcept
{
    try {
        return static_cast<float*>(shared().pool.allocate());
    } catch (...) {
        return nullptr;
    }
}

void SampleBackgroundWriter::flushPendingBlock()
{
    // When the frames filled the last block exactly, nothing is left and no empty write is posted.
    if (pendingFrames == 0) {
        return;
    }
    Task* task = newTask(Task::write);
    task->frameCount = pendingFrames;
    // The task gets its own copy, so channelBlocks can be filled again at once. A null block is
    // still posted, so that the file fails instead of silently missing samples.
    task->channel0 = takeBlock();
    if (task->channel0 != nullptr) {
        std::memcpy(task->channel0, channelBlocks.get(), pendingFrames * sizeof(float));
        sampleWriterBlocksInUse.fetch_add(1);
    }
    if (description.channelCount == 2) {
        task->channel1 = takeBlock();
        if (task->channel1 != nullptr) {
            std::memcpy(task->channel1, channelBlocks.get() + BLOCK_FRAMES, pendingFrames * sizeof(float));
            sampleWriterBlocksInUse.fetch_add(1);
        }
    }
    refreshBlockCounters();
    post(task);
    pendingFrames = 0;
}

void SampleBackgroundWriter::addWarpMarker(double beats, double seconds)
{
    // Queued in order with the blocks already posted; frames still gathered in channelBlocks reach
    // the thread after the marker.
    Task* task = newTask(Task::addWarpMarker);
    task->warpBeats = beats;
    task->warpSeconds = seconds;
    post(task);
}

void SampleBackgroundWriter::stopWriting()
{
    // The last, partly filled block has to be queued before the close, or its frames would be
    // lost. The file is still open when this returns; onFinishedWriting marks the real end.
    flushPendingBlock();
    post(newTask(Task::close));
}

// Waits for whatever was queued earlier, including the tasks of other writers. Called on the
// writer thread, for instance from onFinishedWriting, it would wait for itself forever.
void SampleBackgroundWriter::waitForPendingTasks()
{
    base::core::Semaphore done(0);
    postSync(&done);
    done.acquire();
}

bool SampleBackgroundWriter::drainPendingTasks(int64_t timeoutMillis)
{
    // Without a started thread no writer has been made, so there is nothing to wait for.
    if (!shared().started.load()) {
        return true;
    }
    // Left to the writer thread when the time runs out: it releases it later.
    auto* done = new base::core::Semaphore(0);
    postSync(done);
    // Milliseconds to nanoseconds: 250 becomes 250000000.
    const int64_t deadline = base::core::System::currentTimeNanos(true) + timeoutMillis * 1000000;
    if (!done->acquireUntil(deadline)) {
        return false;
    }
    delete done;
    return true;
}

// Runs on the writer thread. I/O errors are caught here and kept in failed and errorMessage until
// the next close or open.
void SampleBackgroundWriter::runTask(Task& task)
{
    switch (task.type) {
    case Task::open:
        try {
            // Cleared first, so an error while the path is being found is not reported under the
            // previous file's path.
            path = base::core::String();
            writingFileId = task.fileId;
            file.reset(new engine::WaveSampleFile());
            failed = false;
            errorMessage = base::core::String();
            // The old chain must be gone before the open: if that fails, nothing may feed samples
            // to it.
            sinkHead = nullptr;
            path = task.pathProvider != nullptr ? task.pathProvider->getPath(task.name, task.recordingNumber)
                                                : task.name;
            doOpen(*file, path, task.description, task.dither, task.targetSampleRate);
        } catch (const base::core::IOException& error) {
            handleWriteError(error);
        }
        break;
    case Task::write:
        if (!failed) {
            try {
                doWrite(task.channel0, task.channel1, task.frameCount);
            } catch (const base::core::IOException& error) {
                handleWriteError(error);
            }
        }
        // Blocks go back to the pool even when the write failed or was skipped; otherwise a broken
        // recording would use up the pool.
        for (float* block : {task.channel0, task.channel1}) {
            if (block != nullptr) {
                shared().pool.free(block);
                sampleWriterBlocksInUse.fetch_sub(1);
            }
        }
        refreshBlockCounters();
        break;
    case Task::addWarpMarker:
        if (!failed && file != nullptr) {
            file->addWarpMarker(task.warpBeats, task.warpSeconds);
        }
        break;
    case Task::close: {
        if (!failed && file != nullptr) {
            try {
                doClose(*file);
            } catch (const base::core::IOException& error) {
                handleWriteError(error);
            }
        }
        // Copied before the state is reset below, as the two notices need them. The frame count is
        // read after doClose, which can still add frames.
        const int32_t id = writingFileId;
        const uint64_t frames = framesWritten;
        base::core::String message = errorMessage;
        // Sent for failed recordings too, so each close matches the start announced by
        // startWriting.
        engine::MediaManager::notifyFinishedWritingAudioFile(id, frames);
        writingFileId = 0;
        path = base::core::String();
        failed = false;
        framesWritten = 0;
        reportedBlockCount = 0;
        errorMessage = base::core::String();
        sinkHead = nullptr;
        // Called last, when the state of this recording is already cleared. The message is empty
        // if there was no error.
        onFinishedWriting(id, frames, message);
        break;
    }
    default:
        break;
    }
}

// End of the sink chain: the frames arrive interleaved, resampled and dithered, so framesWritten
// counts frames at the file's rate.
void SampleBackgroundWriter::appendToFile(const float* frames, uint32_t frameCount)
{
    // Read once, so a change of the setting during the write cannot throttle only part of it.
    const bool throttled = engine_configuration::shouldSimulatePhysicalHddPerformance.load();
    const auto started = std::chrono::steady_clock::now();
    file->writeFrames(frames, frameCount);
    if (throttled) {
        // A slow disk: about 1 MiB of samples (4 bytes each) per second.
        const double target = double(frameCount) * 4.0 / 1048576.0;
        const double elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
        if (target - elapsed > 0) {
            // Sleeps for the rest of the target time, rounded to whole milliseconds. 262144 frames
            // have a target of 1 s; if the write took 0.25 s, this waits 750 ms.
            std::this_thread::sleep_for(std::chrono::milliseconds(int64_t((target - elapsed) * 1000 + 0.5)));
        }
    }
    framesWritten += frameCount;
    const uint64_t blocks = framesWritten / REPORTED_BLOCK_FRAMES;
    // Reports the new total once, even if a single write crossed several block borders.
    if (blocks > reportedBlockCount) {
        reportedBlockCount = blocks;
        engine::MediaManager::notifyWrittenBlockCount(writingFileId, blocks);
    }
}

void SampleBackgroundWriter::doOpen(engine::WaveSampleFile& target, const base::core::String& filePath,
                                    const engine::SampleDescription& source, bool dither, int32_t targetSampleRate)
{
    framesWritten = 0;
    reportedBlockCount = 0;
    const uint32_t channels = source.channelCount;
    // Checked before a file is created. This is where a recording whose frames writeFrames refused
    // turns into a reported error.
    if (channels != 1 && channels != 2) {
        throw base::core::IOException(
            base::core::String("Unsupported channel count writing audio file " + std::to_string(channels)));
    }
    const uint32_t rate = targetSampleRate != 0 ? uint32_t(targetSampleRate) : source.sampleRate;
    base::core::LocalFileSystem* fileSystem = base::core::LocalFileSystem::getInstance();
    const base::core::String folder = base::core::LocalFileSystem::removeLastPathComponent(
        base::core::LocalFileSystem::fromNativePath(filePath));
    // A path without a folder part needs no directory.
    if (!folder.isEmpty()) {
        fileSystem->createDirectories(folder);
    }
    engine::SampleDescription written = source;
    written.sampleRate = rate;
    // The length is not known yet, so the file starts with a frame count of 0.
    written.frameCount = 0;
    target.open(filePath, written);

    // The chain is built from its end: the file sink first, then what goes in front of it. Samples
    // therefore pass the resampler, then the dither, then the file.
    base::core::SmartPtr<engine::io::SampleSink> head(new engine::io::LambdaSink(
        channels, [this](const float* frames, uint32_t count) { appendToFile(frames, count); }));
    // Dither masks the rounding to integers; a float file has no such step. It sits behind the
    // resampler so that nothing alters the samples after it.
    if (dither && source.bitDepth != engine::SampleDescription::float32) {
        head = base::core::SmartPtr<engine::io::SampleSink>(
            new engine::io::DitheringSink(0, source.bitDepth, channels, head));
    }
    if (rate != source.sampleRate) {
        // The ratio is target rate over source rate: 48000 from 44100 gives about 1.088 frames out
        // for each frame in.
        head = base::core::SmartPtr<engine::io::SampleSink>(
            new engine::io::ResamplerSink(1, double(rate) / double(source.sampleRate), channels, head));
    }
    sinkHead = head;
}

void SampleBackgroundWriter::doWrite(const float* channel0, const float* channel1, uint32_t frameCount)
{
    // A write without an opened file is ignored.
    if (file == nullptr || sinkHead == nullptr) {
        return;
    }
    const uint32_t channels = file->description.channelCount;
    if (channels != 1 && channels != 2) {
        throw base::core::IOException(
            base::core::String("Unsupported channel count writing audio file " + std::to_string(channels)));
    }
    // Silence in place of lost samples would end as a file that looks fine.
    if (channel0 == nullptr || (channels == 2 && channel1 == nullptr)) {
        throw base::core::IOException("No memory for the samples to write");
    }
    // One channel needs no interleaving and goes to the sinks straight from its block.
    if (channels == 1) {
        sinkHead->process(channel0, frameCount);
        return;
    }
    // Writer thread only.
    static float interleaved[2 * BLOCK_FRAMES];
    // The sinks take frames with their channels side by side: 1, 2 and 5, 6 become 1, 5, 2, 6. A
    // task holds at most BLOCK_FRAMES frames, which just fills the array.
    for (uint32_t i = 0; i < frameCount; ++i) {
        interleaved[2 * i] = channel0[i];
        interleaved[2 * i + 1] = channel1[i];
    }
    sinkHead->process(interleaved, frameCount);
}

void SampleBackgroundWriter::doClose(engine::WaveSampleFile& target)
{
    // finish comes before the close, because frames a sink still holds are written to the file by
    // it.
    if (sinkHead != nullptr) {
        sinkHead->finish();
    }
    target.close();
}

// Marks the recording as failed, so later writes and markers are skipped and the close task does
// not call doClose. The file is therefore closed here.
void SampleBackgroundWriter::handleWriteError(const base::core::IOException& error)
{
    failed = true;
    // Text and path are stored first, since the print and the hook below use them.
    errorMessage = errorText(path, error);
    base::core::System::err()->println(errorMessage);
    base::core::System::err()->flush();
    onWriteError(path, error);
    if (file != nullptr && file->isOpen()) {
        try {
            // An error from this close is dropped, so the message of the first failure is the one
            // reported at the end.
            file->close();
        } catch (const base::core::IOException&) {
            // The handle stays for the file object's destructor.
        }
    }
}

// Hook for subclasses, called on the writer thread before the failed file is closed; it does
// nothing by default.
void SampleBackgroundWriter::onWriteError(const base::core::String&, const base::core::IOException&) {}

// Hook for subclasses, called on the writer thread with the id, the frames written and the error
// text. An override should be quick, as it holds up the tasks of other writers.
void SampleBackgroundWriter::onFinishedWriting(int32_t, uint64_t, base::core::String) {}

// Share of the queue in use: a quarter of QUEUE_CAPACITY waiting gives 0.25. Before the first
// writer exists it returns 0 and does not create the shared state.
float SampleBackgroundWriter::queueFill() noexcept
{
    const Shared* made = madeShared.load(std::memory_order_acquire);
    return made != nullptr ? float(made->queue.size()) / float(QUEUE_CAPACITY) : 0.0f;
}

} // namespace tmo::core
