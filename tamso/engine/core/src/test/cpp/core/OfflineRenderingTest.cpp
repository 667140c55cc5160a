// Offline rendering: tasks side by side through their sink chains, start offsets, other rates, dither, the
// warm-ups, early ends and failing writers; the real-time bounce installed and awaited.

#include "engine/core/RenderTasks.h"
#include "engine/file/WaveSampleFile.h"

#include "base/core/Exception.h"

#include "support/FakeDevice.h"
#include "support/SineRoot.h"
#include "support/TempDir.h"
#include "support/TestEngine.h"

#include <gtest/gtest.h>
#include <sndfile.h>

#include <atomic>
#include <cmath>
#include <functional>
#include <string>
#include <thread>
#include <vector>

namespace engine::test {
namespace {

// Renders `length` frames: whole chunks, then the rest, then 0. The transport start resets the sine.
class Callback : public RenderFinishedCallback {
public:
    Callback(SineRoot& root, std::int64_t length) : root(root), length(length) {}
    std::int32_t getFramesToRender() override {
        ++calls;
        if (cancelAt >= 0 && calls > cancelAt)
            return -1;
        const std::int64_t t = std::min<std::int64_t>(root.engine.context()->chunkLength, length - reported);
        reported += t;
        return std::int32_t(t);
    }
    void moveTransportToStart() override { ++moved; }
    void resetTransportToStart() override {
        ++reset;
        root.generated = 0;
    }
    void stopAtEnd() override { ++stopped; }
    double getStartBeat() const override { return 0; }

    SineRoot& root;
    std::int64_t length;
    std::int64_t reported = 0;
    int calls = 0, moved = 0, reset = 0, stopped = 0;
    int cancelAt = -1; // answer -1 after this many calls
};

// A task writing into a wave file; optionally failing on its n-th write.
class FileTask : public OfflineRenderingTask {
public:
    FileTask(std::string path, Processable* source, std::int32_t offset) : path(std::move(path)), source(source), offset(offset) {}
    Processable* getSourceNode() override { return source; }
    std::int32_t getStartOffset() override { return offset; }
    void openFile(const SampleDescription& description, bool firstTask) override {
        first = firstTask;
        file.open(path, description);
    }
    void writeFrames(const float* interleaved, std::uint32_t frames) override {
        if (++writes == failOnWrite)
            throw base::core::IOException(base::core::String("No space left on device"));
        file.writeFrames(interleaved, frames);
    }
    void closeFile(bool lastTask) override {
        last = lastTask;
        ++closes;
        file.close();
    }

    std::string path;
    Processable* source;
    std::int32_t offset;
    WaveSampleFile file;
    bool first = false, last = false;
    int writes = 0, closes = 0, failOnWrite = -1;
};

struct Read {
    SF_INFO info{};
    std::vector<float> samples;
};

Read readBack(const std::string& path) {
    Read r;
    SNDFILE* sf = sf_open(path.c_str(), SFM_READ, &r.info);
    if (!sf)
        return r;
    r.samples.resize(std::size_t(r.info.frames) * std::size_t(r.info.channels));
    sf_readf_float(sf, r.samples.data(), r.info.frames);
    sf_close(sf);
    return r;
}

class OfflineRenderingTest : public ::testing::Test {
protected:
    OfflineRenderingTest() : engine(48000, 256), root(new SineRoot(engine)) {
        engine._root = root;
        root->setParent(nullptr);
    }
    base::core::test::TempDir dir;
    TestEngine engine;
    SineRoot* root;
};

TEST_F(OfflineRenderingTest, TasksSideBySideMatchDirectRendering) {
    const std::int64_t length = 10000;
    Callback callback(*root, length);
    FileTask plain(dir.file("a.wav"), root, 0), delayed(dir.file("b.wav"), root, 1000);
    engine.renderToFilesOffline({&plain, &delayed}, &callback, SampleDescription::float32, true, 0);

    EXPECT_TRUE(plain.first && !plain.last);
    EXPECT_TRUE(!delayed.first && delayed.last);
    EXPECT_EQ(1, callback.moved);
    EXPECT_EQ(1, callback.reset);
    EXPECT_EQ(1, callback.stopped);
    // Warm-up, the rendered chunks until the delayed task has its frames, post-roll: 256 + 44 + 256 chunks.
    EXPECT_EQ(root->chunks.load(), 256 + 44 + 256);
    EXPECT_EQ(engine.context()->processedFrames, std::uint64_t(256 + 44 + 256) * 256);

    for (FileTask* task : {&plain, &delayed}) {
        const Read r = readBack(task->path);
        ASSERT_EQ(r.info.frames, length) << task->path;
        EXPECT_EQ(r.info.format, SF_FORMAT_WAV | SF_FORMAT_FLOAT);
        for (std::int64_t f = 0; f < length; ++f) {
            const float expected = SineRoot::at(std::uint64_t(f + task->offset), 48000);
            ASSERT_EQ(r.samples[2 * f], expected) << task->path << " frame " << f;
            ASSERT_EQ(r.samples[2 * f + 1], -expected) << task->path << " frame " << f;
        }
    }
}

TEST_F(OfflineRenderingTest, SixteenBitIsWithinRoundingAndDitherOfTheSine) {
    for (bool dither : {false, true}) {
        Callback callback(*root, 5000);
        FileTask task(dir.file("c.wav"), root, 0);
        engine.renderToFilesOffline({&task}, &callback, SampleDescription::int16, dither, 0);
        const Read r = readBack(task.path);
        ASSERT_EQ(r.info.frames, 5000);
        EXPECT_EQ(r.info.format, SF_FORMAT_WAV | SF_FORMAT_PCM_16);
        const float tolerance = (dither ? 2 * 0x1p-16f : 0) + 0.5f / 32768 + 1e-7f;
        int differing = 0;
        for (std::int64_t f = 0; f < 5000; ++f) {
            const float expected = SineRoot::at(std::uint64_t(f), 48000);
            ASSERT_NEAR(r.samples[2 * f], expected, tolerance) << "frame " << f;
            differing += std::lround(r.samples[2 * f] * 32768) != std::lround(expected * 32768);
        }
        if (dither)
            EXPECT_GT(differing, 100); // the dither moved samples across rounding steps
        else
            EXPECT_EQ(differing, 0);
    }
}

TEST_F(OfflineRenderingTest, OtherRateGoesThroughTheResampler) {
    Callback callback(*root, 48000);
    FileTask task(dir.file("d.wav"), root, 0);
    engine.renderToFilesOffline({&task}, &callback, SampleDescription::float32, false, 44100);
    const Read r = readBack(task.path);
    EXPECT_EQ(r.info.samplerate, 44100);
    EXPECT_NEAR(double(r.info.frames), 48000 * 0.91875, 2);
    // The 1 kHz sine keeps its frequency: a period is 44.1 frames at the new rate.
    double energy = 0, correlation = 0;
    for (std::int64_t f = 1000; f < 40000; ++f) {
        const double expected = 0.5 * std::sin(2 * M_PI * 1000 * double(f) / 44100);
        correlation += r.samples[2 * f] * expected;
        energy += expected * expected;
    }
    EXPECT_NEAR(correlation / energy, 1.0, 0.01);
}

TEST_F(OfflineRenderingTest, ImmediateEndStillFinishesStopsAndCloses) {
    Callback callback(*root, 10000);
    callback.cancelAt = 0;
    FileTask task(dir.file("e.wav"), root, 0);
    engine.renderToFilesOffline({&task}, &callback, SampleDescription::int24, true, 44100);
    EXPECT_EQ(1, callback.stopped);
    EXPECT_EQ(1, task.closes);
    EXPECT_EQ(root->chunks.load(), 256 + 1 + 256);
    const Read r = readBack(task.path);
    EXPECT_EQ(r.info.frames, 0); // the resampler's tail of nothing
    EXPECT_EQ(r.info.samplerate, 44100);
}

TEST_F(OfflineRenderingTest, FailingWriterStopsTheRenderClosesEveryFileAndReports) {
    Callback callback(*root, 20000);
    FileTask good(dir.file("f.wav"), root, 0), bad(dir.file("g.wav"), root, 0);
    bad.failOnWrite = 3;
    try {
        engine.renderToFilesOffline({&good, &bad}, &callback, SampleDescription::int16, false, 0);
        FAIL() << "rendered";
    } catch (const base::core::IOException& e) {
        EXPECT_EQ(e.getMessage().toStdString(), "No space left on device");
    }
    EXPECT_EQ(1, good.closes);
    EXPECT_EQ(1, bad.closes);
    EXPECT_EQ(1, callback.stopped);
    EXPECT_EQ(callback.calls, 3);                         // stopped in the third rendered chunk
    EXPECT_EQ(root->chunks.load(), 256 + 3 + 256);        // post-roll still ran
    EXPECT_EQ(readBack(good.path).info.frames, 3 * 256);  // a complete, readable file
    EXPECT_EQ(readBack(bad.path).info.frames, 2 * 256);

    // A file that cannot be opened: the opened ones are closed, nothing is rendered.
    Callback none(*root, 100);
    FileTask first(dir.file("h.wav"), root, 0), missing(dir.file("no/such.wav"), root, 0);
    const int chunks = root->chunks.load();
    EXPECT_THROW(engine.renderToFilesOffline({&first, &missing}, &none, SampleDescription::int16, false, 0),
                 base::core::IOException);
    EXPECT_EQ(1, first.closes);
    EXPECT_TRUE(first.last);
    EXPECT_EQ(root->chunks.load(), chunks);
}

TEST_F(OfflineRenderingTest, BareOfflineBlockRunsOneChunkOfTheRenderLength) {
    const unsigned callers = 0x1F80u | 0x4000u; // round up
    _mm_setcsr(callers);
    engine.processOfflineBlock();
    const unsigned after = _mm_getcsr();
    _mm_setcsr(0x1F80u);
    EXPECT_EQ(after, callers);
    EXPECT_EQ(root->chunks.load(), 1);
    EXPECT_EQ(engine.context()->processedFrames, 256u);
    EXPECT_EQ(engine.processingThreadId.load(), 0u);
}

// ---- the real-time bounce ----

class BounceTask : public RealtimeRenderTask {
public:
    BounceTask(RenderFinishedCallback* callback, int chunks, std::atomic<int>& deleted,
               std::function<void()> beforeLastChunk = {})
        : RealtimeRenderTask(callback, 2), chunks(chunks), deleted(deleted),
          beforeLastChunk(std::move(beforeLastChunk)) {}
    ~BounceTask() override { deleted.fetch_add(1); }
    bool processBlock(const Context* context) override {
        activeInChunk = false;
        if (finished)
            return true;
        if (chunks == 1 && beforeLastChunk)
            beforeLastChunk();
        framesRendered += context->chunkLength;
        if (--chunks > 0)
            return true;
        finished = true;
        // Two writers finish on their own threads.
        for (int i = 0; i < 2; ++i)
            std::thread([this] { writersDone.release(); }).detach();
        return false;
    }
    int chunks;
    bool finished = false;
    std::atomic<int>& deleted;
    std::function<void()> beforeLastChunk;
};

class BouncingEngine : public TestEngine {
public:
    using TestEngine::TestEngine;
    RealtimeRenderTask* createRealtimeBounceTask(std::vector<base::core::SmartPtr<base::core::RefCountable>>&&,
                                                 std::vector<Outport*>&&, std::vector<std::int32_t>&&,
                                                 RenderFinishedCallback* callback, std::int32_t, std::int32_t,
                                                 std::int32_t) override {
        return new BounceTask(callback, 20, deleted, [this] { awaitHeldEvent(); });
    }
    void tickDocument() override {
        if (ticks.fetch_add(1) == 0)
            passesAtFirstTick = passes.load();
    }
    // Runs "events" for `eventPasses` passes (-1: for ever), each waiting a
    // millisecond for work as a document's thread would.
    bool runDocumentEvents() override {
        waiting = true;
        if (eventPasses == 0)
            return false;
        if (eventPasses > 0)
            --eventPasses;
        passes.fetch_add(1);
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
        return true;
    }
    // What the bounce's last chunk waits for, so the bounce lasts until the wait has shown what a
    // test checks, however late the machine runs the waiting thread; bounded so a wait that never
    // shows it fails the test instead of hanging it.
    enum class Held { nothing, aTick, aPass };
    void awaitHeldEvent() {
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (std::chrono::steady_clock::now() < until) {
            const Held what = held.load();
            if (what == Held::nothing || (what == Held::aTick && ticks.load() > 0) ||
                (what == Held::aPass && passes.load() > 0))
                return;
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    }
    std::atomic<int> deleted{0}, ticks{0}, passes{0};
    std::atomic<int> passesAtFirstTick{-1};
    std::atomic<bool> waiting{false}; // the wait has begun: it asks for events first
    std::atomic<Held> held{Held::nothing};
    int eventPasses = 0;
};

// A started fake device driving a bouncing engine whose root is the sine.
struct BounceRig {
    static FakeDevice* opened(FakeDevice* device) {
        device->open();
        return device;
    }
    BounceRig() : device(opened(new FakeDevice(48000, 256))), engine(48000, 256, device.get()) {
        engine.init();
        root = new SineRoot(engine);
        engine._root = root;
        root->setParent(nullptr);
        engine.setAudioIoDevice(device.get());
        device->start();
    }
    base::core::SmartPtr<FakeDevice> device;
    BouncingEngine engine;
    SineRoot* root = nullptr;
};

TEST(RealtimeBounceTest, BlockLoopFeedsTheTaskUntilItEndsAndTheWaitRemovesIt) {
    BounceRig rig;
    BouncingEngine& engine = rig.engine;
    FakeDevice* device = rig.device.get();
    SineRoot* root = rig.root;

    // The bounce ends only once the wait has ticked: a wait that blocked
    // without ticking its document until the bounce ended would fail here.
    engine.held = BouncingEngine::Held::aTick;
    Callback callback(*root, 0);
    engine.runOfflineTasks({}, {}, {}, &callback, 1, 0, 0);
    ASSERT_NE(engine._realtimeBounceTask, nullptr);

    std::atomic<bool> stop{false};
    // Chunks start once the wait has begun, so a test thread the machine
    // holds back cannot find the bounce already over and never tick.
    std::thread driver([&] {
        while (!stop && !engine.waiting) {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        while (!stop) {
            device->processCallback(256, 0);
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
    });
    engine.waitForRealtimeBounce();
    EXPECT_EQ(engine._realtimeBounceTask, nullptr);
    EXPECT_EQ(engine.deleted.load(), 1);
    EXPECT_GT(engine.ticks.load(), 0);
    EXPECT_EQ(engine.passes.load(), 0);
    // The first chunk placed the transport at the start; later ones did not.
    EXPECT_EQ(callback.moved, 1);
    EXPECT_EQ(callback.reset, 1);

    // A subclass that runs its document's events: the wait ends with the
    // bounce, ticking only once they stop. The bounce lasts until the wait
    // has run a pass (events for ever) or ticked (events that stop).
    for (int eventPasses : {-1, 3}) {
        SCOPED_TRACE(eventPasses);
        engine.eventPasses = eventPasses;
        engine.ticks = 0;
        engine.passes = 0;
        engine.passesAtFirstTick = -1;
        engine.held = eventPasses < 0 ? BouncingEngine::Held::aPass : BouncingEngine::Held::aTick;
        Callback again(*root, 0);
        engine.runOfflineTasks({}, {}, {}, &again, 1, 0, 0);
        engine.waitForRealtimeBounce();
        EXPECT_EQ(engine._realtimeBounceTask, nullptr);
        if (eventPasses < 0) {
            EXPECT_GT(engine.passes.load(), 0);
            EXPECT_EQ(engine.ticks.load(), 0);
        } else {
            EXPECT_EQ(engine.passes.load(), 3);
            EXPECT_GT(engine.ticks.load(), 0);
            EXPECT_EQ(engine.passesAtFirstTick.load(), 3);
        }
    }
    EXPECT_EQ(engine.deleted.load(), 3);
    stop = true;
    driver.join();
    device->stop();

    // An engine that cannot bounce says so.
    TestEngine plain(48000, 256);
    EXPECT_THROW(plain.runOfflineTasks({}, {}, {}, &callback, 1, 0, 0), base::core::IOException);
    plain.waitForRealtimeBounce(); // nothing installed: returns at once
}

// What the installing thread hands the block loop with the bounce (the model's
// pending messages: a transport start) is first seen by the bounce's own first
// chunk, while the device keeps running blocks at full speed: a chunk before
// it would play into the effects ahead of the file.
TEST(RealtimeBounceTest, WhatTheInstallHandsOverReachesNoChunkBeforeTheBouncesFirst) {
    BounceRig rig;
    BouncingEngine& engine = rig.engine;
    FakeDevice* device = rig.device.get();
    SineRoot* root = rig.root;

    std::atomic<bool> handedOver{false};
    std::atomic<int> seen{0};
    std::atomic<bool> firstWasTheBounces{false};
    root->onChunk = [&] {
        if (!handedOver.load() || seen.fetch_add(1) != 0)
            return;
        const RealtimeRenderTask* task = engine._realtimeBounceTask.get();
        firstWasTheBounces.store(task != nullptr && task->activeInChunk && task->framesRendered == 0);
    };
    std::atomic<bool> stop{false};
    std::thread driver([&] {
        while (!stop)
            device->processCallback(256, 0);
    });
    // The device has run before the bounce, as a playing project has.
    while (root->chunks.load() < 50)
        std::this_thread::yield();

    Callback callback(*root, 0);
    bool installed = false;
    engine.runOfflineTasks({}, {}, {}, &callback, 1, 0, 0, [&] {
        installed = engine._realtimeBounceTask != nullptr;
        handedOver.store(true);
    });
    engine.waitForRealtimeBounce();
    stop = true;
    driver.join();
    device->stop();
    EXPECT_TRUE(installed);
    EXPECT_GT(seen.load(), 0);
    EXPECT_TRUE(firstWasTheBounces.load()) << "a chunk saw the hand-over before the bounce began";
}

} // namespace
} // namespace engine::test
