// The device base: opening and its refusals, the block clock and deadlines, a block-size change, and the
// watchdog's phases, on a clock the test moves.

#include "support/FakeDevice.h"
#include "support/TestEngine.h"

#include "base/core/Exception.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <string>
#include <thread>

namespace engine::test {
namespace {

using base::core::SmartPtr;

TEST(IoDeviceTest, OpenRefusesUnsupportedRatesAndBlockSizes) {
    // 1031 lies inside the range its message names and is refused all the same, while 1536 opens:
    // being in the range is necessary but not sufficient.
    struct Row {
        double rate;
        std::int32_t block;
        const char* refusal; // null: opens
    } rows[] = {
        {44100, 4096, "Unsupported block size: 4096 is not in the range 32 to 2048"},
        {44100, 1536, nullptr},
        {44100, 1031, "Unsupported block size: 1031 is not in the range 32 to 2048"},
        {50000, 256, "Unsupported sample rate: 50000.0 must be a multiple of 44100Hz or 48000Hz"},
        {88200, 256, nullptr},
        {96000, 2048, nullptr},
    };
    for (const Row& row : rows) {
        SmartPtr<FakeDevice> device(new FakeDevice(row.rate, row.block));
        testing::internal::CaptureStdout();
        testing::internal::CaptureStderr();
        std::string message;
        // The exception is caught here so that both captures are collected on a refusal too; the
        // next row could not start a new capture while one is still running.
        try {
            device->open();
        } catch (const base::core::IOException& e) {
            message = e.getMessage().toStdString();
        }
        std::string out = testing::internal::GetCapturedStdout();
        std::string err = testing::internal::GetCapturedStderr();
        // An empty message means that open did not throw.
        EXPECT_EQ(row.refusal ? row.refusal : "", message) << row.block;
        EXPECT_EQ(row.refusal == nullptr, device->isOpen.load());
        // A refused open closes the device once before the exception reaches the caller.
        EXPECT_EQ(row.refusal ? 1 : 0, device->closed);
        EXPECT_NE(std::string::npos, out.find("Opening audio device...")) << out;
        if (!row.refusal)
            EXPECT_NE(std::string::npos, out.find("Device opened with sample rate ")) << out;
        else
            EXPECT_NE(std::string::npos, err.find(row.refusal)) << err;
    }
}

// A real-time device at 48 kHz, 256 frames, 96 frames of latency (2,000,000 ns).
class DeviceClockTest : public ::testing::Test {
protected:
    SmartPtr<FakeDevice> device{new FakeDevice(48000, 256, true, 96)};
    // Bound through device, so it has to be declared after it: members are initialised in the
    // order of declaration.
    FakeClock& clock = *device->clock;
    // Drives the block clock directly, without open or start. A deviceTime of 0 means that the
    // device supplies no time.
    void call(highres_time_ns_t now, highres_time_ns_t deviceTime = 0) {
        clock.precise = now;
        device->callEngineProcess(256, deviceTime);
    }
};

TEST_F(DeviceClockTest, BlockTimeAdvancesByBlockAndResetsOnJump) {
    const std::int64_t block = 256LL * 1000000000 / 48000; // 5,333,333
    call(1000000000);
    EXPECT_EQ(1000000000, device->smoothedBlockTime);
    EXPECT_EQ(1000000000 + 2000000, device->previousDeadline);
    // Calls that arrive exactly on the prediction leave nothing to correct, so the smoothed time
    // advances by whole blocks.
    for (int i = 1; i <= 3; ++i) {
        call(1000000000 + i * block);
        EXPECT_EQ(1000000000 + i * block, device->smoothedBlockTime);
    }
    call(1000000000 + 4 * block + 1000000); // 1 ms late: pulled part of the way
    std::int64_t predicted = 1000000000 + 4 * block;
    // x / (x + 1) is the coefficient of a first-order low-pass, here with x = 256 x pi / 48000,
    // about 0.01676. Of the 1,000,000 ns of lateness only about 16,479 ns are taken over.
    double x = 256 * 3.14159265358979323846 / 48000;
    EXPECT_EQ(predicted + std::int64_t(x * 1000000 / (x + 1)), device->smoothedBlockTime);
    // Smoothing would move the time by only about 1 ms here; a gap this large makes the clock's
    // reading the new block time instead.
    call(1000000000 + 5 * block + 60000000); // 60 ms late: reset
    EXPECT_EQ(1000000000 + 5 * block + 60000000, device->smoothedBlockTime);
}

TEST_F(DeviceClockTest, DeviceDeadlineOnlyWhenPlausible) {
    const highres_time_ns_t now = 2000000000;
    struct Row {
        highres_time_ns_t deviceTime;
        // With 2 ms of latency the limit is 6 ms after now, so 3 ms is accepted and 7 ms is not; a
        // rejected device time falls back to now + 2 ms.
        highres_time_ns_t deadline;
    } rows[] = {
        {now + 3000000, now + 3000000},          // ahead of now, within three latencies
        {now - 1, now + 2000000},                // earlier than now: block time + latency
        {0, now + 2000000},                      // none
        {now + 7000000, now + 2000000},          // beyond three latencies
    };
    for (const Row& row : rows) {
        // Block time and previous deadline carry over from call to call, so each row needs a
        // device without a past.
        SmartPtr<FakeDevice> fresh(new FakeDevice(48000, 256, true, 96));
        fresh->clock->precise = now;
        fresh->callEngineProcess(256, row.deviceTime);
        EXPECT_EQ(row.deadline, fresh->previousDeadline) << row.deviceTime;
    }
    // A deadline not later than the previous one moves just past it (here: the clock stepped back 60 ms).
    call(now, now + 5000000);
    // The jump back resets the block time, which alone would give a deadline of now - 58 ms. The
    // previous one was now + 5 ms, so the result is that plus 1 ns.
    call(now - 60000000);
    EXPECT_EQ(now + 5000001, device->previousDeadline);

    SmartPtr<FakeDevice> offline(new FakeDevice(48000, 256, false));
    TestEngine engine(48000, 256, offline.get());
    // Linked by hand so that the times handed to the engine can be read from its context.
    offline->_engine = &engine;
    offline->clock->precise = now;
    EXPECT_TRUE(offline->callEngineProcess(256, 0));
    EXPECT_EQ(now, engine.context()->blockTime);
    // A device that is not a real-time one gets a deadline 1 ns after the block time, not a
    // latency after it.
    EXPECT_EQ(now + 1, engine.context()->deadline);
    EXPECT_FALSE(engine.context()->deadlineFromDevice);
}

TEST(IoDeviceFailureTest, BlockSizeChangeDeclaresDeviceDeadOnce) {
    SmartPtr<FakeDevice> device(new FakeDevice(48000, 256));
    testing::internal::CaptureStdout();
    device->open();
    testing::internal::GetCapturedStdout();
    device->start();
    testing::internal::CaptureStderr();
    EXPECT_FALSE(device->processCallback(512, 0));
    EXPECT_FALSE(device->processCallback(512, 0));
    // The right block size no longer helps: once the device is dead, its callbacks keep returning
    // false.
    EXPECT_FALSE(device->processCallback(256, 0));
    device->stop(); // joins the replacement thread
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_TRUE(device->hasDied());
    EXPECT_EQ("Block size changed from 256 to 512", device->deathMessage.toStdString());
    EXPECT_TRUE(device->reopenAfterDeath);
    // One newline means one report, although the wrong size arrived twice.
    EXPECT_EQ(1u, std::string::size_type(std::count(err.begin(), err.end(), '\n')));
    EXPECT_NE(std::string::npos, err.find("Audio thread died: Block size changed from 256 to 512"));
    EXPECT_EQ(2, device->silenced.load());
}

// The replacement thread of a dead non-real-time device waits a block period
// between its blocks, as a real-time device's does (it spun before).
TEST(IoDeviceFailureTest, ADeadNonRealtimeDevicesReplacementIsPaced) {
    SmartPtr<FakeDevice> device(new FakeDevice(48000, 256));
    ASSERT_FALSE(device->isRealtime());
    testing::internal::CaptureStdout();
    device->open();
    testing::internal::GetCapturedStdout();
    device->start();
    testing::internal::CaptureStderr();
    EXPECT_FALSE(device->processCallback(512, 0));
    // Polls for at most about two seconds of real time, so a replacement thread that never sleeps
    // on the device's clock fails the expectation below instead of hanging the test.
    for (int i = 0; i < 2000 && device->clock->steadySleeps.load() < 3; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    device->stop();
    testing::internal::GetCapturedStderr();
    EXPECT_GE(device->clock->steadySleeps.load(), 3);
}

TEST(IoDeviceWatchdogTest, PhasesLeadToHangOrDeath) {
    for (bool inEngine : {false, true}) {
        SmartPtr<FakeDevice> device(new FakeDevice(48000, 256, true));
        testing::internal::CaptureStdout();
        device->open();
        testing::internal::GetCapturedStdout();
        FakeClock& clock = *device->clock;
        clock.millis = 10000;
        device->start(); // the last call: 10,000 ms
        // Set by hand to imitate a last call that is still inside the engine. This alone decides
        // whether the timeout ends as a hang in the engine or as the death of the device.
        device->inEngineProcess = inEngine;
        testing::internal::CaptureStderr();
        // The steps sit on both sides of each limit. 12,500 is exactly 2,500 ms after the start
        // and prints nothing; one millisecond more begins phase 1. Phase 2 counts from there:
        // 15,000 is 2,499 ms later and silent, 15,001 is 2,500 ms later and reports.
        struct Step {
            std::uint64_t now;
            const char* printed; // "" for nothing
        } steps[] = {
            {12500, ""},
            {12501, "Phase 1 of audio timeout elapsed: 2501 ms, current time: 12.501, lastProcessCallTime: 10.0"},
            {15000, ""},
            {15001, "Phase 2 of audio timeout elapsed: 2500 ms"},
        };
        for (const Step& step : steps) {
            clock.millis = step.now;
            device->checkAudioThreadTimeout();
            std::string err = testing::internal::GetCapturedStderr();
            if (*step.printed)
                EXPECT_NE(std::string::npos, err.find(step.printed)) << err;
            else
                EXPECT_EQ("", err);
            // Reading the capture ended it, so a new one starts for the next step; the last one
            // takes what stop may print.
            testing::internal::CaptureStderr();
        }
        device->inEngineProcess = false;
        device->stop();
        std::string rest = testing::internal::GetCapturedStderr();
        (void)rest;
        // The two outcomes exclude each other: a hang in the engine does not mark the device as
        // dead.
        EXPECT_EQ(!inEngine, device->hasDied());
        EXPECT_EQ(inEngine, device->hungInEngine);
        if (!inEngine)
            EXPECT_EQ("Device is no longer responding", device->deathMessage.toStdString());
    }
}

TEST(IoDeviceWatchdogTest, CallBeforePhaseTwoClearsPhaseOne) {
    SmartPtr<FakeDevice> device(new FakeDevice(48000, 256, true));
    testing::internal::CaptureStdout();
    device->open();
    testing::internal::GetCapturedStdout();
    device->clock->millis = 10000;
    device->start();
    testing::internal::CaptureStderr();
    device->clock->millis = 13000;
    // 3,000 ms have passed since the start, enough for phase 1 but not for phase 2.
    device->checkAudioThreadTimeout();
    EXPECT_EQ(13000u, device->phase1Time);
    device->callEngineProcess(256, 0); // a late call arrives
    // The clock has not moved since the late call, so this check finds no time elapsed and
    // withdraws phase 1.
    device->checkAudioThreadTimeout();
    EXPECT_EQ(0u, device->phase1Time);
    testing::internal::GetCapturedStderr();

    SmartPtr<FakeDevice> offline(new FakeDevice(48000, 256, false));
    testing::internal::CaptureStdout();
    offline->open();
    testing::internal::GetCapturedStdout();
    offline->start();
    // However far the clock runs ahead, the watchdog leaves a device that is not a real-time one
    // alone: no phase begins and it does not die.
    offline->clock->millis = 1000000;
    offline->checkAudioThreadTimeout();
    EXPECT_EQ(0u, offline->phase1Time);
    EXPECT_FALSE(offline->hasDied());
    offline->stop();
}

} // namespace
} // namespace engine::test
