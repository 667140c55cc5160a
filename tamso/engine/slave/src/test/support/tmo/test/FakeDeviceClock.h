#pragma once

// FakeDeviceClock: a device clock whose time moves only when a device sleeps
// on it or a test advances it, for clock-driven devices in tests (give it to
// a device with engine::IoDevice::setClock before the device starts).
//
// Sleeping until a steady deadline moves the time there at once (no real
// wait, unless `realPause` asks for one to keep a free-running device from
// spinning) and records the deadline; precise and interrupt times follow the
// steady time. Threads: any; the time is atomic, the record under a mutex.

#include <atomic>
#include <chrono>
#include <cstdint>
#include <mutex>
#include <thread>
#include <vector>

#include "engine/core/IoDevice.h"

namespace tmo::test {

class FakeDeviceClock : public engine::DeviceClock {
public:
    static constexpr int64_t preciseOrigin = 1000000000000LL;
    static constexpr uint64_t interruptOriginMillis = 100000;

    engine::highres_time_ns_t preciseTimeNanos() override { return preciseOrigin + steady.load(); }
    uint64_t interruptTimeMillis() override { return interruptOriginMillis + uint64_t(steady.load()) / 1000000; }
    int64_t steadyNanos() override { return steady.load(); }
    void sleepUntilSteady(int64_t deadline) override
    {
        {
            std::lock_guard<std::mutex> lock(mutex);
            deadlines.push_back(deadline);
        }
        int64_t now = steady.load();
        while (now < deadline && !steady.compare_exchange_weak(now, deadline)) {
        }
        if (realPause.count() > 0) {
            std::this_thread::sleep_for(realPause);
        }
    }
    void sleepMillis(int64_t milliseconds) override { advance(milliseconds * 1000000); }

    void advance(int64_t nanoseconds) { steady.fetch_add(nanoseconds); }
    std::vector<int64_t> sleptUntil()
    {
        std::lock_guard<std::mutex> lock(mutex);
        return deadlines;
    }

    std::atomic<int64_t> steady{0};
    std::chrono::microseconds realPause{0};

private:
    std::mutex mutex;
    std::vector<int64_t> deadlines;
};

} // namespace tmo::test
