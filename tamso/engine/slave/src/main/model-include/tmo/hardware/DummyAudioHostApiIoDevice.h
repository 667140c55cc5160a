#pragma once

// DummyAudioHostApiIoDevice: a device without sound hardware that drives the
// engine from a clock.
//
// Aims: runs the engine one block at a time on its thread "Dummy Audio": in
// real time (optionally four times faster) for tests of the real-time paths,
// not in real time for tests and offline rendering (then, while the transport
// plays, as fast as the engine returns), or as the silent substitute that
// keeps the engine running while the real device is rebuilt. It reads
// silence and discards the engine's output. Two test identifiers make it
// fail at open or at start.
// Block clock: period = trunc(block size x 1e9 / (speed x rate)) ns; the first
// block runs at once, the second two periods after the start, each further
// one a period after the previous deadline. While a non-real-time device's
// transport runs, the deadline stands still; when pacing resumes the blocks
// run without sleeping until the deadline has caught up with the clock. Not
// in real time, a thread waiting for the device's mutex gets it before the
// next block starts. All
// times come from the device's clock (engine::IoDevice::getClock), so tests
// run it on a fake clock.
// Life cycle: construct -> open -> start (thread running) -> stop (thread
// joined) -> close; or forced close (the thread finishes its block and ends by
// itself). The thread holds a reference to the device, so the device outlives
// its thread.
// Threads: open, start, stop and close on the configuration's object-manager
// thread (the start-up thread in render mode); the block clock and the
// transport hooks on "Dummy Audio".

#include <atomic>
#include <cstdint>

#include "base/core/SmartPtr.h"
#include "base/core/Thread.h"
#include "tmo/hardware/AudioHostApiIoDevice.h"

namespace tmo::preferences {

class DummyAudioHostApiIoDevice : public AudioHostApiIoDevice {
public:
    // Channel counts limited to 0..16; a block size of 15 or less becomes 256,
    // a rate of 44099 or less 44100.
    DummyAudioHostApiIoDevice(int32_t sampleRate, int32_t blockSize, int32_t inputCount, int32_t outputCount);
    ~DummyAudioHostApiIoDevice() override;

    // Set before the device starts.
    void setRealtime(bool value) noexcept { realtime = value; }
    void setSpeed(double value) noexcept { speed = value; }
    void setErrorOnOpen(bool value) noexcept { errorOnOpen = value; }
    void setErrorOnStartProcessing(bool value) noexcept { errorOnStartProcessing = value; }
    double getSpeed() const noexcept { return speed; }
    bool isErrorOnOpen() const noexcept { return errorOnOpen; }
    bool isErrorOnStartProcessing() const noexcept { return errorOnStartProcessing; }
    bool isTransportRunning() const noexcept { return transportRunning.load(std::memory_order_relaxed); }
    // The block period in ns.
    int64_t getBlockPeriodNanos() const noexcept;

    bool isRealtime() override { return realtime; }
    IoDeviceType getIoDeviceType() override { return IoDeviceType::dummy; }
    base::core::String getPrimaryDeviceId() override;
    base::core::String getSecondaryDeviceId() override;
    // The block size in use plus 64 frames.
    int32_t getInputLatency(int32_t a, int32_t b, int32_t c) override;
    int32_t getOutputLatency() override;
    // Throws base::core::IOException "Dummy error opening device" for the
    // failing identifier; otherwise nothing to open.
    void doOpen() override;
    void doClose() override;
    // Throws base::core::IOException "Dummy error starting processing" for the
    // failing identifier; otherwise starts "Dummy Audio".
    void doStart() override;
    // Stops the block clock and waits for its thread.
    void doStop() override;
    // Stops the block clock without waiting: its thread ends after its block.
    void forceClose() override;
    void silenceOutput() override {}
    int32_t getInputChannelCount() override { return inputCount; }
    int32_t getOutputChannelCount() override { return outputCount; }
    double getSampleRate() override { return sampleRate; }
    int32_t getBlockSize() override { return blockSize; }
    // Audio thread: the buffer becomes compressed silence.
    void readInput(engine::AudioBuffer* buffer, const int32_t* channels, int32_t count, uint32_t frames,
                   uint32_t offset) override;
    void writeOutput(const engine::AudioBuffer* buffer, const int32_t* channels, int32_t count, uint32_t frames,
                     uint32_t offset) override
    {
    }

    // Audio thread: the default behaviour, and the device follows whether the
    // transport runs.
    void startTransport(TransportNodeHooks& node) override;
    void stopTransport(TransportNodeHooks& node) override;

private:
    class BlockClockThread;
    void runBlockClock();
    // Before a block not in real time: waits while threads wait for the device.
    void letWaitingThreadsIn();

    bool errorOnOpen = false;
    bool errorOnStartProcessing = false;
    base::core::SmartPtr<base::core::Thread> blockClockThread;
    double sampleRate;
    int32_t blockSize;
    std::atomic<bool> stopRequested{false};
    bool realtime = true;
    double speed = 1.0;
    std::atomic<bool> transportRunning{false};
    int32_t inputCount;
    int32_t outputCount;
};

} // namespace tmo::preferences
