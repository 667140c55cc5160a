#pragma once
// engine::Engine — the block processor at the centre of the audio engine.
//
// Aims: once per device block the device's thread calls process; the engine cuts the block into internal
// chunks of one fixed size and, for each chunk, forces flush-to-zero, denormals-are-zero, masked exceptions
// and round-to-nearest, lets the root apply pending changes, fills the context and calls the root's record.
// The loop allocates nothing and takes no lock of its own (the caller holds the device mutex).
//
// Exactly one engine exists at a time: the constructor publishes it as Engine::instance and the destructor
// clears it. Processors read the running engine's rate (its context), internal block size and oversampling.
//
// Life cycle: construct (context zeroed, shared tables built) -> init (block sizes from the device, context
// rate fields, worker pools; the subclass then builds the root) -> process per device block -> destroyed.

#include "engine/core/Context.h"
#include "engine/core/IoDevice.h"
#include "engine/core/RenderTasks.h"
#include "engine/file/SampleFile.h"

#include "base/core/Semaphore.h"
#include "base/core/SmartPtr.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

namespace base::core {
class RefCountable;
class DeadlineThreadPool;
class ThreadPool;
} // namespace base::core

namespace engine {

class EngineNode;
class IoDevice;
class Outport;

struct EngineConstants {
    static constexpr std::uint32_t MIN_PROCESSING_BUFFER_SIZE = 32;
    static constexpr std::uint32_t MAX_INTERNAL_BLOCK_SIZE = 1024;
    static constexpr std::uint32_t MAX_EXTERNAL_BLOCK_SIZE = 2048;
};

// Frames for a block buffer made now: the running engine's internal block size, which stays the same while
// that engine lives, else MAX_INTERNAL_BLOCK_SIZE. A block that uses a quarter of a 1,024-frame buffer spreads
// what it touches over more pages.
std::uint32_t blockBufferFrames() noexcept;

namespace core {
// 32..2048 frames that some divisor 1..15 cuts into chunks of 32..1024.
bool isSupportedBlockSize(std::uint32_t size) noexcept;
// A non-negative whole number that is a multiple of 48,000 or 44,100 (0 passes).
bool isSupportedSamplerate(double rate) noexcept;
// external / i for the smallest i in 1..15 that divides it into 32..1024 frames; 0 when none does.
std::uint32_t internalBlockSizeFor(std::uint32_t external) noexcept;
} // namespace core

// Process-wide switches of the engine configuration.
extern std::atomic<bool> simulateUnderruns;

// The MIDI threads' wake-ups, released once per chunk: output sender first, then input reader.
base::core::Semaphore& midiOutputSemaphore();
base::core::Semaphore& midiInputSemaphore();

// The shared tables, built by the first engine: curve (1024 rows x 64) and raised-cosine fades (511 rows x
// 2048; a fade of n frames, n a multiple of 4 in 4..2044, is row n / 4 - 1). Null before.
const float* getCurveTable() noexcept;
// Builds both tables unless they exist (the first engine's constructor; a program or test that runs
// automation without an engine calls it once before). Not thread-safe; throws BadAllocation.
void buildSharedTables();
const float* getFadeTable() noexcept;

class Engine {
public:
    using RenderFinishedCallback = engine::RenderFinishedCallback;

    // The running engine, or null. Written by the constructor and destructor only (not while processing).
    static Engine* instance;

    // Allocates the zeroed context (the transport field -1), builds the shared tables once, attaches `device`
    // (a reference is taken; may be null for tests) and publishes the engine. Not real-time; throws
    // BadAllocation.
    explicit Engine(IoDevice* device = nullptr);
    Engine(const Engine&) = delete;
    Engine& operator=(const Engine&) = delete;
    virtual ~Engine();

    // Block sizes, the context's rate fields and the worker pools from the open device. Throws
    // std::runtime_error when the device's block size has no internal size (the device base refuses such a
    // device before; an engine never loops on a size of 0).
    virtual void init();
    // The subclass builds the real-time bounce task of a render from its output files, outports and latencies
    // (moved in), the callback, the bit depth, the dither flag and the target rate. This engine cannot bounce
    // in real time: null.
    virtual RealtimeRenderTask* createRealtimeBounceTask(
        std::vector<base::core::SmartPtr<base::core::RefCountable>>&& files, std::vector<Outport*>&& outports,
        std::vector<std::int32_t>&& latencies, RenderFinishedCallback* callback, std::int32_t bitDepth,
        std::int32_t dither, std::int32_t targetRate) {
        return nullptr;
    }
    // The subclass runs one tick of its document's object manager.
    virtual void tickDocument() = 0;
    // The document's thread, while it waits for a real-time bounce: runs the document's queued events (edits
    // made during the bounce reach the nodes at once, not at its end) and waits about one tick for more,
    // ticking the document. False when the subclass cannot, or can no longer for this bounce: the wait then
    // only ticks the document.
    virtual bool runDocumentEvents() { return false; }
    // The transport's play position, 32.32 beats.
    virtual std::int64_t getTransportPosition() = 0;
    virtual double getProcessingLoad() { return processingLoad; }
    virtual void setProcessingLoad(double load) { processingLoad = load; }
    // Under the device mutex, from a driver whose host interface reports an overload.
    virtual void reportOverload() = 0;
    virtual bool checkPluginHosts(std::int64_t nowMilliseconds) { return false; }
    virtual void clearPluginNotRespondingStates() {}
    virtual void setRealtimeRendering(bool realtime) {}
    // Stamps the chunk's start time (wall clock); the subclass adds its user-interface tick.
    virtual void onChunkStart();

    // One device block of `len` frames. Device thread under the device mutex, or the offline driver.
    void process(std::uint32_t len, highres_time_ns_t blockTime, highres_time_ns_t deadline, bool deadlineFromDevice);
    // One internal chunk; the body of process.
    void processChunk(std::uint32_t len, std::uint32_t offset);
    // Replaces the attached device (links under both devices' mutexes).
    void setAudioIoDevice(IoDevice* device);
    // Shutdown: unlink from the device, stop running, deactivate the root.
    void detachAudioIoDevice();
    // Bracket offline work; with keepRealtime true both do nothing.
    void pauseRealtimeProcessing(bool keepRealtime);
    void resumeRealtimeProcessing(bool keepRealtime);

    // ---- rendering (the render driver's thread, between pause and resume of real-time processing) ----
    // The offline chunk length: min(internal block size, 1024).
    std::uint32_t renderBlockLength() const noexcept;
    // One bare chunk outside the device loop: forced floating-point mode, onChunkStart, the root's record,
    // processedFrames advanced; no hooks, no bounce step.
    void processOfflineBlock();
    // Renders every task side by side in one pass, 65,536 frames of warm-up before and after, through a sink
    // chain per task (resampler when targetRate differs from the engine's, dither when asked for integer
    // output, then the task). targetRate 0 is the engine's rate. Every opened file is closed, also on failure.
    // Throws base::core::IOException carrying the message of a failing sink or writer.
    void renderToFilesOffline(const std::vector<OfflineRenderingTask*>& tasks, RenderFinishedCallback* callback,
                              SampleDescription::AudioBitDepth bitDepth, bool dither, std::int32_t targetRate);
    // Installs the subclass's real-time bounce task (under the device mutex, replacing an earlier one); the
    // block loop feeds it from the next chunk on. `onInstalled` runs under the same hold once the task is in:
    // what it hands the block loop (the model's pending messages) is first seen by the bounce's own first
    // chunk, never by a chunk before it. Throws base::core::IOException when the engine cannot bounce.
    void runOfflineTasks(std::vector<base::core::SmartPtr<base::core::RefCountable>>&& files,
                         std::vector<Outport*>&& outports, std::vector<std::int32_t>&& latencies,
                         RenderFinishedCallback* callback, std::int32_t bitDepth, std::uint8_t dither,
                         std::int32_t targetRate, const std::function<void()>& onInstalled = {});
    // Waits until the installed bounce has ended (running the document's events meanwhile, or else ticking
    // the document every 50 ms) and its writers are done, then removes it. Nothing without a task.
    void waitForRealtimeBounce();

    Context* _context;
    EngineNode* _root = nullptr; // owned
    bool running = false;
    std::uint32_t _externalBlockSize = 0; // device block size in frames
    std::uint32_t _internalBlockSize = 0; // chunk size in frames
    base::core::SmartPtr<IoDevice> _audioIoDevice;
    double processingLoad = 0;
    std::uint32_t savedMxcsr = 0;
    std::uint32_t forcedMxcsrBits = 0x8040; // flush-to-zero, denormals-are-zero
    bool parallelProcessing = true;
    bool offline = false;
    base::core::Semaphore bounceFinished{0};
    std::unique_ptr<RealtimeRenderTask> _realtimeBounceTask; // changed under the device mutex
    std::unique_ptr<base::core::DeadlineThreadPool> audioTaskPool; // "Audio Task"
    std::unique_ptr<base::core::ThreadPool> audioPool;              // "audio"
    std::atomic<std::uint32_t> processingThreadId{0};

private:
    void runBareChunk(std::uint32_t length);
    void recreateAudioPool(bool realtimePriority);
    void link();
    std::uint32_t audioWorkers = 1;
};

} // namespace engine
