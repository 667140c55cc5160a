// The clock-driven dummy device: its construction limits, its failing test
// devices, and the pace of its block clock on a fake clock.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

#include "modrix/testserver/ClientFixture.h"
#include "base/core/Exception.h"
#include "tmo/hardware/DummyAudioHostApiIoDevice.h"
#include "tmo/test/FakeDeviceClock.h"
#include "tmo/test/OnOneProcessor.h"

namespace tmo::preferences {
namespace {

using base::core::SmartPtr;
using modrix::testserver::test::eventually;

// A dummy device that records the fake time of every block it runs and lets a
// test act on the audio thread before a block.
class RecordingDummy final : public DummyAudioHostApiIoDevice {
public:
    RecordingDummy(int32_t rate, int32_t block) : DummyAudioHostApiIoDevice(rate, block, 2, 2)
    {
        auto owned = std::make_unique<test::FakeDeviceClock>();
        clock = owned.get();
        clock->realPause = std::chrono::microseconds(20);
        setClock(std::move(owned));
    }

    void beforeEngineProcess() override
    {
        std::lock_guard<std::mutex> lock(mutex);
        if (times.size() < limit) {
            const std::size_t index = times.size();
            times.push_back(clock->steadyNanos());
            if (onBlock) {
                onBlock(index);
            }
        }
    }

    std::vector<int64_t> recorded()
    {
        std::lock_guard<std::mutex> lock(mutex);
        return times;
    }
    std::size_t recordedCount()
    {
        std::lock_guard<std::mutex> lock(mutex);
        return times.size();
    }

    test::FakeDeviceClock* clock;
    std::size_t limit = 0;
    std::function<void(std::size_t)> onBlock;

private:
    std::mutex mutex;
    std::vector<int64_t> times;
};

// A transport node as the device sees it: it only counts.
struct CountingTransport final : TransportNodeHooks {
    int32_t getSyncMode() const override { return 0; }
    bool hasSyncSource() const override { return false; }
    int32_t getSyncSourceState() const override { return 0; }
    void setSyncSourceState(int32_t) override {}
    void setStartPending() override {}
    void immediateStart() override { ++starts; }
    void immediateStop() override { ++stops; }
    bool isNotReporting() const override { return false; }
    void sendToModel(int32_t message) override { messages.push_back(message); }
    int starts = 0, stops = 0;
    std::vector<int32_t> messages;
};

// Runs `device` until it has recorded `count` blocks, then stops and closes it.
void runBlocks(RecordingDummy& device, std::size_t count)
{
    device.limit = count;
    device.open();
    device.start();
    ASSERT_TRUE(eventually([&] { return device.recordedCount() >= count; }));
    device.stop();
    device.close();
}

TEST(DummyAudioHostApiIoDevice, ConstructionLimitsRateBlockAndChannels)
{
    struct Row {
        int32_t rate, block, inputs, outputs;
        double expectedRate;
        int32_t expectedBlock, expectedInputs, expectedOutputs;
    };
    const Row rows[] = {
        {44099, 15, -3, 40, 44100, 256, 0, 16},
        {44100, 16, 0, 16, 44100, 16, 0, 16},
        {96000, 512, 12, 16, 96000, 512, 12, 16},
    };
    for (const Row& row : rows) {
        SmartPtr<DummyAudioHostApiIoDevice> device(
            new DummyAudioHostApiIoDevice(row.rate, row.block, row.inputs, row.outputs));
        EXPECT_EQ(device->getSampleRate(), row.expectedRate);
        EXPECT_EQ(device->getBlockSize(), row.expectedBlock);
        EXPECT_EQ(device->getInputChannelCount(), row.expectedInputs);
        EXPECT_EQ(device->getOutputChannelCount(), row.expectedOutputs);
    }
    SmartPtr<DummyAudioHostApiIoDevice> device(new DummyAudioHostApiIoDevice(48000, 256, 2, 2));
    device->open();
    EXPECT_EQ(device->getOutputLatency(), 256 + 64);
    EXPECT_EQ(device->getTotalLatency(0, 0, 0), 2 * (256 + 64));
    EXPECT_EQ(device->getPrimaryDeviceId().toStdString(), "dummy");
    EXPECT_EQ(device->getIoDeviceType(), engine::IoDevice::IoDeviceType::dummy);
    device->close();
}

TEST(DummyAudioHostApiIoDevice, TestDevicesFailAtOpenOrAtStart)
{
    SmartPtr<DummyAudioHostApiIoDevice> failsOpen(new DummyAudioHostApiIoDevice(48000, 256, 2, 2));
    failsOpen->setErrorOnOpen(true);
    try {
        failsOpen->open();
        FAIL() << "opened";
    } catch (const base::core::IOException& e) {
        EXPECT_EQ(e.getMessage().toStdString(), "Dummy error opening device");
    }
    EXPECT_FALSE(failsOpen->isOpen.load());

    SmartPtr<DummyAudioHostApiIoDevice> failsStart(new DummyAudioHostApiIoDevice(48000, 256, 2, 2));
    failsStart->setErrorOnStartProcessing(true);
    failsStart->open();
    try {
        failsStart->start();
        FAIL() << "started";
    } catch (const base::core::IOException& e) {
        EXPECT_EQ(e.getMessage().toStdString(), "Dummy error starting processing");
    }
    failsStart->stop();
    failsStart->close();
}

TEST(DummyAudioHostApiIoDevice, RealTimeBlocksFollowThePeriodFromTheSecondBlockOn)
{
    struct Row {
        double speed;
        int64_t period;
    };
    for (const Row& row : {Row{1.0, 5333333}, Row{4.0, 1333333}}) {
        SCOPED_TRACE(row.speed);
        SmartPtr<RecordingDummy> device(new RecordingDummy(48000, 256));
        device->setRealtime(true);
        device->setSpeed(row.speed);
        EXPECT_EQ(device->getBlockPeriodNanos(), row.period);
        // A real-time device keeps its pace while the transport runs.
        CountingTransport transport;
        device->onBlock = [&](std::size_t index) {
            if (index == 1) {
                device->startTransport(transport);
            }
        };
        runBlocks(*device, 5);
        const std::vector<int64_t> times = device->recorded();
        ASSERT_GE(times.size(), 5u);
        const int64_t p = row.period;
        EXPECT_EQ(times[0], 0);
        EXPECT_EQ(times[1], 2 * p);
        EXPECT_EQ(times[2], 3 * p);
        EXPECT_EQ(times[3], 4 * p);
        EXPECT_EQ(times[4], 5 * p);
        EXPECT_EQ(transport.messages, std::vector<int32_t>{TransportNodeHooks::transportStartedMessage});
    }
}

TEST(DummyAudioHostApiIoDevice, NonRealTimeRunsFreeWhileTheTransportPlaysThenCatchesUp)
{
    SmartPtr<RecordingDummy> device(new RecordingDummy(48000, 256));
    device->setRealtime(false);
    const int64_t p = device->getBlockPeriodNanos();
    const int64_t work = 2000000; // each block takes 2 ms of fake time
    CountingTransport transport;
    device->onBlock = [&](std::size_t index) {
        if (index == 2) {
            device->startTransport(transport);
        }
        if (index == 12) {
            device->stopTransport(transport);
        }
        device->clock->advance(work);
    };
    runBlocks(*device, 25);
    const std::vector<int64_t> t = device->recorded();
    ASSERT_GE(t.size(), 25u);
    EXPECT_EQ(t[0], 0);
    EXPECT_EQ(t[1], 2 * p);
    EXPECT_EQ(t[2], 3 * p);
    // Blocks 3..12 run as fast as the engine returns.
    for (std::size_t i = 3; i <= 12; ++i) {
        EXPECT_EQ(t[i] - t[i - 1], work) << i;
    }
    // The deadline stood at 3p; after the stop it advances one period per
    // block without sleeping until it has passed the clock again.
    std::size_t i = 13;
    for (; i < t.size() && t[i - 1] + work >= 3 * p + int64_t(i - 12) * p; ++i) {
        EXPECT_EQ(t[i] - t[i - 1], work) << i;
    }
    ASSERT_LT(i, t.size() - 1) << "never caught up";
    EXPECT_EQ(t[i], 3 * p + int64_t(i - 12) * p);
    EXPECT_EQ(t[i + 1] - t[i], p);
    EXPECT_EQ(transport.starts, 1);
    EXPECT_EQ(transport.stops, 1);
    EXPECT_FALSE(device->isTransportRunning());
}

// Blocks run back to back while the transport plays, and the device's mutex
// is not fair: a thread waiting for it (an engine detaching at its end) would
// find the next block holding it for as long as the transport runs. Confined
// to one processor, as on a loaded machine, the woken thread runs only once
// the device thread's time is up.
TEST(DummyAudioHostApiIoDevice, AThreadWaitingForTheDeviceGetsItBeforeTheNextBackToBackBlock)
{
    test::onOneProcessor([] {
        SmartPtr<RecordingDummy> device(new RecordingDummy(48000, 256));
        device->setRealtime(false);
        CountingTransport transport;
        std::thread outsider;
        std::atomic<std::size_t> blocksWhenIn{0};
        std::atomic<bool> in{false};
        device->onBlock = [&](std::size_t index) {
            if (index == 2) {
                device->startTransport(transport);
            }
            // Each block holds the device a while, as an engine's does.
            const auto until = std::chrono::steady_clock::now() + std::chrono::microseconds(200);
            while (std::chrono::steady_clock::now() < until) {
            }
            if (index == 10) {
                outsider = std::thread([&] {
                    std::lock_guard<base::core::Mutex> lock(device->deviceMutex);
                    blocksWhenIn = device->recordedCount();
                    in = true;
                });
                // This block ends only once the outsider waits for the device.
                while (device->deviceMutex.waitingThreads() == 0) {
                    std::this_thread::yield();
                }
            }
        };
        device->limit = 1000000;
        device->open();
        device->start();
        const bool gotIn = eventually([&] { return in.load(); });
        device->stop();
        device->close();
        outsider.join();
        ASSERT_TRUE(gotIn) << "starved while " << device->recordedCount() << " blocks ran";
        EXPECT_EQ(blocksWhenIn.load(), 11u);
    });
}

TEST(DummyAudioHostApiIoDevice, ForcedCloseLeavesTheThreadToEndAfterItsBlock)
{
    SmartPtr<RecordingDummy> device(new RecordingDummy(48000, 256));
    device->setRealtime(false);
    device->limit = 1000000;
    device->open();
    device->start();
    ASSERT_TRUE(eventually([&] { return device->recordedCount() >= 3; }));
    device->closeMode = engine::IoDevice::CloseMode::force;
    device->stop();
    device->close();
    // The thread holds the device, so ours may not be the last reference; the
    // thread then releases the device and itself when its block ends.
    device = nullptr;
}

} // namespace
} // namespace tmo::preferences
