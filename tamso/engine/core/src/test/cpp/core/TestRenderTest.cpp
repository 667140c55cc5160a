// The test render: the engine's output for each device block lands in a 16-bit wave file until the transport
// passes the end beat, with the device thread kept out of the engine meanwhile.

#include "engine/core/IoDevice.h"

#include "base/core/Exception.h"

#include "support/FakeDevice.h"
#include "support/SineRoot.h"
#include "support/TempDir.h"
#include "support/TestEngine.h"

#include <gtest/gtest.h>
#include <sndfile.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

namespace engine::test {
namespace {

// An opened device with `outputs` channels, an initialised engine linked to it, and the sine root.
struct Rig {
    Rig(std::int32_t blockSize, std::int32_t outputs, double rate = 48000)
        : device(new FakeDevice(rate, blockSize)) {
        device->outputs = outputs;
        device->open();
        engine = std::make_unique<TestEngine>(rate, 256, device.get());
        engine->init();
        root = new SineRoot(*engine);
        engine->_root = root;
        root->setParent(nullptr);
        engine->setAudioIoDevice(device.get());
    }
    base::core::SmartPtr<FakeDevice> device;
    std::unique_ptr<TestEngine> engine;
    SineRoot* root;
};

struct Rendered {
    SF_INFO info{};
    std::vector<float> samples;
};

Rendered readBack(const std::string& path) {
    Rendered r;
    SNDFILE* sf = sf_open(path.c_str(), SFM_READ, &r.info);
    if (!sf)
        return r;
    r.samples.resize(std::size_t(r.info.frames) * std::size_t(r.info.channels));
    sf_readf_float(sf, r.samples.data(), r.info.frames);
    sf_close(sf);
    return r;
}

std::string magic(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    char id[4] = {};
    in.read(id, 4);
    return std::string(id, 4);
}

TEST(TestRenderTest, RendersWholeDeviceBlocksUntilTheTransportPassesTheEnd) {
    base::core::test::TempDir dir;
    struct Row {
        std::int32_t blockSize, outputs;
        double endBeat;
        std::int64_t blocks;
    } rows[] = {
        {512, 16, -1, 1},   // a still transport: one block
        {512, 2, 0.05, 3},  // 2400 frames to pass the end: three blocks
        {1025, 2, -1, 1},   // five chunks of 205, the exact device block
        {1536, 4, 0.1, 2},  // two chunks of 768 per block
    };
    for (const Row& row : rows) {
        Rig rig(row.blockSize, row.outputs);
        const std::string path = dir.file("render.wav");
        rig.device->renderForTest(path, row.endBeat);
        EXPECT_FALSE(rig.device->isTestRendering());
        EXPECT_EQ(magic(path), "RIFF");
        const Rendered r = readBack(path);
        ASSERT_EQ(r.info.channels, row.outputs) << row.blockSize;
        EXPECT_EQ(r.info.samplerate, 48000);
        EXPECT_EQ(r.info.format, SF_FORMAT_WAV | SF_FORMAT_PCM_16);
        ASSERT_EQ(r.info.frames, row.blocks * row.blockSize) << row.blockSize;
        for (std::int64_t f = 0; f < r.info.frames; ++f) {
            const float* frame = &r.samples[std::size_t(f) * std::size_t(row.outputs)];
            const float expected = SineRoot::at(std::uint64_t(f), 48000);
            ASSERT_NEAR(frame[0], expected, 1.0 / 32768) << "frame " << f;
            ASSERT_NEAR(frame[1], -expected, 1.0 / 32768) << "frame " << f;
            for (std::int32_t c = 2; c < row.outputs; ++c)
                ASSERT_EQ(frame[c], 0.0f) << "channel " << c;
        }
        EXPECT_EQ(rig.device->written.load(), 0); // nothing reached the driver meanwhile
    }
}

TEST(TestRenderTest, EmptyPathWritesNothingAndNoEngineIsAnError) {
    base::core::test::TempDir dir;
    Rig rig(256, 2);
    rig.device->renderForTest(base::core::String(), 10);
    EXPECT_EQ(rig.root->chunks.load(), 0);

    rig.engine->pauseRealtimeProcessing(false); // unlinks the engine
    EXPECT_THROW(rig.device->renderForTest(dir.file("none.wav"), -1), base::core::IOException);
    EXPECT_FALSE(rig.device->isTestRendering());
    EXPECT_THROW(rig.device->renderForTest(dir.file("missing/x.wav"), -1), base::core::IOException);
}

// The caller's hand-over (the model's pending node messages) runs once the driver is shut out and before the
// first block, so the render's first block is the one that applies it.
TEST(TestRenderTest, TheHandOverRunsWithTheDriverShutOutBeforeTheFirstBlock) {
    base::core::test::TempDir dir;
    Rig rig(256, 2);
    bool shutOut = false;
    int chunksBefore = -1;
    rig.device->renderForTest(dir.file("render.wav"), -1, [&] {
        shutOut = rig.device->isTestRendering();
        chunksBefore = rig.root->chunks.load();
    });
    EXPECT_TRUE(shutOut);
    EXPECT_EQ(chunksBefore, 0);
    EXPECT_GT(rig.root->chunks.load(), 0);
}

TEST(TestRenderTest, DeviceThreadStaysOutOfTheEngineDuringTheRender) {
    base::core::test::TempDir dir;
    Rig rig(256, 2);
    rig.device->start();
    std::atomic<bool> stop{false};
    std::atomic<int> engineRuns{0};
    // The driver may have moved the transport anywhere before the render starts, and may be waiting for the
    // device mutex when it does; so the render holds the transport at its start until the driver has been
    // served silence three times (the bound only ends a render that would hang). Each chunk pauses a little
    // so that a driver outside the engine gets a turn on a loaded machine; one waiting for the mutex gets it
    // between two blocks.
    int silencedBefore = 0;
    std::chrono::steady_clock::time_point holdLimit;
    rig.root->onChunk = [&] {
        if (!rig.device->isTestRendering())
            return;
        if (rig.device->silenced.load() - silencedBefore >= 3 || std::chrono::steady_clock::now() > holdLimit)
            return;
        rig.engine->transportPosition = 0;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    };
    std::thread driver([&] {
        while (!stop) {
            if (rig.device->processCallback(256, 0))
                engineRuns.fetch_add(1);
        }
    });
    while (engineRuns.load() < 10)
        std::this_thread::yield();
    silencedBefore = rig.device->silenced.load();
    const int written = rig.device->written.load();
    holdLimit = std::chrono::steady_clock::now() + std::chrono::seconds(120);
    rig.device->renderForTest(dir.file("render.wav"), 0.01);
    const int silencedDuring = rig.device->silenced.load() - silencedBefore;
    while (rig.device->written.load() == written)
        std::this_thread::yield(); // the driver gets the engine back
    stop = true;
    driver.join();
    rig.device->stop();

    EXPECT_EQ(rig.root->overlaps.load(), 0);
    EXPECT_GE(silencedDuring, 1);
    const Rendered r = readBack(dir.file("render.wav"));
    EXPECT_EQ(r.info.frames % 256, 0);
    EXPECT_GT(r.info.frames, 0);
}

} // namespace
} // namespace engine::test
