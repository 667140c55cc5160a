// The media queue's thread: files being written while it runs, stopping with jobs pending, and readers racing
// the media thread (run under the sanitizer builds too).
#include "MediaTestSupport.h"

#include "base/core/SmallObjectPools.h"
#include "dsp/WavAudioDecoderMethod.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <random>
#include <thread>
#include <vector>

namespace engine::test {
namespace {

const dsp::AudioDecoderMethod* wav() { return &dsp::WavAudioDecoderMethod::instance(); }

class MediaQueueTest : public ::testing::Test {
protected:
    void SetUp() override { MediaQueue::instance().setRunning(true); }
    void TearDown() override {
        MediaQueue::instance().setRunning(false);
        EXPECT_EQ(MediaManager::getBlockCacheSize(), 0u);
    }
    base::core::test::TempDir dir;
};

void appendFrames(std::FILE* f, std::uint32_t channels, std::uint64_t first, std::uint64_t count) {
    auto bytes = floatFrames(channels, first, count);
    ASSERT_EQ(std::fwrite(bytes.data(), 1, bytes.size(), f), bytes.size());
    std::fflush(f);
}

TEST_F(MediaQueueTest, ARecordingPlaysWhileItGrows) {
    const std::string path = dir.file("take.wav");
    std::FILE* f = std::fopen(path.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    const char header[80] = {};
    std::fwrite(header, 1, sizeof header, f);
    std::fflush(f);
    const std::int32_t id = 4711;
    MediaManager::notifyStartedWritingAudioFile(id, base::core::String(path), 0,
                                                &DirectAudioFileBeingWrittenPathProvider::instance(), 2, 48000,
                                                &dsp::Float32LESampleDataFormat::instance(), 80);
    SampleDataRangeLoader loader;
    MedaItem* h = MediaManager::requestOpenSample(base::core::String(path), 0, wav());
    loader.setSample(h);
    h->releaseReference();
    loader.setBlockRange(0, 3);
    ASSERT_TRUE(waitFor([&] { return h->blocks() != nullptr; }));
    SampleBlocks* b = h->blocks();
    EXPECT_EQ(b->frameCount.load(), 0u);
    EXPECT_EQ(b->sampleRate, 48000.0f);

    appendFrames(f, 2, 0, 3 * 65536);
    MediaManager::notifyWrittenBlockCount(id, 3);
    ASSERT_TRUE(waitFor([&] { return b->blockCount.load() == 3 && b->entry(2).data.load() != nullptr; }));
    EXPECT_EQ(b->frameCount.load(), 196608u);
    float out[8];
    b->readChannel(out, 1, 2 * 65536 - 4, 8);
    for (int i = 0; i < 8; ++i)
        EXPECT_EQ(out[i], sampleValue(1, 2 * 65536 - 4 + i));

    appendFrames(f, 2, 3 * 65536, 200000 - 3 * 65536);
    std::fclose(f);
    MediaManager::notifyFinishedWritingAudioFile(id, 200000);
    ASSERT_TRUE(waitFor([&] { return b->blockCount.load() == 4 && b->entry(3).data.load() != nullptr; }));
    EXPECT_EQ(b->frameCount.load(), 200000u);
    EXPECT_EQ(b->beingWritten, nullptr);
    std::vector<float> last(65536);
    b->readChannel(last.data(), 0, 3 * 65536, 65536);
    EXPECT_EQ(last[3391], sampleValue(0, 199999));
    EXPECT_EQ(last[3392], 0.0f);
    EXPECT_EQ(last[65535], 0.0f);
    loader.setSample(nullptr);
}

TEST_F(MediaQueueTest, ANonZeroOffsetOnAFileBeingWrittenIsDecoded) {
    // A WAV embedded 16 bytes into a file that is also announced as being written.
    const std::string path = dir.file("embedded.bin");
    auto wavFile = dsp::test::wavBytes(dsp::test::WavSpec{}, dsp::test::Bytes(4 * 1000));
    dsp::test::Bytes bytes(16, 0);
    bytes.insert(bytes.end(), wavFile.begin(), wavFile.end());
    dsp::test::writeFile(path, bytes);
    MediaManager::notifyStartedWritingAudioFile(77, base::core::String(path), 0,
                                                &DirectAudioFileBeingWrittenPathProvider::instance(), 2, 44100,
                                                &dsp::Int16LESampleDataFormat::instance(), 80);
    MedaItem* h = MediaManager::requestOpenSample(base::core::String(path), 16, wav());
    ASSERT_TRUE(waitFor([&] { return h->blocks() != nullptr; }));
    EXPECT_EQ(h->blocks()->frameCount.load(), 1000u);
    EXPECT_EQ(h->blocks()->beingWritten, nullptr);
    h->releaseReference();
    MediaManager::notifyFinishedWritingAudioFile(77, 0);
}

TEST_F(MediaQueueTest, StoppingRunsEveryPendingJobOnce) {
    const std::string path = dir.file("pending.wav");
    writeFloatWav(path, 1, 4 * 65536);
    std::vector<MedaItem*> handles;
    for (int i = 0; i < 200; ++i)
        handles.push_back(MediaManager::requestOpenSample(base::core::String(path), 0, wav()));
    SampleDataRangeLoader loader;
    loader.setSample(handles[0]);
    loader.setBlockRange(0, 3);
    // Stop at once, and keep posting from another thread while the thread ends.
    std::thread poster([&] {
        for (int i = 0; i < 50; ++i)
            loader.setBlockRange(i % 4, 3);
    });
    MediaQueue::instance().setRunning(false);
    poster.join();
    // Every job ran: the handle is open with the last wanted blocks, each reference still counted.
    ASSERT_NE(handles[0]->blocks(), nullptr);
    EXPECT_EQ(handles[0]->refCount.load(), 201);
    EXPECT_NE(handles[0]->blocks()->entry(3).data.load(), nullptr);
    for (MedaItem* h : handles)
        h->releaseReference();
    loader.setSample(nullptr);
    MediaQueue::instance().setRunning(true);
}

TEST_F(MediaQueueTest, ReadersRaceLoadersClosesAndEvictionWithoutHarm) {
    const std::uint32_t blocks = 24;
    const std::string path = dir.file("stress.wav");
    writeFloatWav(path, 1, std::uint64_t(blocks) * 65536);
    std::atomic<bool> stop{false};
    std::atomic<std::uint64_t> wrong{0};
    std::atomic<std::uint64_t> readerAllocations{0};
    SampleDataRangeLoader main;
    {
        MedaItem* h = MediaManager::requestOpenSample(base::core::String(path), 0, wav());
        main.setSample(h);
        h->releaseReference();
    }
    MedaItem* handle = main.sample;
    ASSERT_TRUE(waitFor([&] { return handle->blocks() != nullptr; }));
    std::vector<std::thread> threads;
    for (int r = 0; r < 3; ++r)
        threads.emplace_back([&, r] {
            std::mt19937 rng{unsigned(r)};
            std::vector<float> out(4096);
            SampleReadBuffer buffer;
            bool underrun = false;
            const std::uint64_t before = threadAllocationCount();
            while (!stop.load()) {
                SampleBlocks* b = handle->blocks();
                std::int64_t p = std::int64_t(rng() % (blocks * 65536u));
                std::uint32_t n = rng() % 2 ? 128 : 4096;
                b->readChannel(out.data(), 0, p, n);
                for (std::uint32_t i = 0; i < n; ++i) {
                    float e = std::uint64_t(p) + i < std::uint64_t(blocks) * 65536 ? sampleValue(0, p + i) : 0.0f;
                    if (out[i] != e && out[i] != 0.0f)
                        wrong.fetch_add(1);
                }
                b->readChannelInDirection(rng() % 2, 0, p, std::int32_t(n), buffer, underrun);
            }
            buffer.releaseHeldBlock();
            readerAllocations.fetch_add(threadAllocationCount() - before);
        });
    // Loaders move their ranges; other handles on the same file open and close.
    threads.emplace_back([&] {
        std::mt19937 rng(99);
        while (!stop.load()) {
            std::int32_t first = std::int32_t(rng() % blocks);
            main.setBlockRange(first, std::int32_t(std::min<std::uint32_t>(blocks - 1, first + rng() % 4)));
            std::this_thread::sleep_for(std::chrono::microseconds(300));
        }
    });
    threads.emplace_back([&] {
        std::mt19937 rng(7);
        while (!stop.load()) {
            SampleDataRangeLoader other;
            MedaItem* h = MediaManager::requestOpenSample(base::core::String(path), 0, wav());
            other.setSample(h);
            h->releaseReference();
            other.setBlockRange(0, std::int32_t(rng() % blocks));
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(600));
    stop.store(true);
    for (auto& t : threads)
        t.join();
    EXPECT_EQ(wrong.load(), 0u);
    EXPECT_EQ(readerAllocations.load(), 0u);
    main.setSample(nullptr);
}

TEST_F(MediaQueueTest, LoaderRequestsAllocateNothingOnTheRequestingThread) {
    // As in the engine program, the small-object pools exist before the audio thread asks.
    base::core::initSmallObjectPools(1024, 1024, 1024, 1024, 1024, 1024);
    const std::string path = dir.file("requests.wav");
    writeFloatWav(path, 1, 4 * 65536);
    SampleDataRangeLoader loader;
    MedaItem* h = MediaManager::requestOpenSample(base::core::String(path), 0, wav());
    loader.setSample(h);
    h->releaseReference();
    std::uint64_t before = threadAllocationCount();
    for (int i = 0; i < 100; ++i)
        loader.setBlockRange(i % 4, 3);
    EXPECT_EQ(threadAllocationCount(), before);
    ASSERT_TRUE(waitFor([&] { return h->blocks() && h->blocks()->entry(3).data.load() != nullptr; }));
    before = threadAllocationCount();
    loader.setBlockRange(-1, -1);
    EXPECT_EQ(threadAllocationCount(), before);
    loader.setSample(nullptr);
}

} // namespace
} // namespace engine::test
