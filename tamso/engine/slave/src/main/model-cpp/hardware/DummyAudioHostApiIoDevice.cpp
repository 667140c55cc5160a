#include "tmo/hardware/DummyAudioHostApiIoDevice.h"

#include <algorithm>
#include <chrono>
#include <thread>

#include "base/core/Exception.h"
#include "engine/vector/AudioBuffer.h"
#include "engine/vector/ModulationMapping.h"

namespace tmo::preferences {

// "Dummy Audio": runs the device's block clock with a reference to the device.
// It also holds a reference to itself while it runs, so a device that lets go
// of it without waiting (a forced close) leaves it to end by itself; the last
// reference then goes on this thread, which the base class allows.
class DummyAudioHostApiIoDevice::BlockClockThread final : public base::core::Thread {
public:
    BlockClockThread(DummyAudioHostApiIoDevice* device, ThreadPriority priority)
        : Thread(base::core::String("Dummy Audio"), priority), device(device)
    {
    }

    void startRunning()
    {
        self = this;
        start();
    }

protected:
    void run() override
    {
        engine::ModulationScratch::threadStarted();
        device->runBlockClock();
        device = nullptr;
        // The last statement: releasing the self reference may delete this object.
        base::core::SmartPtr<base::core::Thread> last = std::move(self);
    }

private:
    base::core::SmartPtr<DummyAudioHostApiIoDevice> device;
    base::core::SmartPtr<base::core::Thread> self;
};

DummyAudioHostApiIoDevice::DummyAudioHostApiIoDevice(int32_t sampleRate, int32_t blockSize, int32_t inputCount,
                                                     int32_t outputCount)
    : sampleRate(sampleRate <= 44099 ? 44100 : sampleRate), blockSize(blockSize <= 15 ? 256 : blockSize),
      inputCount(std::clamp(inputCount, 0, 16)), outputCount(std::clamp(outputCount, 0, 16))
{
}

DummyAudioHostApiIoDevice::~DummyAudioHostApiIoDevice() = default;

int64_t DummyAudioHostApiIoDevice::getBlockPeriodNanos() const noexcept
{
    return int64_t(double(blockSize) * 1000000000.0 / (speed * sampleRate));
}

base::core::String DummyAudioHostApiIoDevice::getPrimaryDeviceId()
{
    return base::core::String("dummy");
}

base::core::String DummyAudioHostApiIoDevice::getSecondaryDeviceId()
{
    return base::core::String("dummy");
}

int32_t DummyAudioHostApiIoDevice::getInputLatency(int32_t, int32_t, int32_t)
{
    return getUsedBlockSize() + 64;
}

int32_t DummyAudioHostApiIoDevice::getOutputLatency()
{
    return getUsedBlockSize() + 64;
}

void DummyAudioHostApiIoDevice::doOpen()
{
    if (errorOnOpen) {
        throw base::core::IOException(base::core::String("Dummy error opening device"));
    }
}

void DummyAudioHostApiIoDevice::doClose()
{
    transportRunning.store(false, std::memory_order_relaxed);
}

void DummyAudioHostApiIoDevice::doStart()
{
    if (errorOnStartProcessing) {
        throw base::core::IOException(base::core::String("Dummy error starting processing"));
    }
    stopRequested.store(false, std::memory_order_relaxed);
    auto* thread = new BlockClockThread(this, realtime ? base::core::Thread::ThreadPriority::Audio
                                                       : base::core::Thread::ThreadPriority::Normal);
    blockClockThread = thread;
    thread->startRunning();
}

void DummyAudioHostApiIoDevice::doStop()
{
    stopRequested.store(true, std::memory_order_relaxed);
    if (blockClockThread) {
        blockClockThread->join();
        blockClockThread = nullptr;
    }
}

void DummyAudioHostApiIoDevice::forceClose()
{
    stopRequested.store(true, std::memory_order_relaxed);
    // Not waited for: the thread keeps itself alive until its block ends.
    blockClockThread = nullptr;
}

void DummyAudioHostApiIoDevice::readInput(engine::AudioBuffer* buffer, const int32_t*, int32_t, uint32_t,
                                          uint32_t)
{
    buffer->setSilent();
}

void DummyAudioHostApiIoDevice::startTransport(TransportNodeHooks& node)
{
    AudioHostApiIoDevice::startTransport(node);
    transportRunning.store(true, std::memory_order_relaxed);
}

void DummyAudioHostApiIoDevice::stopTransport(TransportNodeHooks& node)
{
    AudioHostApiIoDevice::stopTransport(node);
    transportRunning.store(false, std::memory_order_relaxed);
}

void DummyAudioHostApiIoDevice::letWaitingThreadsIn()
{
    // Not in real time, blocks follow each other with only a moment between
    // them; a thread woken for the device would lose every race to the next
    // block for as long as the transport plays (an engine detaching at its
    // end waited seconds on a loaded machine). It goes first.
    while (deviceMutex.waitingThreads() > 0 && !stopRequested.load(std::memory_order_relaxed)) {
        std::this_thread::sleep_for(std::chrono::microseconds(50));
    }
}

void DummyAudioHostApiIoDevice::runBlockClock()
{
    engine::DeviceClock& clock = getClock();
    const int64_t period = getBlockPeriodNanos();
    const int64_t start = clock.steadyNanos();
    if (stopRequested.load(std::memory_order_relaxed)) {
        return;
    }
    int64_t deadline = start + period;
    bool first = true;
    while (first || !stopRequested.load(std::memory_order_relaxed)) {
        first = false;
        if (!realtime) {
            letWaitingThreadsIn();
        }
        processCallback(blockSize, 0);
        if (!realtime && transportRunning.load(std::memory_order_relaxed)) {
            continue;
        }
        deadline += period;
        clock.sleepUntilSteady(deadline);
    }
}

} // namespace tmo::preferences
