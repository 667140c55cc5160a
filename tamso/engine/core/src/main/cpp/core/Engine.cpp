/*
 * Drives the audio graph from device blocks. init derives the chunk size from the device, fills
 * the shared Context and starts the worker pools; process then cuts each device block into chunks,
 * and processChunk runs the root node on each under a fixed floating-point mode. Attaching and
 * detaching happen under the device's mutex. Pausing and resuming switch between real-time and
 * offline work, which includes rebuilding the audio pool at another priority. init has to come
 * before process, since without a chunk size no chunk is run.
 */
#include "engine/core/Engine.h"

#include "engine/core/AlignedClass.h"
#include "engine/core/EngineNode.h"
#include "engine/media/MediaManager.h"
#include "engine/vector/ModulationMapping.h"

#include "base/core/Assertions.h"
#include "base/core/DeadlineThreadPool.h"
#include "base/core/ProcessorCount.h"
#include "base/core/System.h"
#include "base/core/ThreadPool.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <mutex>
#include <new>
#include <stdexcept>
#include <string>
#include <thread>
#include <unistd.h>
#include <sys/syscall.h>
#include <xmmintrin.h>

namespace engine {

// The engine constructed last. Its destructor clears this only if no newer engine has taken the
// place.
Engine* Engine::instance = nullptr;
// While set, process stretches every block that would have been on time beyond its own duration.
std::atomic<bool> simulateUnderruns{false};

namespace {

constexpr const char* kSourcePath = "tamso/engine/core/src/main/cpp/core/Engine";

// A failed engine check: the condition text (with its values where shown) through the base library's
// assertion report, then "Assertion ignored: " once the handler has set the site's flag.
[[gnu::cold, gnu::noinline]] void reportCheck(const std::string& condition, const char* function, int line,
                                              bool& ignored) {
    const base::core::String text(condition);
    const base::core::String message;
    base::core::assertionFailed(text, message, function, kSourcePath, line, &ignored);
    if (ignored)
        base::core::reportIgnoredAssertion(text, message, function, kSourcePath, line);
}

// Appends the compared numbers to the condition text, as in "a <= b (64 <= 32)".
template <class L, class R>
std::string withValues(const char* condition, L left, const char* op, R right) {
    return std::string(condition) + " (" + std::to_string(left) + op + std::to_string(right) + ")";
}

// A check only reports; the code after it runs on either way. The static flag belongs to one place
// of use, so ignoring one check leaves the others active. The condition is not evaluated while
// assertions are off, so it must have no side effects, and the text is built only on failure,
// which keeps string work out of the normal block path.
#define ENGINE_CHECK(ok, conditionText, function)                                                                 \
    do {                                                                                                          \
        static bool engineCheckIgnored_ = false;                                                                  \
        if (base::core::assertionsEnabled.load(std::memory_order_relaxed) && !engineCheckIgnored_ && !(ok))       \
            reportCheck((conditionText), (function), __LINE__, engineCheckIgnored_);                              \
    } while (false)

constexpr const char* kInit = "virtual void engine::Engine::init()";
constexpr const char* kProcess =
    "void engine::Engine::process(uint, base::core::highres_time_ns_t, base::core::highres_time_ns_t, bool)";
constexpr const char* kProcessChunk = "void engine::Engine::processChunk(uint, uint)";
constexpr const char* kSetDevice = "void engine::Engine::setAudioIoDevice(engine::IoDevice *)";

// Asked of the system once per thread: the block loop stamps it on every device block.
std::uint32_t currentThreadId() noexcept {
    thread_local const std::uint32_t id = std::uint32_t(::syscall(SYS_gettid));
    return id;
}

// ---- shared tables ----

struct SharedTables {
    // 1024 rows of 64 floats: the row selects the bend from -0.9 to 0.9, the column the position
    // from 0 to 1.
    float* curve = nullptr;
    // 511 rows of 2048 floats: row r rises over 4 * (r + 1) entries and stays at 1 from there on.
    float* fade = nullptr;

    void build() {
        // Computed in the engine's floating-point mode; the word is left so, as the block loop expects.
        _mm_setcsr(0x9FC0);
        curve = static_cast<float*>(alignedAllocate(1024 * 64 * sizeof(float), 32));
        for (int j = 0; j < 1024; ++j) {
            double t = -0.9 + j * 0.0017595307917888563;
            for (int i = 0; i < 64; ++i) {
                double o = i * (1.0 / 63);
                double value;
                // The factor 1.4427 is 1 / ln 2, so the exponent is a negated base-2 logarithm,
                // chosen such that the curve passes through 0.5 + 0.5 * t at its middle. For t =
                // -0.5 the exponent is 2 and the middle is 0.25; for t = 0.5 the mirrored curve
                // gives 0.75. Both sides approach the straight line at t = 0.
                if (t < 0)
                    value = std::pow(o, -1.4427 * std::log(0.5 * t + 0.5));
                else if (t > 0)
                    value = 1 - std::pow(1 - o, -1.4427 * std::log(0.5 - 0.5 * t));
                else
                    value = std::clamp(o, 0.0, 1.0);
                curve[j * 64 + i] = float(value);
            }
        }
        fade = static_cast<float*>(alignedAllocate(4186112, 32));
        for (int r = 0; r < 511; ++r) {
            int length = 4 * (r + 1);
            float* row = fade + std::size_t(r) * 2048;
            // Dividing by length + 1 leaves out the end values 0 and 1: the four entries of row 0
            // run from about 0.095 to 0.905. The longest row rises over 2044 entries, so each row
            // ends in at least four ones.
            for (int k = 1; k <= length; ++k)
                row[k - 1] = float(0.5 - 0.5 * std::cos(M_PI * k / (length + 1)));
            std::fill(row + length, row + 2048, 1.0f);
        }
    }
};

SharedTables& tables() {
    static SharedTables instance;
    return instance;
}

} // namespace

// Falls back to the maximum while no engine exists or init has not yet set a size, so a buffer
// sized by it is large enough for any chunk size init can choose.
std::uint32_t blockBufferFrames() noexcept {
    const Engine* running = Engine::instance;
    return running != nullptr && running->_internalBlockSize != 0 ? running->_internalBlockSize
                                                                 : EngineConstants::MAX_INTERNAL_BLOCK_SIZE;
}

namespace core {

// Tries the divisors upwards, so the result is the largest allowed chunk that divides the device
// block evenly. A block of 480 is tried as 480, 240, 160, 120 and so on down to 32. The result is
// 0 when none of the divisors up to 15 fits the limits.
std::uint32_t internalBlockSizeFor(std::uint32_t external) noexcept {
    for (std::uint32_t i = 1; i <= 15; ++i)
        if (external % i == 0 && external / i >= EngineConstants::MIN_PROCESSING_BUFFER_SIZE &&
            external / i <= EngineConstants::MAX_INTERNAL_BLOCK_SIZE)
            return external / i;
    return 0;
}

bool isSupportedBlockSize(std::uint32_t size) noexcept {
    return size >= EngineConstants::MIN_PROCESSING_BUFFER_SIZE && size <= EngineConstants::MAX_EXTERNAL_BLOCK_SIZE &&
           internalBlockSizeFor(size) != 0;
}

bool isSupportedSamplerate(double rate) noexcept {
    // Written as a negation so that NaN is refused too. Whole multiples of either base rate pass,
    // such as 96000 and 88200; 32000 does not.
    if (!(rate >= 0) || rate != std::floor(rate))
        return false;
    return std::fmod(rate, 48000.0) == 0 || std::fmod(rate, 44100.0) == 0;
}

} // namespace core

base::core::Semaphore& midiOutputSemaphore() {
    static base::core::Semaphore semaphore(0);
    return semaphore;
}

base::core::Semaphore& midiInputSemaphore() {
    static base::core::Semaphore semaphore(0);
    return semaphore;
}

// Does not build the table: null until buildSharedTables has run.
const float* getCurveTable() noexcept { return tables().curve; }

void buildSharedTables() {
    // build sets the fade pointer last, so a non-null one means that the curve table is already
    // filled.
    if (!tables().fade)
        tables().build();
}
const float* getFadeTable() noexcept { return tables().fade; }

// ---- life cycle ----

Engine::Engine(IoDevice* device) {
    _context = new (std::nothrow) Context();
    if (!_context)
        throw BadAllocation();
    try {
        buildSharedTables();
    } catch (...) {
        // The destructor does not run for an engine whose constructor throws, so the context is
        // deleted by hand.
        delete _context;
        throw;
    }
    _audioIoDevice = device;
    // Called only to construct both semaphores now; otherwise the first chunk or the first waiting
    // thread would do it.
    midiOutputSemaphore();
    midiInputSemaphore();
    // Set last, so an engine that failed to construct is never reachable through instance.
    instance = this;
}

Engine::~Engine() {
    if (instance == this)
        instance = nullptr;
    // The pools go before the nodes and the context, which their tasks may still use.
    audioPool.reset();
    audioTaskPool.reset();
    _audioIoDevice = nullptr;
    delete _root;
    delete _context;
}

void Engine::init() {
    IoDevice* device = _audioIoDevice.get();
    if (!device)
        throw std::runtime_error("the engine has no audio device");
    const bool realtime = device->isRealtime();
    const double usedSampleRate = device->getUsedSampleRate();
    // A negative size would turn into a huge unsigned number; it becomes 0 and ends in the
    // exception below.
    _externalBlockSize = std::uint32_t(std::max(device->getUsedBlockSize(), 0));
    _internalBlockSize = core::internalBlockSizeFor(_externalBlockSize);

    ENGINE_CHECK(_internalBlockSize <= _externalBlockSize,
                 withValues("_internalBlockSize <= _externalBlockSize", _internalBlockSize, " <= ", _externalBlockSize),
                 kInit);
    ENGINE_CHECK(_externalBlockSize >= EngineConstants::MIN_PROCESSING_BUFFER_SIZE,
                 withValues("_externalBlockSize >= EngineConstants::MIN_PROCESSING_BUFFER_SIZE", _externalBlockSize,
                            " >= ", EngineConstants::MIN_PROCESSING_BUFFER_SIZE),
                 kInit);
    ENGINE_CHECK(_internalBlockSize >= EngineConstants::MIN_PROCESSING_BUFFER_SIZE,
                 withValues("_internalBlockSize >= EngineConstants::MIN_PROCESSING_BUFFER_SIZE", _internalBlockSize,
                            " >= ", EngineConstants::MIN_PROCESSING_BUFFER_SIZE),
                 kInit);
    ENGINE_CHECK(core::isSupportedBlockSize(_externalBlockSize), std::string("core::isSupportedBlockSize(_externalBlockSize)"),
                 kInit);
    ENGINE_CHECK(core::isSupportedSamplerate(usedSampleRate), std::string("core::isSupportedSamplerate(usedSampleRate)"),
                 kInit);
    // A size without chunks would make process loop for ever.
    if (_internalBlockSize == 0)
        throw std::runtime_error("unsupported device block size " + std::to_string(_externalBlockSize));

    _context->sampleRate = usedSampleRate;
    _context->inverseSampleRate = 1.0 / usedSampleRate;
    _context->oversampling = getOversamplingOneX();
    _context->oversamplingFactor = 1.0;
    _context->outputLatency = std::uint32_t(device->getOutputLatency());
    _context->realtime = realtime;

    // Samples stream from the media thread only with a real-time device; offline, every media request runs
    // at once, so a render never misses a block.
    MediaQueue::instance().setRunning(realtime);
    // As many workers as processors this process may run on: more only take
    // turns, and their brief polling takes processor time from the block.
    const std::uint32_t processors = base::core::availableProcessorCount();
    // recreateAudioPool reads this count, so it has to be set before that call. The task pool
    // below takes the uncapped processor count.
    audioWorkers = std::min<std::uint32_t>(processors, 28);
    recreateAudioPool(realtime);
    // Reset first, because make_unique would otherwise start the new threads while the old pool
    // still exists.
    audioTaskPool.reset();
    audioTaskPool = std::make_unique<base::core::DeadlineThreadPool>(
        base::core::String("Audio Task"), processors,
        base::core::Thread::ThreadPriority::Highest, 131072);
}

// Replaces the pool as a whole to change the priority of its workers. The old pool is destroyed
// before the new one is created, so two sets of workers never exist side by side.
void Engine::recreateAudioPool(bool realtimePriority) {
    audioPool.reset();
    audioPool = std::make_unique<base::core::ThreadPool>(
        base::core::String("audio"), audioWorkers,
        realtimePriority ? base::core::Thread::ThreadPriority::Audio : base::core::Thread::ThreadPriority::BelowNormal,
        base::core::ThreadPool::WorkerHooks{&ModulationScratch::threadStarted, &ModulationScratch::threadEnding});
}

void Engine::onChunkStart() { _context->chunkStartTime = base::core::System::currentTimeNanos(true); }

// ---- the block loop ----

void Engine::process(std::uint32_t len, highres_time_ns_t blockTime, highres_time_ns_t deadline,
                     bool deadlineFromDevice) {
    ENGINE_CHECK(len == _externalBlockSize, withValues("len == _externalBlockSize", len, " == ", _externalBlockSize),
                 kProcess);
    // Read once, so the start and end of the block agree on whether and with which clock to
    // measure, even if the flag changes in between.
    const bool simulate = simulateUnderruns.load(std::memory_order_relaxed);
    // The device's clock, so that tests can move it; the system's without a device.
    DeviceClock* clock = simulate && _audioIoDevice ? &_audioIoDevice->getClock() : nullptr;
    const highres_time_ns_t start =
        !simulate ? 0 : clock ? clock->preciseTimeNanos() : base::core::System::currentTimeNanos(true);
    // Names the thread inside the block for as long as it runs; 0 means that none is.
    processingThreadId.store(currentThreadId(), std::memory_order_relaxed);
    _context->deviceBlockLength = len;
    _context->blockTime = blockTime;
    _context->deadline = deadline;
    _context->deadlineFromDevice = deadlineFromDevice;
    // With size 0 the offset would never advance. A 512-frame block in chunks of 128 runs at
    // offsets 0, 128, 256 and 384.
    if (_internalBlockSize != 0)
        for (std::uint32_t offset = 0; offset < len; offset += _internalBlockSize)
            processChunk(std::min(_internalBlockSize, len - offset), offset);
    if (simulate) {
        const highres_time_ns_t now = clock ? clock->preciseTimeNanos() : base::core::System::currentTimeNanos(true);
        double elapsed = double(now - start) * 1e-9;
        double blockDuration = double(len) / double(std::lrint(_context->sampleRate));
        // Sleeps until twice the block's duration has passed; a block that is late already is left
        // alone. 480 frames at 48000 Hz last 10 ms, so after 4 ms of work the sleep is 16 ms and
        // the block takes 20 ms.
        if (elapsed < blockDuration) {
            const std::int64_t ms = std::int64_t((2 * blockDuration - elapsed) * 1000 + 0.5);
            if (clock)
                clock->sleepMillis(ms);
            else
                std::this_thread::sleep_for(std::chrono::milliseconds(ms));
        }
    }
    processingThreadId.store(0, std::memory_order_relaxed);
}

void Engine::processChunk(std::uint32_t len, std::uint32_t offset) {
    ENGINE_CHECK(_internalBlockSize == len, withValues("_internalBlockSize == len", _internalBlockSize, " == ", len),
                 kProcessChunk);
    // The mode belongs to the calling thread and is given back at the end, so the device's own
    // code keeps its floating-point settings.
    savedMxcsr = _mm_getcsr();
    // Masks all floating-point exceptions and adds the forced bits. The rounding field is cleared
    // last, so round-to-nearest holds whatever the caller or the forced bits had set.
    _mm_setcsr((savedMxcsr | forcedMxcsrBits | 0x1F80u) & ~0x6000u);
    // Runs before the chunk fields below are written: the context still shows the length and
    // offset of the previous chunk here.
    if (_root)
        _root->preProcessChunk();
    onChunkStart();
    _context->chunkLength = len;
    _context->inverseChunkLength = 1.0f / float(len);
    _context->chunkOffset = offset;
    // Fetched once, so beginChunk and processBlock reach the same task.
    RealtimeRenderTask* bounce = _realtimeBounceTask.get();
    if (bounce)
        bounce->beginChunk();
    if (_root)
        _root->processFunc.call(_context);
    // Runs after the graph, when the chunk's output exists. A false result signals the end of the
    // bounce through the semaphore.
    if (bounce && !bounce->processBlock(_context))
        bounceFinished.release();
    // Advanced after the graph has run: nodes see the number of frames before this chunk,
    // postProcessChunk the number including it.
    _context->processedFrames += len;
    if (_root)
        _root->postProcessChunk();
    _mm_setcsr(savedMxcsr);
    // One release per chunk, not per device block, lets the waiting MIDI sides proceed once the
    // chunk is finished.
    midiOutputSemaphore().release();
    midiInputSemaphore().release();
}

// ---- device link ----

void Engine::link() {
    IoDevice* device = _audioIoDevice.get();
    // Held over both callbacks and the change of owner, so the callbacks run with the device's
    // mutex taken and must not lock it again unless it is recursive.
    std::lock_guard<base::core::Mutex> lock(device->deviceMutex);
    // Another engine is told to let go before this one takes over; linking the same engine again
    // skips that step but still reports the attachment.
    if (device->_engine && device->_engine != this)
        device->onEngineDetached(device->_engine);
    device->_engine = this;
    device->onEngineAttached(this);
}

// Swaps the device without recomputing rate or chunk size, so the new one has to match the old in
// both; only the output latency is refreshed. The checks report a mismatch but do not stop the
// swap. device must not be null.
void Engine::setAudioIoDevice(IoDevice* device) {
    IoDevice* old = _audioIoDevice.get();
    if (old) {
        ENGINE_CHECK(device->getUsedSampleRate() == old->getUsedSampleRate(),
                     withValues("device->getUsedSampleRate() == _audioIoDevice->getUsedSampleRate()",
                                device->getUsedSampleRate(), " == ", old->getUsedSampleRate()),
                     kSetDevice);
        ENGINE_CHECK(device->getUsedBlockSize() == old->getUsedBlockSize(),
                     withValues("device->getUsedBlockSize() == _audioIoDevice->getUsedBlockSize()",
                                device->getUsedBlockSize(), " == ", old->getUsedBlockSize()),
                     kSetDevice);
        // The lock ends with this block, before link takes the new device's mutex. The two are
        // never held together, and passing the current device again does not block on itself.
        std::lock_guard<base::core::Mutex> lock(old->deviceMutex);
        if (old->_engine)
            old->onEngineDetached(old->_engine);
        old->_engine = nullptr;
    }
    ENGINE_CHECK(std::uint32_t(device->getUsedBlockSize()) == _externalBlockSize,
                 withValues("device->getUsedBlockSize() == _externalBlockSize", device->getUsedBlockSize(), " == ",
                            _externalBlockSize),
                 kSetDevice);
    _audioIoDevice = device;
    _context->outputLatency = std::uint32_t(device->getOutputLatency());
    link();
}

// Cuts the connection but keeps the device pointer, so a later link can attach to the same device
// again.
void Engine::detachAudioIoDevice() {
    if (IoDevice* device = _audioIoDevice.get()) {
        std::lock_guard<base::core::Mutex> lock(device->deviceMutex);
        if (device->_engine)
            device->onEngineDetached(device->_engine);
        device->_engine = nullptr;
    }
    running = false;
    // The calling thread stands in as the processing thread while the nodes are deactivated, since
    // no block is running to set the id.
    processingThreadId.store(currentThreadId(), std::memory_order_relaxed);
    if (_root)
        _root->deactivate();
    processingThreadId.store(0, std::memory_order_relaxed);
}

// keepRealtime has to be the same here and in resumeRealtimeProcessing: a pause with false
// followed by a resume with true would leave the engine offline and detached.
void Engine::pauseRealtimeProcessing(bool keepRealtime) {
    if (keepRealtime)
        return;
    // Detached first, before the media queue and the pool change under the block loop.
    if (IoDevice* device = _audioIoDevice.get()) {
        std::lock_guard<base::core::Mutex> lock(device->deviceMutex);
        if (device->_engine)
            device->onEngineDetached(device->_engine);
        device->_engine = nullptr;
    }
    offline = true;
    // The media thread finishes its queued jobs before offline work starts.
    MediaQueue::instance().setRunning(false);
    setRealtimeRendering(false);
    recreateAudioPool(false);
}

// Undoes the pause in an order that leaves the device for last: linking earlier could bring in
// blocks while the pool is being replaced. Without a device the engine resumes with non-real-time
// settings and links nothing.
void Engine::resumeRealtimeProcessing(bool keepRealtime) {
    if (keepRealtime)
        return;
    bool realtime = _audioIoDevice ? _audioIoDevice->isRealtime() : false;
    MediaQueue::instance().setRunning(realtime);
    setRealtimeRendering(realtime);
    // The workers' priority is the device's, as when the engine started: a
    // device that runs blocks as fast as the engine returns must not get
    // real-time workers that poll between its blocks.
    recreateAudioPool(realtime);
    offline = false;
    if (_audioIoDevice)
        link();
}

} // namespace engine
