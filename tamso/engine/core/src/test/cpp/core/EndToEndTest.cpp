// End to end on the real clock: a driver thread calls the device once per block period at 48 kHz with 256
// frames, the engine runs the sine root, the watchdog ticks every 100 ms; then the driver stops calling and the
// watchdog replaces it by the "Dummy Audio Thread".

#include "engine/vector/AudioBuffer.h"

#include "support/FakeDevice.h"
#include "support/SineRoot.h"
#include "support/TestEngine.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

namespace engine::test {
namespace {

using namespace std::chrono;

// A real-time device on the real clock whose output is the left channel, captured block after block.
class CapturingDevice : public FakeDevice {
public:
    CapturingDevice() : FakeDevice(48000, 256, true, 256) {
        setClock(std::make_unique<DeviceClock>());
        clock = nullptr;
        captured.reserve(48000 * 4);
    }
    void writeOutput(const AudioBuffer* buffer, const std::int32_t* channels, std::int32_t count, std::uint32_t frames,
                     std::uint32_t offset) override {
        EXPECT_EQ(offset, captured.size() % 256);
        const std::uint32_t stride = buffer->frameStride();
        for (std::uint32_t f = 0; f < frames; ++f)
            captured.push_back(buffer->samples()[f * stride]);
    }
    std::vector<float> captured;
};

// Restores the process-wide watchdog timeout.
struct Timeout {
    explicit Timeout(std::int32_t ms) : saved(audioDeviceNotRespondingTimeoutMs.exchange(ms)) {}
    ~Timeout() { audioDeviceNotRespondingTimeoutMs = saved; }
    std::int32_t saved;
};

TEST(EndToEndTest, DriverRunsTheSineThenTheWatchdogReplacesASilentDriver) {
    // While the driver runs, a timeout no loaded machine keeps a running
    // thread waiting for: a driver held off the processor for half of it would
    // rightly be reported.
    Timeout timeout(20000);
    base::core::SmartPtr<CapturingDevice> device(new CapturingDevice());
    testing::internal::CaptureStdout();
    device->open();
    TestEngine engine(48000, 256, device.get());
    engine.init();
    auto* root = new SineRoot(engine);
    engine._root = root;
    root->setParent(nullptr);
    engine.setAudioIoDevice(device.get());
    device->start();
    testing::internal::GetCapturedStdout();

    constexpr int blocks = 375; // two seconds
    std::atomic<int> returnedTrue{0}, calls{0};
    std::atomic<bool> driverDone{false};
    std::thread driver([&] {
        const auto period = nanoseconds(256LL * 1000000000LL / 48000);
        auto next = steady_clock::now();
        for (int i = 0; i < blocks; ++i) {
            if (device->processCallback(256, 0))
                returnedTrue.fetch_add(1);
            calls.fetch_add(1);
            next += period;
            std::this_thread::sleep_until(next);
        }
        driverDone = true;
    });
    testing::internal::CaptureStderr();
    while (!driverDone) {
        device->checkAudioThreadTimeout();
        std::this_thread::sleep_for(milliseconds(100));
    }
    driver.join();
    EXPECT_EQ(testing::internal::GetCapturedStderr(), ""); // the watchdog saw a live driver
    EXPECT_EQ(returnedTrue.load(), blocks);
    EXPECT_EQ(device->silenced.load(), 0);
    EXPECT_EQ(root->overlaps.load(), 0);
    EXPECT_EQ(engine.context()->processedFrames, std::uint64_t(blocks) * 256);
    ASSERT_EQ(device->captured.size(), std::size_t(blocks) * 256);
    for (std::size_t n = 0; n < device->captured.size(); ++n)
        ASSERT_EQ(device->captured[n], SineRoot::at(n, 48000)) << "frame " << n; // continuous across blocks

    // The driver is silent now: phases 1 to 3 within the timeout's ticks, then the replacement thread.
    audioDeviceNotRespondingTimeoutMs = 400;
    testing::internal::CaptureStderr();
    const auto limit = steady_clock::now() + seconds(60);
    while (!device->hasDied() && steady_clock::now() < limit) {
        std::this_thread::sleep_for(milliseconds(100));
        device->checkAudioThreadTimeout();
    }
    const int chunksAtDeath = root->chunks.load();
    const auto waitUntil = steady_clock::now() + seconds(60);
    while (root->chunks.load() < chunksAtDeath + 10 && steady_clock::now() < waitUntil)
        std::this_thread::sleep_for(milliseconds(5));
    const std::string err = testing::internal::GetCapturedStderr();
    ASSERT_TRUE(device->hasDied());
    for (const char* line : {"Phase 1 of audio timeout elapsed: ", "Phase 2 of audio timeout elapsed: ",
                             "Phase 3 of audio timeout elapsed: ", "Audio thread died: Device is no longer responding"})
        EXPECT_NE(err.find(line), std::string::npos) << line << " in " << err;
    EXPECT_GE(root->chunks.load(), chunksAtDeath + 10); // the "Dummy Audio Thread" drives the engine
    EXPECT_EQ(device->closeMode, IoDevice::CloseMode::force);

    device->stop(); // joins the replacement thread
    EXPECT_EQ(device->deathThread, nullptr);
    const int chunksAfterStop = root->chunks.load();
    std::this_thread::sleep_for(milliseconds(20));
    EXPECT_EQ(root->chunks.load(), chunksAfterStop);
    // Its blocks continue the sine too.
    for (std::size_t n = 0; n < device->captured.size(); ++n)
        ASSERT_EQ(device->captured[n], SineRoot::at(n, 48000)) << "frame " << n;
}

} // namespace
} // namespace engine::test
