#pragma once
// engine::IoDevice — the abstract audio device every host-interface driver derives from.
//
// Aims: what all drivers share: opening with validation of the used rate and block size, the per-block entry
// every driver thread calls (processCallback), the smoothed block clock and the deadline handed to the
// engine, the replacement "Dummy Audio Thread" for a driver thread that died, and the watchdog that finds a
// driver thread that stopped calling or hangs inside the engine.
// Invariants: deviceMutex is held across every engine call and every change of `_engine`, so a block never
// runs while the engine-device link changes. `died` is set once (compare-and-swap) and never cleared.
// Life cycle: construct -> open (validated; IOException on refusal) -> start -> processCallback per block ->
// stop and close, or dead (the replacement thread drives the engine until the device is stopped).
// Threads: processCallback/callEngineProcess on the driver's thread (or the replacement thread);
// checkAudioThreadTimeout on the configuration's object-manager thread; audioThreadDied from either.
// Times go through the device's clock (a fake one in tests).

#include "engine/core/Context.h"

#include "base/core/Mutex.h"
#include "base/core/Object.h"
#include "base/core/SmartPtr.h"
#include "base/core/String.h"

#include <atomic>
#include <functional>
#include <cstdint>
#include <memory>

namespace base::core {
class Thread;
}

namespace engine {

class AudioBuffer;
class Engine;

// Process-wide values of the engine configuration.
extern std::atomic<std::int32_t> audioDeviceNotRespondingTimeoutMs; // 5000 unless configured
extern std::atomic<bool> audioThreadWatchdogEnabled;                 // true at start

// The clock of a device: precise system time, the monotonic interrupt time in ms, and sleeps.
class DeviceClock {
public:
    virtual ~DeviceClock() = default;
    virtual highres_time_ns_t preciseTimeNanos();
    virtual std::uint64_t interruptTimeMillis();
    virtual std::int64_t steadyNanos();
    virtual void sleepUntilSteady(std::int64_t steadyDeadline);
    virtual void sleepMillis(std::int64_t milliseconds);
};

// The device's lock. A thread that has to wait for it is counted, so that a driver running blocks back to
// back can let it in: the lock is not fair, and a woken thread would find the driver's next block holding it.
class DeviceMutex final : public base::core::Mutex {
public:
    void lock() override {
        if (tryLock())
            return;
        waiting.fetch_add(1, std::memory_order_relaxed);
        Mutex::lock();
        waiting.fetch_sub(1, std::memory_order_release);
    }
    // Threads blocked in lock() now.
    std::int32_t waitingThreads() const noexcept { return waiting.load(std::memory_order_acquire); }

private:
    std::atomic<std::int32_t> waiting{0};
};

// Told of a device's audio thread's fate (the engine configuration).
class IoDeviceErrorListener {
public:
    virtual ~IoDeviceErrorListener() = default;
    // On the "Dummy Audio Thread" that replaced the dead audio thread.
    virtual void onAudioThreadDied(const base::core::String& message, bool reopen) = 0;
    // On the watchdog's thread (the configuration's object-manager tick).
    virtual void onAudioThreadHungWhileProcessingAudio() = 0;
    virtual void onAudioThreadNoLongerHungWhileProcessingAudio() = 0;
};

class IoDevice : public base::core::Object {
public:
    // none: a device whose thread ended by itself; neither stop nor close touches its driver.
    enum class CloseMode : std::int32_t { none = 0, normal = 1, force = 2 };
    enum class IoDeviceType : std::int32_t { dummy = 1, wasapi = 3, asio = 4, jack = 8 };

    IoDevice();
    ~IoDevice() override;

    // ---- driver side ----
    // The root's context of the block (outside offline mode).
    virtual void onProcessBlock(const Context* context) {}
    virtual bool isRealtime() = 0;
    virtual IoDeviceType getIoDeviceType() = 0;
    virtual base::core::String getPrimaryDeviceId() = 0;
    virtual base::core::String getSecondaryDeviceId() = 0;
    // b + input latency + c + output latency, in frames.
    virtual std::int32_t getTotalLatency(std::int32_t a, std::int32_t b, std::int32_t c) {
        return b + getInputLatency(a, b, c) + c + getOutputLatency();
    }
    virtual std::int32_t getInputLatency(std::int32_t a, std::int32_t b, std::int32_t c) = 0;
    virtual std::int32_t getOutputLatency() = 0;
    virtual void doOpen() = 0;
    virtual void doClose() = 0;
    virtual void doStart() = 0;
    virtual void doStop() = 0;
    // Stops and releases the driver without waiting on its thread.
    virtual void forceClose() = 0;
    // Clears the driver's output for a block that is not processed.
    virtual void silenceOutput() = 0;
    virtual std::int32_t getInputChannelCount() = 0;
    virtual std::int32_t getOutputChannelCount() = 0;
    virtual double getSampleRate() = 0;
    virtual std::int32_t getBlockSize() = 0;
    virtual void readInput(AudioBuffer* buffer, const std::int32_t* channels, std::int32_t count,
                           std::uint32_t frames, std::uint32_t offset) = 0;
    virtual void writeOutput(const AudioBuffer* buffer, const std::int32_t* channels, std::int32_t count,
                             std::uint32_t frames, std::uint32_t offset) = 0;
    // Under deviceMutex: an engine was linked to this device, or unlinked from it.
    virtual void onEngineAttached(Engine* engine) {}
    virtual void onEngineDetached(Engine* engine) {}
    // Under deviceMutex, just before each engine call.
    virtual void beforeEngineProcess() {}

    // ---- the base ----
    // Opens the driver and validates its rate and block size; on refusal prints the message on standard
    // error, closes what was opened and throws base::core::IOException with it. Nothing when already open.
    void open();
    // Start (once until stopped): running, the call time stamped, the driver started unless the audio thread
    // was already declared dead. Stop (only when running): the driver stopped (normal close mode), not
    // running, the replacement thread joined. Close (only when open): not open, the driver closed by close
    // mode.
    void start();
    void stop();
    void close();
    // The per-block entry of the driver's thread; true when the engine ran. Never throws.
    bool processCallback(std::int32_t frames, highres_time_ns_t deviceTime);
    // Runs the attached engine for one block under deviceMutex; true when an engine was attached.
    bool callEngineProcess(std::int32_t frames, highres_time_ns_t deviceTime);
    // Declares the audio thread dead (once) and starts the "Dummy Audio Thread".
    void audioThreadDied(const base::core::String& message, bool reopen, CloseMode mode);
    // The watchdog step; configuration thread.
    void checkAudioThreadTimeout();

    // Renders the attached engine into a 16-bit wave file of the device's channel count and rate, one device
    // block at a time, until the engine's transport position passes endBeat (at least one block). The device
    // mutex is held for each block, and the driver's callbacks output silence without the engine meanwhile.
    // Nothing for an empty path. `owned` runs once the driver no longer runs the engine, before the first
    // block: what it hands the engine is applied by the render, never by a driver block whose output is
    // discarded. The object-manager thread. Throws base::core::IOException when the file fails or no engine
    // is attached.
    void renderForTest(const base::core::String& path, double endBeat, const std::function<void()>& owned = {});
    // True while renderForTest runs.
    bool isTestRendering() const noexcept { return testRender.load() != nullptr; }
    // The engine's output for the device: the root writes its master output through this. While a test render
    // runs, buffer channel k lands in the render's channel channels[k] (frames from `offset`), else it goes to
    // the driver's writeOutput. Skipped whole while the output is suppressed. Processing thread; real-time.
    void writeEngineOutput(const AudioBuffer* buffer, const std::int32_t* channels, std::int32_t count,
                           std::uint32_t frames, std::uint32_t offset);

    // While set, every write of the engine's output to the device is skipped. Any thread.
    void setOutputSuppressed(bool suppressed) noexcept { outputSuppressed.store(suppressed, std::memory_order_relaxed); }
    bool isOutputSuppressed() const noexcept { return outputSuppressed.load(std::memory_order_relaxed); }

    double getUsedSampleRate() const noexcept { return usedSampleRate; }
    std::int32_t getUsedBlockSize() const noexcept { return usedBlockSize; }
    bool hasDied() const noexcept { return died.load() != 0; }
    void setClock(std::unique_ptr<DeviceClock> replacement) { clock = std::move(replacement); }
    // The device's clock, for drivers that pace themselves and the engine's simulated underruns (set it before
    // the driver starts).
    DeviceClock& getClock() noexcept { return *clock; }

    Engine* _engine = nullptr; // the attached engine; changed only under deviceMutex
    highres_time_ns_t smoothedBlockTime = 0;
    bool resyncClock = true;
    bool firstBlock = true;
    highres_time_ns_t previousDeadline = 0;
    std::atomic<std::uint8_t> died{0};
    base::core::String deathMessage;
    bool reopenAfterDeath = false;
    std::atomic<bool> isOpen{false};  // "open"
    std::atomic<bool> running{false};
    IoDeviceErrorListener* errorListener = nullptr;
    double usedSampleRate = 0;
    std::int32_t usedBlockSize = 0;
    std::int32_t inputChannelCount = 0;
    std::int32_t outputChannelCount = 0;
    CloseMode closeMode = CloseMode::normal;
    std::atomic<bool> outputSuppressed{false};
    std::atomic<bool> simulateHangBeforeProcess{false};
    std::atomic<bool> simulateHangInEngine{false};
    std::atomic<bool> inEngineProcess{false};
    std::atomic<std::uint64_t> lastProcessCallTime{0};
    std::uint64_t phase1Time = 0;
    bool hungInEngine = false;
    bool hangBlamedOnPluginHost = false;
    base::core::SmartPtr<base::core::Thread> deathThread;
    DeviceMutex deviceMutex;

private:
    struct TestRender;
    void replacementLoop();
    std::unique_ptr<DeviceClock> clock;
    std::atomic<TestRender*> testRender{nullptr};
};

} // namespace engine
