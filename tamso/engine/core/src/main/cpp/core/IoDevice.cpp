/*
 * Runs an engine from an audio driver's callbacks and keeps it running when the driver fails.
 * Between start() and stop(), processCallback() vets each block and passes it to
 * callEngineProcess(), which times it and calls the engine under deviceMutex.
 * checkAudioThreadTimeout() has to be called repeatedly; it compares lastProcessCallTime with the
 * clock, and audioThreadDied() replaces a lost driver thread with replacementLoop().
 * renderForTest() borrows the engine for a render to a file: driver callbacks stay silent
 * meanwhile and writeEngineOutput() collects the samples.
 */
#include "engine/core/IoDevice.h"

#include "engine/core/Engine.h"
#include "engine/file/WaveSampleFile.h"
#include "engine/vector/AlignedArray.h"
#include "engine/vector/AudioBuffer.h"

#include "base/core/Exception.h"
#include "base/core/OutputStream.h"
#include "base/core/StringBuilder.h"
#include "base/core/System.h"
#include "base/core/Thread.h"
#include "engine/vector/ModulationMapping.h"

#include <algorithm>
#include <chrono>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <ctime>
#include <mutex>
#include <thread>
#include <vector>
#include <xmmintrin.h>

namespace engine {

// Read afresh by each watchdog check, so a change takes effect while the device runs. With 5000,
// the first phase starts once more than 2500 ms have passed without a block.
std::atomic<std::int32_t> audioDeviceNotRespondingTimeoutMs{5000};
std::atomic<bool> audioThreadWatchdogEnabled{true};

// ---- the real clock ----

highres_time_ns_t DeviceClock::preciseTimeNanos() { return base::core::System::currentTimeNanos(true); }

// Whole milliseconds of the monotonic clock, so setting the wall clock does not disturb the
// watchdog: 12 s and 345678901 ns give 12345.
std::uint64_t DeviceClock::interruptTimeMillis() {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return std::uint64_t(now.tv_sec) * 1000 + std::uint64_t(now.tv_nsec) / 1000000;
}

std::int64_t DeviceClock::steadyNanos() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// A deadline already past returns at once, which lets a paced loop catch up. One sleep is capped
// at 864000000 s, which is 10000 days.
void DeviceClock::sleepUntilSteady(std::int64_t steadyDeadline) {
    std::int64_t wait = steadyDeadline - steadyNanos();
    if (wait > 0)
        std::this_thread::sleep_for(std::chrono::nanoseconds(std::min<std::int64_t>(wait, 864000000000000000LL)));
}

void DeviceClock::sleepMillis(std::int64_t milliseconds) {
    std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
}

// ---- the device ----

namespace {

void printOut(const base::core::StringBuilder& text) { base::core::System::out()->println(text); }
void printErr(const base::core::StringBuilder& text) { base::core::System::err()->println(text); }

// " ms, current time: <s>, lastProcessCallTime: <s>"
void appendTimes(base::core::StringBuilder& text, std::uint64_t now, std::uint64_t last) {
    text << " ms, current time: " << double(now) * 0.001 << ", lastProcessCallTime: " << double(last) * 0.001;
}

} // namespace

IoDevice::IoDevice() : clock(std::make_unique<DeviceClock>()) {}

IoDevice::~IoDevice() = default;

// Does nothing on an open device. If doOpen() throws, isOpen is still false and a later call can
// try again.
void IoDevice::open() {
    if (isOpen)
        return;
    base::core::System::out()->println("Opening audio device...");
    doOpen();
    usedSampleRate = getSampleRate();
    usedBlockSize = getBlockSize();
    inputChannelCount = getInputChannelCount();
    outputChannelCount = getOutputChannelCount();
    // Set before the checks below, so that a refusal finds the device marked open and closes it
    // before the exception leaves.
    isOpen = true;
    {
        base::core::StringBuilder text;
        text << "Audio device opened with sample rate " << usedSampleRate << " and block size " << usedBlockSize;
        printOut(text);
    }
    base::core::StringBuilder refusal;
    // A negative block size is refused before the cast, which would turn -1 into 4294967295.
    if (!core::isSupportedSamplerate(usedSampleRate)) {
        refusal << "Unsupported sample rate: " << usedSampleRate << " must be a multiple of 44100Hz or 48000Hz";
    } else if (usedBlockSize < 0 || !core::isSupportedBlockSize(std::uint32_t(usedBlockSize))) {
        refusal << "Unsupported block size: " << usedBlockSize << " is not in the range "
                << int(EngineConstants::MIN_PROCESSING_BUFFER_SIZE) << " to "
                << int(EngineConstants::MAX_EXTERNAL_BLOCK_SIZE);
    }
    if (!refusal.toString().isEmpty()) {
        printErr(refusal);
        if (isOpen) {
            isOpen = false;
            if (closeMode == CloseMode::normal)
                doClose();
            else
                forceClose();
        }
        throw base::core::IOException(refusal.toString());
    }
    base::core::StringBuilder text;
    text << "Device opened with sample rate " << usedSampleRate << ", block size " << usedBlockSize
         << ", input channel count " << inputChannelCount << ", output channel count " << outputChannelCount;
    printOut(text);
}

void IoDevice::start() {
    if (running)
        return;
    // Goes up before doStart(), because a callback that arrives while the driver is starting would
    // otherwise be silenced. The time stamp lets the watchdog count the wait for the first block
    // from here.
    running = true;
    lastProcessCallTime = clock->interruptTimeMillis();
    if (!died.load())
        doStart();
}

// With CloseMode::force the driver is not asked to stop. Call this from a thread other than the
// replacement thread, which it joins.
void IoDevice::stop() {
    if (!running)
        return;
    if (closeMode == CloseMode::normal)
        doStop();
    // Must fall before the join: this flag is what ends replacementLoop().
    running = false;
    if (deathThread) {
        deathThread->join();
        deathThread = nullptr;
    }
}

void IoDevice::close() {
    if (!isOpen)
        return;
    isOpen = false;
    if (closeMode == CloseMode::normal)
        doClose();
    else if (closeMode == CloseMode::force)
        forceClose();
}

bool IoDevice::processCallback(std::int32_t frames, highres_time_ns_t deviceTime) {
    if (died.load() || !isOpen || !running) {
        silenceOutput();
        return false;
    }
    // A test render drives the engine itself meanwhile; the driver thread still counts as alive.
    if (isTestRendering()) {
        // Without this stamp the watchdog would take a long render for a dead driver.
        lastProcessCallTime = clock->interruptTimeMillis();
        silenceOutput();
        return false;
    }
    // The exchange makes the hang happen once. It lies outside inEngineProcess and outlasts the
    // default timeout, so the watchdog treats it as a device that no longer responds.
    if (simulateHangBeforeProcess.exchange(false)) {
        silenceOutput();
        clock->sleepMillis(10000);
    }
    // A changed block size ends the driver thread's role: the replacement thread goes on with the
    // old usedBlockSize, and the listener is told with the reopen flag set.
    if (frames != usedBlockSize) {
        base::core::StringBuilder text;
        text << "Block size changed from " << usedBlockSize << " to " << frames;
        audioThreadDied(text.toString(), true, CloseMode::normal);
        return false;
    }
    bool ran = callEngineProcess(frames, deviceTime);
    // The watchdog may declare this thread dead while its block is still running. The replacement
    // thread then carries the engine on, so the late block is silenced.
    if (died.load()) {
        silenceOutput();
        return false;
    }
    return ran;
}

bool IoDevice::callEngineProcess(std::int32_t frames, highres_time_ns_t deviceTime) {
    // The block clock's state is shared by the driver's thread and the replacement thread that takes over
    // when the driver's thread is declared dead, whose last block may still be running: both keep it, like
    // the engine call, under the device mutex.
    std::lock_guard<base::core::Mutex> lock(deviceMutex);
    // Stamped once the lock is held, so time spent waiting for the mutex counts as elapsed for the
    // watchdog.
    lastProcessCallTime = clock->interruptTimeMillis();
    const highres_time_ns_t now = clock->preciseTimeNanos();
    highres_time_ns_t blockTime, deadline;
    bool fromDevice = false;
    if (!isRealtime()) {
        blockTime = now;
        deadline = now + 1;
    } else {
        const std::int64_t rate = std::int64_t(std::trunc(usedSampleRate));
        const bool first = firstBlock;
        if (firstBlock) {
            smoothedBlockTime = now;
            resyncClock = false;
            firstBlock = false;
        } else if (resyncClock) {
            // Unlike the first block, a resync leaves first false, so the new deadline still has
            // to lie after the previous one.
            smoothedBlockTime = now;
            resyncClock = false;
        } else {
            highres_time_ns_t predicted = smoothedBlockTime + std::int64_t(frames) * 1000000000LL / rate;
            // Within 50 ms of the prediction, callback jitter passes a one-pole low-pass with its
            // corner at 0.5 Hz. For 480 frames at 48000 Hz, x is 0.0314 and the gain x / (x + 1)
            // is 0.0305, so a callback 1 ms late moves the block time by about 30 microseconds. A
            // larger gap restarts the clock at now.
            if (std::llabs(predicted - now) <= 50000000LL) {
                double x = double(frames) * M_PI / double(rate);
                smoothedBlockTime = predicted + std::int64_t(std::trunc(x * double(now - predicted) / (x + 1)));
            } else {
                smoothedBlockTime = now;
            }
        }
        blockTime = smoothedBlockTime;
        const std::int64_t latency = getOutputLatency();
        // The device's own time counts only if it lies ahead of now, after the previous deadline
        // and less than three latencies past the block time. With a latency of 960 frames at 48000
        // Hz that limit is 60 ms; a rejected time gives way to the block time plus 20 ms.
        if (deviceTime != 0 && now < deviceTime && (first || previousDeadline < deviceTime) &&
            smoothedBlockTime + 3 * latency * 1000000000LL / rate > deviceTime) {
            fromDevice = true;
            deadline = deviceTime;
        } else {
            deadline = smoothedBlockTime + latency * 1000000000LL / rate;
        }
        // Keeps real-time deadlines strictly rising, by 1 ns at least, even when the smoothed
        // clock steps back.
        if (!first && deadline <= previousDeadline)
            deadline = previousDeadline + 1;
    }
    bool attached = false;
    beforeEngineProcess();
    if (_engine && !isTestRendering()) {
        attached = true;
        // Tells the watchdog that a stall from here on, the simulated one included, is inside the
        // engine and not in the driver.
        inEngineProcess = true;
        if (simulateHangInEngine.exchange(false))
            clock->sleepMillis(10000);
        _engine->process(std::uint32_t(frames), blockTime, deadline, fromDevice);
        inEngineProcess = false;
    } else if (isTestRendering()) {
        silenceOutput(); // a test render began while this block waited for the mutex
    }
    previousDeadline = deadline;
    return attached;
}

// Only the first caller gets past the exchange, so the driver thread and the watchdog can both
// report a death without starting two replacements. The fields are filled in before the thread
// starts, because replacementLoop() reads them. The mode also decides how stop() and close() treat
// the driver later.
void IoDevice::audioThreadDied(const base::core::String& message, bool reopen, CloseMode mode) {
    if (!isOpen || !running)
        return;
    std::uint8_t alive = 0;
    if (!died.compare_exchange_strong(alive, 1))
        return;
    deathMessage = message;
    reopenAfterDeath = reopen;
    closeMode = mode;
    base::core::StringBuilder text;
    text << "Audio thread died: " << message;
    printErr(text);
    base::core::SmartPtr<base::core::Thread> thread(new base::core::LambdaThread(
        base::core::String("Dummy Audio Thread"), base::core::Thread::ThreadPriority::Normal,
        [this] {
            engine::ModulationScratch::threadStarted();
            replacementLoop();
        }));
    if (deathThread)
        deathThread->join();
    deathThread = thread;
    thread->start();
}

// For 512 frames at 48000 Hz the period is 10666666 ns. The deadline advances by whole periods
// from a fixed start, so time spent in the listener or the engine does not add up to drift; after
// a delay, blocks run back to back until the loop has caught up.
void IoDevice::replacementLoop() {
    const std::int64_t period = std::int64_t(usedBlockSize) * 1000000000LL / std::int64_t(std::trunc(usedSampleRate));
    std::int64_t next = clock->steadyNanos();
    if (errorListener)
        errorListener->onAudioThreadDied(deathMessage, reopenAfterDeath);
    // stop() may have been called on another thread while the listener ran.
    if (!running)
        return;
    next += period;
    // Paced at the block period whatever the device was: nothing takes the
    // output now, and a dead non-real-time device's loop would spin a core.
    while (running) {
        // A device time of 0 stands for none, so a real-time deadline comes from the smoothed
        // clock.
        callEngineProcess(usedBlockSize, 0);
        next += period;
        clock->sleepUntilSteady(next);
    }
}

// Acts in phases, so one late check is not enough to condemn the device. With a timeout of 5000
// ms, a check that finds 60000 ms elapsed only starts phase 1; the driver then has another 2500 ms
// to deliver a block before a later check can act.
void IoDevice::checkAudioThreadTimeout() {
    if (!isRealtime() || !isOpen || !running || died.load() || !audioThreadWatchdogEnabled)
        return;
    const std::int64_t timeout = audioDeviceNotRespondingTimeoutMs.load();
    const std::int64_t half = timeout / 2;
    const std::uint64_t now = clock->interruptTimeMillis();
    const std::uint64_t last = lastProcessCallTime.load();
    const std::int64_t elapsed = last == 0 ? 0 : std::int64_t(now - last);
    if (elapsed <= half) {
        // Recovery from an engine hang. The listener hears of it only if it was told of the hang,
        // which it was not when a plug-in host took the blame.
        if (hungInEngine) {
            base::core::System::err()->println("Audio thread no longer hung inside engine process call");
            if (errorListener && !hangBlamedOnPluginHost)
                errorListener->onAudioThreadNoLongerHungWhileProcessingAudio();
            if (_engine)
                _engine->clearPluginNotRespondingStates();
            hungInEngine = false;
            hangBlamedOnPluginHost = false;
        }
        phase1Time = 0;
        return;
    }
    if (phase1Time == 0) {
        base::core::StringBuilder text;
        text << "Phase 1 of audio timeout elapsed: " << int(elapsed);
        appendTimes(text, now, last);
        printErr(text);
        phase1Time = now;
        return;
    }
    if (std::int64_t(now - phase1Time) < half || hungInEngine)
        return;
    {
        base::core::StringBuilder text;
        text << "Phase 2 of audio timeout elapsed: " << int(now - phase1Time);
        appendTimes(text, now, last);
        printErr(text);
    }
    // Blocks may have arrived between the checks: if the last one is 3000 ms old, phase 2 is over
    // but the timeout of 5000 ms is not reached.
    if (elapsed < timeout)
        return;
    {
        base::core::StringBuilder text;
        text << "Phase 3 of audio timeout elapsed: " << int(elapsed);
        appendTimes(text, now, last);
        printErr(text);
    }
    // An engine hang starts no replacement thread, which would only wait for the deviceMutex that
    // the hung block holds.
    if (inEngineProcess) {
        base::core::System::err()->println("Audio thread hung inside engine process call");
        hangBlamedOnPluginHost = _engine ? _engine->checkPluginHosts(std::int64_t(now)) : false;
        if (errorListener && !hangBlamedOnPluginHost)
            errorListener->onAudioThreadHungWhileProcessingAudio();
        hungInEngine = true;
    } else {
        audioThreadDied(base::core::String("Device is no longer responding"), false, CloseMode::force);
    }
}

// ---- the test render ----

// The render's output: one array per device channel, each one device block long.
struct IoDevice::TestRender {
    std::uint32_t channels = 0;
    std::uint32_t frames = 0;
    std::vector<AlignedArray<float>> planes;
    // Points into planes in channel order, as writePlanar() takes them.
    std::vector<const float*> pointers;
};

// Buffer channel k goes to device channel channels[k]; targets outside the device are skipped.
// Samples overwrite what is there, so two sources for one channel do not mix.
void IoDevice::writeEngineOutput(const AudioBuffer* buffer, const std::int32_t* channels, std::int32_t count,
                                 std::uint32_t frames, std::uint32_t offset) {
    if (outputSuppressed.load(std::memory_order_relaxed))
        return;
    TestRender* render = testRender.load(std::memory_order_relaxed);
    if (!render) {
        writeOutput(buffer, channels, count, frames, offset);
        return;
    }
    if (!buffer || buffer->sampleSize != 4 || offset >= render->frames)
        return;
    // The offset is already known to be below render->frames, so this cannot wrap: 200 frames at
    // offset 400 of a 512 frame block become 112.
    frames = std::min(frames, render->frames - offset);
    const std::uint32_t stride = buffer->frameStride();
    const float* samples = buffer->samples();
    for (std::int32_t k = 0; k < count && std::uint32_t(k) < buffer->channelCount(); ++k) {
        const std::int32_t target = channels[k];
        if (target < 0 || std::uint32_t(target) >= render->channels)
            continue;
        float* out = render->planes[std::size_t(target)].get() + offset;
        for (std::uint32_t f = 0; f < frames; ++f)
            out[f] = samples[std::size_t(f) * stride + std::uint32_t(k)];
    }
}

void IoDevice::renderForTest(const base::core::String& path, double endBeat, const std::function<void()>& owned) {
    if (path.isEmpty())
        return;
    // This thread runs the engine's blocks from here on.
    ModulationScratch::threadStarted();
    TestRender render;
    render.channels = std::uint32_t(std::max(outputChannelCount, 0));
    render.frames = std::uint32_t(std::max(usedBlockSize, 0));
    for (std::uint32_t c = 0; c < render.channels; ++c) {
        render.planes.emplace_back(render.frames);
        render.pointers.push_back(render.planes.back().get());
    }

    SampleDescription description;
    description.bitDepth = SampleDescription::int16;
    description.channelCount = render.channels;
    description.sampleRate = std::uint32_t(std::trunc(usedSampleRate));
    WaveSampleFile file;
    file.open(path, description);

    // Saturated, so that any end beat gives a defined end (NaN: after the first block).
    const double scaled = std::trunc(endBeat * 4294967296.0);
    const std::int64_t end = !(scaled > -9.2233720368547758e18) ? INT64_MIN
                             : scaled >= 9.2233720368547758e18  ? INT64_MAX
                                                                : std::int64_t(scaled);

    // The flag goes down on every exit, also when a write throws.
    struct Publication {
        IoDevice& device;
        ~Publication() {
            std::lock_guard<base::core::Mutex> lock(device.deviceMutex);
            device.testRender.store(nullptr);
        }
    };
    {
        std::lock_guard<base::core::Mutex> lock(deviceMutex);
        // Taking the mutex waits for a driver block in progress; later ones see the render and
        // leave the engine alone.
        testRender.store(&render);
    }
    // Declared after render, so it is destroyed first and the pointer is withdrawn before the
    // arrays go.
    Publication publication{*this};
    if (owned)
        owned();
    for (;;) {
        bool passedEnd;
        {
            std::lock_guard<base::core::Mutex> lock(deviceMutex);
            if (!_engine)
                throw base::core::IOException(base::core::String("No engine is attached to the audio device"));
            // Channels that the engine does not write in this block would otherwise repeat the
            // previous one.
            for (auto& plane : render.planes)
                std::fill(plane.get(), plane.get() + render.frames, 0.0f);
            const highres_time_ns_t now = clock->preciseTimeNanos();
            _engine->process(render.frames, now, now + 1, false);
            // Tested after the block, so at least one block is written, and the block that passes
            // the end is written whole.
            passedEnd = _engine->getTransportPosition() > end;
        }
        const unsigned saved = _mm_getcsr();
        // Masks floating-point exceptions, flushes denormals to zero and rounds to nearest during
        // the conversion. Both exits restore the caller's state.
        _mm_setcsr((saved | 0x9FC0u) & ~0x6000u);
        try {
            file.writePlanar(render.pointers.data(), render.frames);
        } catch (...) {
            _mm_setcsr(saved);
            throw;
        }
        _mm_setcsr(saved);
        if (passedEnd)
            break;
    }
    file.close();
}

} // namespace engine
