/*
 * Stands in for audio hardware so a test can drive the engine deterministically. The device
 * creates its own clock, hands ownership to the base class and keeps a raw pointer through which
 * the test sets the time. Driver calls do no I/O: they return fixed values, do nothing or bump a
 * counter the test reads afterwards.
 */
#pragma once
// A device for tests: fixed rate, block size and latency, a driver that does nothing, counters of the engine
// link and of silenced blocks, and a clock the test moves by hand.

#include "engine/core/IoDevice.h"

#include <atomic>
#include <memory>
#include <vector>

namespace engine::test {

class FakeClock : public DeviceClock {
public:
    highres_time_ns_t preciseTimeNanos() override { return precise; }
    std::uint64_t interruptTimeMillis() override { return millis; }
    std::int64_t steadyNanos() override { return steady; }
    // Returns at once without advancing any time, so code looping until a deadline spins until the
    // test moves the clock.
    void sleepUntilSteady(std::int64_t) override { ++steadySleeps; }
    void sleepMillis(std::int64_t ms) override { sleptMillis.push_back(ms); }
    // The three times are independent: to simulate 5 ms, add 5000000 to precise and steady, and 5
    // to millis.
    std::atomic<highres_time_ns_t> precise{1000000000};
    std::atomic<std::uint64_t> millis{100000};
    std::atomic<std::int64_t> steady{0};
    std::vector<std::int64_t> sleptMillis; // the sleeps asked for, in order
    std::atomic<int> steadySleeps{0};      // sleepUntilSteady calls
};

class FakeDevice : public IoDevice {
public:
    FakeDevice(double rate, std::int32_t blockSize, bool realtime = false, std::int32_t latency = 96)
        : rate(rate), blockSize(blockSize), realtime(realtime), latency(latency) {
        // Set here because doOpen only counts and settles no format.
        usedSampleRate = rate;
        usedBlockSize = blockSize;
        auto owned = std::make_unique<FakeClock>();
        // Taken before the move, which leaves the local pointer empty.
        clock = owned.get();
        setClock(std::move(owned));
    }
    bool isRealtime() override { return realtime; }
    IoDeviceType getIoDeviceType() override { return IoDeviceType::dummy; }
    base::core::String getPrimaryDeviceId() override { return "dummy"; }
    base::core::String getSecondaryDeviceId() override { return "dummy"; }
    std::int32_t getInputLatency(std::int32_t, std::int32_t, std::int32_t) override { return latency; }
    std::int32_t getOutputLatency() override { return latency; }
    void doOpen() override { ++opened; }
    void doClose() override { ++closed; }
    void doStart() override {}
    void doStop() override {}
    void forceClose() override { ++forced; }
    void silenceOutput() override { ++silenced; }
    std::int32_t getInputChannelCount() override { return 2; }
    std::int32_t getOutputChannelCount() override { return outputs; }
    double getSampleRate() override { return rate; }
    std::int32_t getBlockSize() override { return blockSize; }
    // Leaves the buffer untouched, so it keeps whatever the caller had in it.
    void readInput(AudioBuffer*, const std::int32_t*, std::int32_t, std::uint32_t, std::uint32_t) override {}
    void writeOutput(const AudioBuffer*, const std::int32_t*, std::int32_t, std::uint32_t, std::uint32_t) override {
        ++written;
    }
    void onEngineAttached(Engine*) override { ++attached; }
    void onEngineDetached(Engine*) override { ++detached; }

    // The getters read these fields on every call, but usedSampleRate and usedBlockSize keep the
    // constructor's values if a test changes them later.
    double rate;
    std::int32_t blockSize;
    bool realtime;
    std::int32_t latency;
    std::int32_t outputs = 2;
    FakeClock* clock;
    int opened = 0, closed = 0, forced = 0, attached = 0, detached = 0;
    std::atomic<int> silenced{0};
    std::atomic<int> written{0};
};

} // namespace engine::test
