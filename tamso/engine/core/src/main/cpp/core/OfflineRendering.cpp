// The engine's renders: bare offline chunks, the offline render of files through sink chains, and the
// installation and end of a real-time bounce.

#include "engine/core/Engine.h"

#include "engine/core/AlignedClass.h"
#include "engine/core/EngineNode.h"
#include "engine/core/RenderTasks.h"
#include "engine/io/DitheringSink.h"
#include "engine/io/ResamplerSink.h"
#include "engine/io/SampleSink.h"
#include "engine/port/Outport.h"
#include "engine/vector/AlignedArray.h"
#include "engine/vector/AudioBuffer.h"

#include "base/core/Exception.h"
#include "base/core/System.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <exception>
#include <mutex>
#include <new>
#include <optional>
#include <unistd.h>
#include <sys/syscall.h>
#include <xmmintrin.h>
#include "engine/vector/ModulationMapping.h"

namespace engine {

namespace {

// Rounded up to whole chunks by the loops that use it: chunks of 1000 frames run 66 times, 66000
// frames in all.
constexpr std::uint64_t kWarmUpFrames = 65536;
constexpr std::int64_t kBounceWaitSliceNs = 50000000;

std::uint32_t threadId() noexcept { return std::uint32_t(::syscall(SYS_gettid)); }

// The processing thread is the caller's while a render runs on it.
struct ProcessingThread {
    explicit ProcessingThread(std::atomic<std::uint32_t>& id) : id(id) { id.store(threadId()); }
    // No thread has the id 0, so it marks that no render is running. An earlier value is not
    // restored, so these objects must not be nested on one id.
    ~ProcessingThread() { id.store(0); }
    std::atomic<std::uint32_t>& id;
};

} // namespace

// The transport is moved and reset in the first chunk only; later calls just mark the task as
// active.
void RealtimeRenderTask::beginChunk() {
    activeInChunk = true;
    if (!started) {
        started = true;
        callback->moveTransportToStart();
        callback->resetTransportToStart();
    }
}

// Takes one permit per writer and so returns once each has released its own. The permits are used
// up, so a second call would block.
void RealtimeRenderTask::waitForWriters() {
    for (std::int32_t i = 0; i < writerCount; ++i)
        writersDone.acquire();
}

// Zero as long as the internal block size is zero; callers have to check, since runBareChunk()
// divides by the length.
std::uint32_t Engine::renderBlockLength() const noexcept { return std::min(_internalBlockSize, 1024u); }

// Runs the processing tree once, without the IoDevice, on the calling thread. Floating-point
// exceptions are masked and rounding is to nearest for the duration, and the caller's control
// state is put back at the end. The frame count advances even without a root.
void Engine::runBareChunk(std::uint32_t length) {
    savedMxcsr = _mm_getcsr();
    _mm_setcsr((savedMxcsr | forcedMxcsrBits | 0x1F80u) & ~0x6000u);
    onChunkStart();
    _context->chunkLength = length;
    _context->inverseChunkLength = 1.0f / float(length);
    _context->chunkOffset = 0;
    if (_root)
        _root->processFunc.call(_context);
    _context->processedFrames += length;
    _mm_setcsr(savedMxcsr);
}

// An engine without a block size is skipped silently here, whereas renderToFilesOffline() throws.
void Engine::processOfflineBlock() {
    const std::uint32_t d = renderBlockLength();
    if (d == 0)
        return;
    ProcessingThread thread(processingThreadId);
    runBareChunk(d);
}

// Opens the files, builds a sink chain for each task, warms the engine up, renders, runs the
// engine on after the stop and closes the files. A result of -1 from getFramesToRender() ends the
// render early without an exception, and the files are still finished and closed.
void Engine::renderToFilesOffline(const std::vector<OfflineRenderingTask*>& tasks, RenderFinishedCallback* callback,
                                  SampleDescription::AudioBitDepth bitDepth, bool dither, std::int32_t targetRate) {
    const std::uint32_t d = renderBlockLength();
    if (d == 0)
        throw base::core::IOException(base::core::String("The engine is not initialised for rendering"));
    // This thread runs the engine's blocks from here on.
    ModulationScratch::threadStarted();
    ProcessingThread thread(processingThreadId);
    const std::int32_t engineRate = std::int32_t(std::trunc(_context->sampleRate));
    const std::int32_t rate = targetRate != 0 ? targetRate : engineRate;
    const double ratio = double(rate) / double(engineRate);

    SampleDescription description;
    description.frameCount = 0;
    description.bitDepth = bitDepth;
    description.channelCount = 2;
    description.sampleRate = std::uint32_t(rate);

    // The first failure of a sink or writer; the render stops there, the rest still closes every file. A
    // base-library exception becomes an IOException with its message; anything else passes on as it is.
    bool failed = false;
    // At most one of these two is set, because only the first failure is recorded; rethrow()
    // relies on that.
    std::optional<base::core::String> message;
    std::exception_ptr foreign;
    auto attempt = [&](auto&& step) {
        try {
            step();
            return true;
        } catch (const base::core::Exception& e) {
            if (!failed)
                message = e.getMessage();
        } catch (...) {
            if (!failed)
                foreign = std::current_exception();
        }
        failed = true;
        return false;
    };
    auto rethrow = [&] {
        if (foreign)
            std::rethrow_exception(foreign);
        throw base::core::IOException(*message);
    };
    // Files opened so far are closed, the last of them flagged as last.
    std::size_t opened = 0;
    auto closeFiles = [&] {
        for (std::size_t i = 0; i < opened; ++i)
            attempt([&] { tasks[i]->closeFile(i + 1 == opened); });
    };

    // opened counts successes only, so the file that failed to open is not closed.
    for (; opened < tasks.size(); ++opened)
        if (!attempt([&] { tasks[opened]->openFile(description, opened == 0); }))
            break;
    if (failed) {
        closeFiles();
        rethrow();
    }

    std::vector<base::core::SmartPtr<io::SampleSink>> chains;
    AlignedArray<float> work;
    try {
        work.allocate(std::size_t(d) * 2);
        const bool dithering = dither && bitDepth != SampleDescription::float32;
        // Chains are built from the file backwards: samples pass the resampler first, then the
        // dithering, then the task's writer. Dither has to come after resampling, as it belongs to
        // the final samples at the target bit depth.
        for (OfflineRenderingTask* task : tasks) {
            base::core::SmartPtr<io::SampleSink> chain(
                new io::LambdaSink(2, [task](const float* frames, std::uint32_t count) { task->writeFrames(frames, count); }));
            if (dithering)
                chain = new io::DitheringSink(0, bitDepth, 2, chain);
            if (rate != engineRate)
                chain = new io::ResamplerSink(1, ratio, 2, chain);
            chains.push_back(chain);
        }
    } catch (const std::bad_alloc&) {
        closeFiles();
        throw BadAllocation();
    } catch (const base::core::Exception& e) {
        closeFiles();
        throw base::core::IOException(e.getMessage());
    }

    callback->moveTransportToStart();
    // The output of these chunks is discarded; the transport is reset afterwards, so the render
    // itself begins at the start with an engine that has already been running.
    for (std::uint64_t frames = 0; frames < kWarmUpFrames; frames += d)
        runBareChunk(d);
    callback->resetTransportToStart();

    static const std::int32_t stereo[2] = {0, 1};
    const bool clip = bitDepth != SampleDescription::float32;
    std::int64_t processed = 0; // S
    std::int64_t reported = 0;  // W
    // Each task receives the same number of frames, shifted by its start offset. With d = 512,
    // offset 100 and 1000 frames in all, the chunks deliver 412, 512 and 76 frames. In the third,
    // S is 1024, W is 1000 and toRender is 0, so last is 100 + 1000 - 1024 = 76. In the fourth,
    // last is negative for this task; when that holds for all tasks, done stays true and the loop
    // ends.
    for (bool done = false; !done && !failed;) {
        runBareChunk(d);
        const std::int32_t toRender = callback->getFramesToRender();
        if (toRender == -1)
            break;
        done = true;
        for (std::size_t i = 0; i < tasks.size() && !failed; ++i) {
            // Cleared for each task, so one without a source buffer writes silence and not the
            // previous task's samples.
            std::fill(work.get(), work.get() + std::size_t(d) * 2, 0.0f);
            Processable* source = tasks[i]->getSourceNode();
            Outport* port = source ? source->getOutport(0) : nullptr;
            const auto* buffer = port ? static_cast<const AudioBuffer*>(port->getFinalOutport()->buffer) : nullptr;
            if (buffer)
                buffer->toInterleavedArray(work.get(), d, 2, stereo, clip);
            const std::int64_t offset = tasks[i]->getStartOffset();
            const std::int64_t first = std::max<std::int64_t>(offset - processed, 0);
            const std::int64_t last = std::min<std::int64_t>(offset + reported + toRender - processed, d);
            if (last > first)
                attempt([&] { chains[i]->process(work.get() + first * 2, std::uint32_t(last - first)); });
            if (last > 0)
                done = false;
        }
        reported += toRender;
        processed += d;
    }
    // Has to come before closeFiles(), since anything a chain still passes on ends in
    // task->writeFrames().
    for (std::size_t i = 0; i < chains.size() && !failed; ++i)
        attempt([&] { chains[i]->finish(); });

    callback->stopAtEnd();
    for (std::uint64_t frames = 0; frames < kWarmUpFrames; frames += d)
        runBareChunk(d);
    closeFiles();
    chains.clear();
    if (failed)
        rethrow();
}

// Takes over the vectors and installs the bounce task under the device mutex, so that no device
// block is running while the task is put in place.
void Engine::runOfflineTasks(std::vector<base::core::SmartPtr<base::core::RefCountable>>&& files,
                             std::vector<Outport*>&& outports, std::vector<std::int32_t>&& latencies,
                             RenderFinishedCallback* callback, std::int32_t bitDepth, std::uint8_t dither,
                             std::int32_t targetRate) {
    IoDevice* device = _audioIoDevice.get();
    std::unique_lock<base::core::Mutex> lock;
    if (device)
        lock = std::unique_lock<base::core::Mutex>(device->deviceMutex);
    RealtimeRenderTask* task = createRealtimeBounceTask(std::move(files), std::move(outports), std::move(latencies),
                                                        callback, bitDepth, dither, targetRate);
    if (!task)
        throw base::core::IOException(base::core::String("This engine cannot render in real time"));
    _realtimeBounceTask.reset(task);
}

// Handles document events until runDocumentEvents() returns false, then waits in slices of 50 ms
// with a document tick after each. The device mutex is not held while waiting, because the
// device's blocks need it to bring the bounce to its end.
void Engine::waitForRealtimeBounce() {
    if (!_realtimeBounceTask)
        return;
    bool documentEvents = true;
    while (!bounceFinished.tryAcquire()) {
        documentEvents = documentEvents && runDocumentEvents();
        if (documentEvents)
            continue;
        if (bounceFinished.acquireUntil(base::core::System::currentTimeNanos(true) + kBounceWaitSliceNs))
            break;
        tickDocument();
    }
    // The writers must be done before the task is destroyed, and the mutex below keeps a device
    // block from using it at that moment.
    _realtimeBounceTask->waitForWriters();
    IoDevice* device = _audioIoDevice.get();
    std::unique_lock<base::core::Mutex> lock;
    if (device)
        lock = std::unique_lock<base::core::Mutex>(device->deviceMutex);
    _realtimeBounceTask.reset();
}

} // namespace engine
