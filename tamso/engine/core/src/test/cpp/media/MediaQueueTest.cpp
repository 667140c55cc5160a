// The media queue's thread: files being written while it runs, stopping with jobs pending, and readers racing
// the media thread (run under the sanitizer builds too).
#include "MediaTestSupport.h"

#include "base/core/SmallObjectPools.h"
#include "dsp/WavAudioDecoderMethod.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <future>
#include <random>
#include <thread>
#include <vector>

namespace engine::test {
namespace {

// Tests that drive the shared queue and its real thread with files on disk. The usual path is to
// write a WAV with known samples, ask for a handle by path, offset and decoder, give it to a
// loader and drop the request's own reference. The loader's block range then says what is wanted,
// and waitFor polls until the media thread has published the blocks. Raw pointers to a handle or
// its blocks are used only while a reference is held. The queue is one instance for all tests, so
// those that stop it start it again.
const dsp::AudioDecoderMethod* wav() { return &dsp::WavAudioDecoderMethod::instance(); }

class MediaQueueTest : public ::testing::Test {
protected:
    void SetUp() override { MediaQueue::instance().setRunning(true); }
    // The thread is stopped before the cache size is read. A count of 0 means that nothing a test
    // loaded is still cached, so handles must be given up before the test body ends.
    void TearDown() override {
        MediaQueue::instance().setRunning(false);
        EXPECT_EQ(MediaManager::getBlockCacheSize(), 0u);
    }
    // A member, so it is destroyed only after TearDown has stopped the queue: the files outlive
    // the thread that reads them.
    base::core::test::TempDir dir;
};

// A 16-bit mono WAV of `blocks` whole blocks, sparse on disk (every sample reads as 0).
void writeSparseWav(const std::string& path, std::uint32_t blocks) {
    // Two bytes per frame must fit the 32-bit data size, so `blocks` has to stay below 32768. For
    // 600 blocks this is 39321600 frames and 78643200 bytes.
    const std::uint64_t frames = std::uint64_t(blocks) * 65536;
    dsp::test::WavSpec spec;
    spec.channels = 1;
    spec.dataSizeSet = true;
    spec.dataSize = std::uint32_t(frames * 2);
    dsp::test::writeFile(path, dsp::test::wavBytes(spec, {}));
    // The header already states the full data size although no samples were written. Growing the
    // file to 44 header bytes plus the data leaves a hole, which reads as zeros.
    ASSERT_EQ(::truncate(path.c_str(), off_t(44 + frames * 2)), 0);
}

// Threads of this process that carry the media thread's name.
int mediaThreadCount() {
    int count = 0;
    // Linux lists one directory per thread here, and `comm` holds the thread's name, cut to 15
    // characters; the 13 of "Media Manager" fit. A thread that ends between the listing and the
    // open leaves `name` empty and is not counted.
    for (const auto& task : std::filesystem::directory_iterator("/proc/self/task")) {
        std::ifstream comm(task.path() / "comm");
        std::string name;
        std::getline(comm, name);
        count += name == "Media Manager";
    }
    return count;
}

void appendFrames(std::FILE* f, std::uint32_t channels, std::uint64_t first, std::uint64_t count) {
    auto bytes = floatFrames(channels, first, count);
    ASSERT_EQ(std::fwrite(bytes.data(), 1, bytes.size(), f), bytes.size());
    // Without the flush the bytes could stay in this stream's buffer, and a reader that opens the
    // path itself would not see them when the block count is announced.
    std::fflush(f);
}

// Follows one file through three states: a header alone, three whole blocks, then the end at
// 200000 frames with a partial fourth block. The blocks object obtained at the start is used
// throughout, so growth has to happen in place.
TEST_F(MediaQueueTest, ARecordingPlaysWhileItGrows) {
    const std::string path = dir.file("take.wav");
    std::FILE* f = std::fopen(path.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    // The 80 bytes match the 80 given in the announcement below, and the frames follow directly.
    // They are all zero, so the sample rate checked later can only come from the announcement.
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
    // Set once, before any block exists. Blocks 0 to 3 must then load as they get written, with no
    // further request from the loader.
    loader.setBlockRange(0, 3);
    ASSERT_TRUE(waitFor([&] { return h->blocks() != nullptr; }));
    SampleBlocks* b = h->blocks();
    EXPECT_EQ(b->frameCount.load(), 0u);
    EXPECT_EQ(b->sampleRate, 48000.0f);

    // The frames go to the file before their count is announced; the other way round, the media
    // thread could read blocks that are not there yet.
    appendFrames(f, 2, 0, 3 * 65536);
    MediaManager::notifyWrittenBlockCount(id, 3);
    ASSERT_TRUE(waitFor([&] { return b->blockCount.load() == 3 && b->entry(2).data.load() != nullptr; }));
    EXPECT_EQ(b->frameCount.load(), 196608u);
    float out[8];
    // Reads frames 131068 to 131075, four from the end of block 1 and four from the start of block
    // 2, so a mistake at the block border would show.
    b->readChannel(out, 1, 2 * 65536 - 4, 8);
    for (int i = 0; i < 8; ++i)
        EXPECT_EQ(out[i], sampleValue(1, 2 * 65536 - 4 + i));

    // Adds 200000 - 196608 = 3392 frames, so block 3 is only partly filled.
    appendFrames(f, 2, 3 * 65536, 200000 - 3 * 65536);
    std::fclose(f);
    MediaManager::notifyFinishedWritingAudioFile(id, 200000);
    ASSERT_TRUE(waitFor([&] { return b->blockCount.load() == 4 && b->entry(3).data.load() != nullptr; }));
    EXPECT_EQ(b->frameCount.load(), 200000u);
    EXPECT_EQ(b->beingWritten, nullptr);
    std::vector<float> last(65536);
    // Asks for a whole block though only 3392 frames exist. Index 3391 is frame 199999, the last
    // one; from index 3392 on the output must be silence.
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
    // The path is announced, but offset 16 is where the embedded WAV begins. The 1000 frames must
    // come from its own header (4000 data bytes, 4 per frame), and `beingWritten` stays null
    // because the announcement does not apply.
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
        // The first block cycles through 0 to 3 while the last stays 3, so block 3 is wanted
        // whichever request is handled last.
        for (int i = 0; i < 50; ++i)
            loader.setBlockRange(i % 4, 3);
    });
    // No waitFor follows: the checks rely on the opens and range changes being done once this call
    // and the join have returned.
    MediaQueue::instance().setRunning(false);
    poster.join();
    // Every job ran: the handle is open with the last wanted blocks, each reference still counted.
    ASSERT_NE(handles[0]->blocks(), nullptr);
    // All 200 requests for the same path and offset share one handle: 200 references from them and
    // one from the loader.
    EXPECT_EQ(handles[0]->refCount.load(), 201);
    EXPECT_NE(handles[0]->blocks()->entry(3).data.load(), nullptr);
    for (MedaItem* h : handles)
        h->releaseReference();
    loader.setSample(nullptr);
    MediaQueue::instance().setRunning(true);
}

// For 600 ms three readers, one thread moving a range and one opening and closing the same file
// work on a single handle. A reader may get silence for a block that is not loaded, but never a
// wrong sample, and may not allocate.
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
    // A plain pointer without a reference of its own. It stays valid because `main` keeps the
    // sample until the reader threads have been joined.
    MedaItem* handle = main.sample;
    ASSERT_TRUE(waitFor([&] { return handle->blocks() != nullptr; }));
    std::vector<std::thread> threads;
    for (int r = 0; r < 3; ++r)
        threads.emplace_back([&, r] {
            std::mt19937 rng{unsigned(r)};
            std::vector<float> out(4096);
            SampleReadBuffer buffer;
            bool underrun = false;
            // Taken on the reader's own thread, since the counter is per thread, and after `out`
            // is allocated, so that only the reading is counted.
            const std::uint64_t before = threadAllocationCount();
            while (!stop.load()) {
                SampleBlocks* b = handle->blocks();
                // Positions reach the last frame, 1572863, so a read of up to 4096 frames can run
                // past the end, where 0 is expected.
                std::int64_t p = std::int64_t(rng() % (blocks * 65536u));
                std::uint32_t n = rng() % 2 ? 128 : 4096;
                b->readChannel(out.data(), 0, p, n);
                for (std::uint32_t i = 0; i < n; ++i) {
                    float e = std::uint64_t(p) + i < std::uint64_t(blocks) * 65536 ? sampleValue(0, p + i) : 0.0f;
                    // Zero is accepted because the block may not be loaded. sampleValue never
                    // gives 0, so any other mismatch is foreign or misplaced data.
                    if (out[i] != e && out[i] != 0.0f)
                        wrong.fetch_add(1);
                }
                b->readChannelInDirection(rng() % 2, 0, p, std::int32_t(n), buffer, underrun);
            }
            // Inside the counted stretch, so giving back the held block must not allocate either.
            buffer.releaseHeldBlock();
            readerAllocations.fetch_add(threadAllocationCount() - before);
        });
    // Loaders move their ranges; other handles on the same file open and close.
    threads.emplace_back([&] {
        std::mt19937 rng(99);
        while (!stop.load()) {
            std::int32_t first = std::int32_t(rng() % blocks);
            // Ranges of one to four blocks, clamped to the last block: first 22 plus 3 becomes 23.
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

TEST_F(MediaQueueTest, ReadersKeepReadingWhileTheBlockCacheOverflows) {
    // More blocks than the cache keeps: sweeping a window across them releases every block in turn, and the
    // oldest ones are freed while readers hold and copy them.
    const std::uint32_t blocks = 600;
    // Each step moves by half a window, 32 blocks, so neighbouring ranges overlap and blocks leave
    // the wanted range gradually.
    const std::int32_t window = 64;
    const std::string path = dir.file("overflow.wav");
    writeSparseWav(path, blocks);
    SampleDataRangeLoader sweep;
    {
        MedaItem* h = MediaManager::requestOpenSample(base::core::String(path), 0, wav());
        sweep.setSample(h);
        h->releaseReference();
    }
    MedaItem* handle = sweep.sample;
    ASSERT_TRUE(waitFor([&] { return handle->blocks() != nullptr; }));
    SampleBlocks* b = handle->blocks();
    std::atomic<bool> stop{false};
    std::atomic<std::uint64_t> wrong{0};
    std::atomic<std::uint64_t> readerAllocations{0};
    std::atomic<std::uint64_t> sweepAt{0};
    std::vector<std::thread> readers;
    for (int r = 0; r < 2; ++r)
        readers.emplace_back([&, r] {
            std::mt19937 rng{unsigned(r + 11)};
            std::vector<float> out(4096);
            SampleReadBuffer buffer;
            bool underrun = false;
            const std::uint64_t before = threadAllocationCount();
            while (!stop.load()) {
                // Mostly just behind the window, where blocks wait in the cache or are being freed.
                const std::uint64_t near = sweepAt.load() * 65536;
                // Half the reads start up to 8 blocks behind the window, the rest anywhere in the
                // file. The min keeps the unsigned subtraction from wrapping while the window is
                // still near frame 0.
                const std::int64_t p = std::int64_t(rng() % 2 ? near - std::min<std::uint64_t>(near, rng() % (8 * 65536))
                                                             : rng() % (std::uint64_t(blocks) * 65536));
                const std::uint32_t n = rng() % 2 ? 128 : 4096;
                b->readChannel(out.data(), 0, p, n);
                // The file holds only zeros, so loaded and missing blocks read alike; any other
                // value comes from memory that was freed or reused during the copy.
                for (std::uint32_t i = 0; i < n; ++i)
                    if (out[i] != 0.0f)
                        wrong.fetch_add(1);
                b->readChannelInDirection(rng() % 2, 0, p, std::int32_t(n), buffer, underrun);
            }
            buffer.releaseHeldBlock();
            readerAllocations.fetch_add(threadAllocationCount() - before);
        });
    // Kept in a flag and asserted only after the join: a fatal assertion returns at once, and
    // destroying threads that are still joinable would end the program.
    bool swept = true;
    for (std::int32_t first = 0; swept && first < std::int32_t(blocks); first += window / 2) {
        // The last start is 576, where 576 + 63 = 639 is cut to block 599.
        const std::int32_t last = std::min(first + window - 1, std::int32_t(blocks) - 1);
        sweepAt.store(std::uint64_t(first));
        sweep.setBlockRange(first, last);
        swept = waitFor([&] { return b->entry(std::uint32_t(last)).data.load() != nullptr; }, 20000);
    }
    // Wants nothing any more, so the blocks of the final window are released to the cache too.
    sweep.setBlockRange(-1, -1);
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    stop.store(true);
    for (auto& t : readers)
        t.join();
    ASSERT_TRUE(swept);
    // Stopped, the queue's state is this thread's to read.
    MediaQueue::instance().setRunning(false);
    // At most 512 of the 600 blocks can remain, so at least 88 must have been freed, with block 0
    // among them and block 599 still present.
    EXPECT_EQ(MediaManager::getBlockCacheSize(), 512u);
    EXPECT_EQ(b->entry(0).data.load(), nullptr) << "the first block released was freed";
    EXPECT_NE(b->entry(blocks - 1).data.load(), nullptr);
    EXPECT_EQ(wrong.load(), 0u);
    EXPECT_EQ(readerAllocations.load(), 0u);
    // Dropped while the queue is stopped. The restart and the stop in TearDown must still bring
    // the cache from 512 blocks down to 0.
    sweep.setSample(nullptr);
    MediaQueue::instance().setRunning(true);
}

TEST_F(MediaQueueTest, AFailedAllocationFailsOneBlockAndTheThreadKeepsServing) {
    const std::string path = dir.file("memory.wav");
    writeFloatWav(path, 1, 3 * 65536);
    SampleDataRangeLoader loader;
    MedaItem* h = MediaManager::requestOpenSample(base::core::String(path), 0, wav());
    loader.setSample(h);
    h->releaseReference();
    // Block 0 is loaded first, so the open and its allocations are over before the failure is
    // armed, and block 1 is the one it hits.
    loader.setBlockRange(0, 0);
    ASSERT_TRUE(waitFor([&] { return h->blocks() && h->blocks()->entry(0).data.load() != nullptr; }));
    SampleBlocks* b = h->blocks();
    // The next block's data record cannot be allocated.
    testing::internal::CaptureStdout();
    failNextAllocationOfSize(sizeof(SampleData));
    loader.setBlockRange(0, 1);
    // The failure stops being pending when the exception is thrown, which is before the media
    // thread has dealt with it. Waiting for block 2 below ensures that the message about block 1
    // is already printed.
    const bool failed = waitFor([] { return !allocationFailurePending(); });
    loader.setBlockRange(0, 2);
    const bool served = waitFor([&] { return b->entry(2).data.load() != nullptr; });
    // The capture ends and the failure is disarmed before any assertion can return, or later tests
    // would run with stdout captured or an allocation still set to fail.
    const std::string out = testing::internal::GetCapturedStdout();
    failNextAllocationOfSize(0);
    ASSERT_TRUE(failed);
    ASSERT_TRUE(served) << "the media thread still loads blocks";
    EXPECT_NE(out.find("IOException reading block 1 from " + path + ": std::bad_alloc\n"), std::string::npos) << out;
    // Block 1 was still within the range 0 to 2, so a failed block is not tried again by that
    // request.
    EXPECT_EQ(b->entry(1).data.load(), nullptr);
    // Starts at 1, so the zeros checked below must have been written by the read.
    float v[2] = {1, 1};
    b->readChannel(v, 0, 65536, 2);
    EXPECT_EQ(v[0] + v[1], 0.0f) << "the failed block reads as silence";
    b->readChannel(v, 0, 2 * 65536, 2);
    EXPECT_EQ(v[1], sampleValue(0, 2 * 65536 + 1));
    loader.setSample(nullptr);
}

TEST_F(MediaQueueTest, ShutdownEndsTheThreadAtOnceAndStillRunsEveryPendingJob) {
    const std::uint32_t blocks = 200;
    const std::string path = dir.file("shutdown.wav");
    writeSparseWav(path, blocks);
    // Also makes the later count of 0 meaningful, since it shows that the thread had been found by
    // its name before.
    EXPECT_TRUE(waitFor([] { return mediaThreadCount() == 1; })) << "the thread names itself once it runs";
    SampleDataRangeLoader loader;
    MedaItem* h = MediaManager::requestOpenSample(base::core::String(path), 0, wav());
    // The media thread is held in a job until the shutdown has begun, so that
    // it cannot load what is queued behind that job first, however the
    // threads are scheduled.
    struct HeldJob final : MediaQueueJob {
        // Points to the promise on the test's stack, which outlives the job because the shutdown
        // is joined before the test returns.
        std::promise<void>* started;
        std::shared_future<void> released;
        HeldJob(std::promise<void>* started, std::shared_future<void> released)
            : started(started), released(std::move(released)) {}
        void execute() override {
            started->set_value();
            released.wait();
        }
    };
    std::promise<void> started;
    std::promise<void> release;
    MediaQueue::instance().post(new HeldJob(&started, release.get_future().share()));
    // Returns once the media thread is inside the job, so everything posted from here on queues up
    // behind it.
    started.get_future().wait();
    loader.setSample(h);
    h->releaseReference();
    loader.setBlockRange(0, std::int32_t(blocks) - 1);
    // Runs on its own thread because the held job ends only when this test releases it; a shutdown
    // that waits for the media thread would otherwise block here for ever.
    std::thread stopping([] { MediaQueue::instance().shutdown(); });
    const bool quitting = waitFor([] { return MediaQueue::instance().isQuitting(); });
    // Released whether or not quitting was seen, so that the join can finish; the result is
    // asserted only after it.
    release.set_value();
    stopping.join();
    ASSERT_TRUE(quitting);
    EXPECT_FALSE(MediaQueue::instance().isRunning());
    EXPECT_EQ(mediaThreadCount(), 0);
    // The jobs ran (the handle knows the loader's range), but the wanted blocks were not all loaded first.
    EXPECT_TRUE(h->isBlockWanted(blocks - 1));
    std::uint32_t loaded = 0;
    if (SampleBlocks* b = h->blocks())
        for (std::uint32_t i = 0; i < b->blockCount.load(); ++i)
            loaded += b->entry(i).data.load() != nullptr;
    EXPECT_LT(loaded, blocks);
    // Nothing was lost: after a later start the loader's next request gets every block.
    MediaQueue::instance().setRunning(true);
    // The same range as before the shutdown, so repeating a request must load what was left out.
    loader.setBlockRange(0, std::int32_t(blocks) - 1);
    ASSERT_TRUE(waitFor([&] { return h->blocks() && h->blocks()->entry(blocks - 1).data.load() != nullptr; }, 20000));
    loader.setSample(nullptr);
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
    // The counter is per thread, so what the media thread allocates while loading does not show
    // here.
    std::uint64_t before = threadAllocationCount();
    for (int i = 0; i < 100; ++i)
        loader.setBlockRange(i % 4, 3);
    EXPECT_EQ(threadAllocationCount(), before);
    ASSERT_TRUE(waitFor([&] { return h->blocks() && h->blocks()->entry(3).data.load() != nullptr; }));
    // Taken again because the wait and the assertion may allocate; only giving up the range is
    // measured now.
    before = threadAllocationCount();
    loader.setBlockRange(-1, -1);
    EXPECT_EQ(threadAllocationCount(), before);
    loader.setSample(nullptr);
}

} // namespace
} // namespace engine::test
