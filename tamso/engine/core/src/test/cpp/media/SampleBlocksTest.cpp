// The block store through the media manager with the queue stopped (every request runs at once, as while
// rendering offline): metadata, reads across block edges, underruns, the block cache and hostile files.
#include "MediaTestSupport.h"

#include "dsp/FlacAudioDecoderMethod.h"
#include "dsp/WavAudioDecoderMethod.h"
#include "support/FlacBytes.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <vector>

namespace engine::test {
namespace {

// Decoder methods are single instances, so a handle's `decoderMethod` can be compared with this by
// address.
const dsp::AudioDecoderMethod* wav() { return &dsp::WavAudioDecoderMethod::instance(); }

// A handle held by a range loader; closing is the loader's destructor.
struct Opened {
    // The order matters. The request hands the caller one reference, the loader takes its own in
    // `setSample`, and only then is the caller's dropped. Releasing first could close the handle
    // before the loader holds it. With the queue stopped, the wanted blocks have been tried by the
    // time the constructor returns, so a test can read straight away.
    Opened(const std::string& path, std::int32_t first, std::int32_t last, std::uint64_t offset = 0) {
        MedaItem* h = MediaManager::requestOpenSample(base::core::String(path), offset, wav());
        loader.setSample(h);
        h->releaseReference();
        loader.setBlockRange(first, last);
    }
    // Null when the file was refused or could not be opened, so tests check it before they read.
    SampleBlocks* blocks() const { return loader.sample->blocks(); }
    SampleDataRangeLoader loader;
};

// Each test's handles are locals, so they close before `TearDown` runs, and the directory goes
// last, after no handle needs its files.
class SampleBlocksTest : public ::testing::Test {
protected:
    // Stopped queue: every request runs at once, as while rendering offline.
    void SetUp() override { MediaQueue::instance().setRunning(false); }
    // Released blocks linger in a cache that all handles share. Closing a handle has to take its
    // blocks out of it, or the count would carry over into the next test.
    void TearDown() override { EXPECT_EQ(MediaManager::getBlockCacheSize(), 0u); }
    base::core::test::TempDir dir;
};

// The block count is the frame count divided by 65536, rounded up: 65535 and 65536 frames need one
// block, 65537 need two, and an empty file has none. The range 0 to 1 is asked for in each row, so
// it also reaches past the end of the shorter files.
TEST_F(SampleBlocksTest, FrameCountsGiveWholeBlocksAndTheLastBlockEndsInZeros) {
    struct Row {
        std::uint64_t frames;
        std::uint32_t blocks;
    } rows[] = {{0, 0}, {65535, 1}, {65536, 1}, {65537, 2}};
    for (const Row& row : rows) {
        std::string path = dir.file(("f" + std::to_string(row.frames) + ".wav").c_str());
        writeFloatWav(path, 2, row.frames);
        Opened s(path, 0, 1);
        ASSERT_NE(s.blocks(), nullptr) << row.frames;
        EXPECT_EQ(s.blocks()->frameCount.load(), row.frames);
        EXPECT_EQ(s.blocks()->blockCount.load(), row.blocks);
        EXPECT_EQ(s.blocks()->channelCount, 2u);
        EXPECT_EQ(s.blocks()->sampleRate, 44100.0f);
        // Frame 65536 is the first and only real frame of block 1. The two after it lie past the
        // end of the sample and must read as zeros.
        if (row.frames == 65537) {
            float out[3];
            s.blocks()->readChannel(out, 1, 65536, 3);
            EXPECT_EQ(out[0], sampleValue(1, 65536));
            EXPECT_EQ(out[1], 0.0f);
            EXPECT_EQ(out[2], 0.0f);
        }
        // The output starts as ones, so a read that wrote nothing would sum to 4. Reading an empty
        // sample is not an underrun: no block is missing, and the holdoff stays as it was.
        if (row.frames == 0) {
            std::int32_t before = MediaManager::getUnderrunHoldoff();
            float out[4] = {1, 1, 1, 1};
            s.blocks()->readChannel(out, 0, 0, 4);
            EXPECT_EQ(out[0] + out[1] + out[2] + out[3], 0.0f);
            EXPECT_EQ(MediaManager::getUnderrunHoldoff(), before);
        }
    }
}

TEST_F(SampleBlocksTest, ReadsEqualTheFileAcrossBlockEdgesForwardBufferedAndReverse) {
    // 196708 frames: three full blocks and a fourth with 100 frames, all inside the wanted range 0
    // to 3.
    const std::uint64_t frames = 3 * 65536 + 100;
    std::string path = dir.file("edges.wav");
    writeFloatWav(path, 2, frames);
    Opened s(path, 0, 3);
    SampleBlocks* b = s.blocks();
    ASSERT_NE(b, nullptr);
    // Positions before the start and from `frames` on are silence, in both directions of reading.
    auto expected = [&](std::uint32_t c, std::int64_t p) {
        return p < 0 || std::uint64_t(p) >= frames ? 0.0f : sampleValue(c, std::uint64_t(p));
    };
    // Each row crosses or avoids an edge. From 65530, 10 frames take 6 from block 0 and 4 from
    // block 1. From 196600, 4096 frames take 8 from block 2, the 100 of block 3 and then 3988
    // zeros. From -10, ten zeros come before frame 0. The last row is exactly block 2.
    struct Row {
        std::int64_t position;
        std::uint32_t count;
    } rows[] = {{-10, 20},    {-70000, 10},  {0, 128},       {65530, 10},    {65536 - 64, 128},
                {131000, 4096}, {196600, 4096}, {5000, 32768}, {65536 * 2, 65536}};
    std::vector<float> out(65536);
    for (const Row& row : rows) {
        for (std::uint32_t c = 0; c < 2; ++c) {
            b->readChannel(out.data(), c, row.position, row.count);
            for (std::uint32_t i = 0; i < row.count; ++i)
                ASSERT_EQ(out[i], expected(c, row.position + i)) << row.position << " " << i;
            // The buffered reads hold at most `kCapacity` frames, so longer rows are checked
            // through `readChannel` only.
            if (row.count > SampleReadBuffer::kCapacity)
                continue;
            SampleReadBuffer buffer;
            bool underrun = false;
            b->readChannelInDirection(false, c, row.position, std::int32_t(row.count), buffer, underrun);
            ASSERT_EQ(buffer.frameCount, row.count);
            for (std::uint32_t i = 0; i < row.count; ++i)
                ASSERT_EQ(buffer.frames[i], expected(c, row.position + i)) << row.position << " " << i;
            // In reverse, position p stands for frame `frames - 2 - p` and the frames run
            // downwards from there. With position -10 the first index is 196716, so nine zeros
            // come out before the last real frame, 196707.
            b->readChannelInDirection(true, c, row.position, std::int32_t(row.count), buffer, underrun);
            for (std::uint32_t i = 0; i < row.count; ++i)
                ASSERT_EQ(buffer.frames[i], expected(c, std::int64_t(frames) - row.position - 2 - i))
                    << "reverse " << row.position << " " << i;
            EXPECT_FALSE(underrun);
        }
    }
    // A run inside one block is handed out without a copy.
    SampleReadBuffer buffer;
    bool underrun = false;
    // Frames 70000 to 70099 lie wholly in block 1, so `frames` points into the block itself and
    // not at the buffer's own array. `heldBlock` is what keeps that memory in place while the
    // buffer is in use.
    b->readChannelToBuffer(0, 70000, 100, buffer, underrun);
    EXPECT_NE(buffer.heldBlock, nullptr);
    EXPECT_NE(buffer.frames, buffer.array);
}

// With 100 frames, reverse position 0 is frame 98, so the four values are frames 98, 97, 96 and
// 95.
TEST_F(SampleBlocksTest, ReverseReadOfAShortSampleStartsAtItsEnd) {
    std::string path = dir.file("short.wav");
    writeFloatWav(path, 1, 100);
    Opened s(path, 0, 0);
    SampleReadBuffer buffer;
    bool underrun = false;
    s.blocks()->readChannelInDirection(true, 0, 0, 4, buffer, underrun);
    ASSERT_EQ(buffer.frameCount, 4u);
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(buffer.frames[i], sampleValue(0, 98 - i));
}

TEST_F(SampleBlocksTest, MissingBlocksReadAsSilenceAndReportUnderruns) {
    std::string path = dir.file("missing.wav");
    writeFloatWav(path, 1, 3 * 65536);
    // Only block 0 of the three is wanted, so blocks 1 and 2 have no data although the file holds
    // them.
    Opened s(path, 0, 0);
    SampleBlocks* b = s.blocks();
    // Block 1 not wanted: 6 frames, then 4 zeros; the buffered read leaves the flag alone.
    float out[10];
    b->readChannel(out, 0, 65530, 10);
    for (int i = 0; i < 6; ++i)
        EXPECT_EQ(out[i], sampleValue(0, 65530 + i));
    for (int i = 6; i < 10; ++i)
        EXPECT_EQ(out[i], 0.0f);
    // The unbuffered read has no flag to set. It reports the missing block through the manager's
    // shared holdoff, which stands at 5 after an underrun.
    EXPECT_EQ(MediaManager::getUnderrunHoldoff(), 5);
    SampleReadBuffer buffer;
    bool underrun = false;
    // The same span as above starts in a block that is present, and that leaves the flag false.
    // Further down, a read that starts in a missing block sets it.
    b->readChannelToBuffer(0, 65530, 10, buffer, underrun);
    EXPECT_FALSE(underrun);
    // Block 0 missing: zeros and the flag.
    s.loader.setBlockRange(2, 2);
    EXPECT_TRUE(b->entry(0).cached && b->entry(0).data.load() != nullptr) << "released blocks linger in the cache";
    s.loader.setBlockRange(1, 2);
    // Freed by hand, because a released block keeps its data until the cache pushes it out, and
    // the read below needs it gone.
    b->entry(0).free();
    b->readChannelToBuffer(0, 0, 16, buffer, underrun);
    EXPECT_TRUE(underrun);
    EXPECT_EQ(buffer.frames[3], 0.0f);
}

// One block more than the cache holds: 513 blocks are loaded while wanted, then released one at a
// time so that the order of release, and with it the oldest block, is known.
TEST_F(SampleBlocksTest, TheCacheKeepsFiveHundredTwelveBlocksAndFreesTheOldest) {
    // 513 blocks of 16-bit mono, sparse on disk (the samples read as zeros).
    const std::uint64_t frames = 513ull * 65536;
    std::string path = dir.file("long.wav");
    dsp::test::WavSpec spec;
    spec.channels = 1;
    // The size is set explicitly because no sample bytes are passed to `wavBytes`; the header
    // alone announces all 513 blocks.
    spec.dataSizeSet = true;
    spec.dataSize = std::uint32_t(frames * 2);
    dsp::test::writeFile(path, dsp::test::wavBytes(spec, {}));
    // Extends the file past its 44 header bytes to the announced size. The added part reads as
    // zeros, so every block loads without 64 MiB being written.
    ASSERT_EQ(::truncate(path.c_str(), off_t(44 + frames * 2)), 0);
    Opened s(path, 0, 512);
    SampleBlocks* b = s.blocks();
    ASSERT_EQ(b->blockCount.load(), 513u);
    EXPECT_TRUE(b->entry(0).loaded && b->entry(512).loaded);
    // Release block by block, oldest first.
    for (std::int32_t first = 1; first <= 512; ++first)
        s.loader.setBlockRange(first, 512);
    // The range -1 to -1 wants nothing and releases block 512. That is the 513th release, one more
    // than the cache keeps, so block 0 is freed and block 1 becomes the oldest.
    s.loader.setBlockRange(-1, -1);
    EXPECT_EQ(MediaManager::getBlockCacheSize(), 512u);
    EXPECT_FALSE(b->entry(0).loaded);
    EXPECT_EQ(b->entry(0).data.load(), nullptr);
    EXPECT_TRUE(b->entry(1).cached && b->entry(512).cached);
    // Wanted again while cached: taken out without a load.
    const std::uint64_t loadedBefore = MediaManager::getLoadedBytesTotal();
    // A wanted block does not count as cached, so the size falls from 512 to 511, while the
    // unchanged byte total shows that the file was not read again.
    s.loader.setBlockRange(300, 300);
    EXPECT_EQ(MediaManager::getLoadedBytesTotal(), loadedBefore);
    EXPECT_FALSE(b->entry(300).cached);
    EXPECT_EQ(MediaManager::getBlockCacheSize(), 511u);
    // The loader held the only reference, so `b` must not be used after this.
    s.loader.setSample(nullptr);
}

TEST_F(SampleBlocksTest, HostileAndFailingFilesGiveSilenceAndNoStore) {
    // 25 channels, a ds64 frame count of 2^40, a path that does not exist.
    dsp::test::WavSpec wide;
    wide.channels = 25;
    std::string widePath = dir.file("wide.wav");
    dsp::test::writeFile(widePath, dsp::test::wavBytes(wide, dsp::test::Bytes(25 * 2 * 10)));
    dsp::test::WavSpec huge;
    huge.headerId = "RF64";
    huge.ds64 = true;
    // 2^40 frames would need 2^24 block entries, while the file holds 400 bytes of data. In RF64 a
    // data size of 0xFFFFFFFF means that the real sizes are in the ds64 chunk.
    huge.ds64Samples = std::uint64_t(1) << 40;
    huge.dataSizeSet = true;
    huge.dataSize = 0xFFFFFFFF;
    std::string hugePath = dir.file("huge.wav");
    dsp::test::writeFile(hugePath, dsp::test::wavBytes(huge, dsp::test::Bytes(400)));
    for (const std::string& path : {widePath, hugePath, dir.file("absent.wav")}) {
        // Capture starts before the open because the request runs inside the constructor. Failed
        // opens are reported on stderr, failed block reads on stdout.
        testing::internal::CaptureStderr();
        Opened s(path, 0, 10);
        std::string err = testing::internal::GetCapturedStderr();
        EXPECT_EQ(s.blocks(), nullptr) << path;
        if (path.find("absent") != std::string::npos)
            EXPECT_NE(err.find("Error openning file " + path + ": "), std::string::npos) << err;
    }
    // Truncated data: the header promises two blocks, the file holds 1000 frames.
    dsp::test::WavSpec cut;
    cut.channels = 1;
    cut.dataSizeSet = true;
    // 262144 bytes announce 131072 mono frames of 16 bits, which is two blocks. The 2000 bytes
    // present end inside block 0, so both block reads fail, but the header is good and the store
    // exists.
    cut.dataSize = 2 * 65536 * 2;
    std::string cutPath = dir.file("cut.wav");
    dsp::test::writeFile(cutPath, dsp::test::wavBytes(cut, dsp::test::Bytes(2000, 0x11)));
    testing::internal::CaptureStdout();
    Opened s(cutPath, 0, 1);
    std::string out = testing::internal::GetCapturedStdout();
    EXPECT_NE(out.find("IOException reading block 0 from " + cutPath + ": "), std::string::npos) << out;
    EXPECT_NE(out.find("IOException reading block 1 from " + cutPath + ": "), std::string::npos) << out;
    ASSERT_NE(s.blocks(), nullptr);
    // `loaded` says that the attempt is over, not that there is data. After a failed read it is
    // true with a null `data`, so readers have to test the pointer.
    EXPECT_TRUE(s.blocks()->entry(0).loaded);
    EXPECT_EQ(s.blocks()->entry(0).data.load(), nullptr);
    float buf[4] = {1, 1, 1, 1};
    s.blocks()->readChannel(buf, 0, 0, 4);
    EXPECT_EQ(buf[0] + buf[3], 0.0f);
}

TEST_F(SampleBlocksTest, SampleRatesBeyondOneHertzToTwoToThe31AreRefusedAndTheEngineGoesOn) {
    // A 56-byte WAV (12 bytes of 16-bit stereo) with the rate of the header, as RIFF and as RF64.
    struct Row {
        std::uint32_t rate;
        bool rf64;
        bool accepted;
        std::int32_t blockRate; // of the accepted ones' blocks
    } rows[] = {{2399185988u, false, false, 0},  {0, false, false, 0},         {0x80000000u, false, false, 0},
                {0xFFFFFFFFu, true, false, 0},    {2399185988u, true, false, 0}, {1, false, true, 1},
                {0x7FFFFFFFu, false, true, 0x7FFFFFFF}, {48000, true, true, 48000}};
    // The setting belongs to the manager and outlives the test, so it is turned off again after
    // the loop; the allocation test below counts on it being off.
    MediaManager::setLoggingEnabled(true);
    for (const Row& row : rows) {
        SCOPED_TRACE(testing::Message() << row.rate << (row.rf64 ? " RF64" : " RIFF"));
        dsp::test::WavSpec spec;
        spec.rate = row.rate;
        // The 12 data bytes are three stereo frames of 16 bits, the count that ds64 has to give
        // here.
        if (row.rf64) {
            spec.headerId = "RF64";
            spec.ds64 = true;
            spec.ds64Samples = 3;
            spec.dataSizeSet = true;
            spec.dataSize = 0xFFFFFFFF;
        }
        // One rate occurs both as RIFF and as RF64, so the name carries the form too and each row
        // gets its own file.
        const std::string path = dir.file(("rate" + std::to_string(row.rate) + (row.rf64 ? "rf64" : "") + ".wav").c_str());
        dsp::test::Bytes samples(12, 0x40);
        dsp::test::writeFile(path, dsp::test::wavBytes(spec, samples));
        testing::internal::CaptureStdout();
        testing::internal::CaptureStderr();
        {
            // The inner scope closes the handle before the captures are collected, so whatever
            // closing prints is taken along.
            Opened s(path, 0, 0);
            if (row.accepted) {
                ASSERT_NE(s.blocks(), nullptr);
                EXPECT_EQ(s.blocks()->frameCount.load(), 3u);
                ASSERT_NE(s.blocks()->entry(0).data.load(), nullptr);
                EXPECT_EQ(s.blocks()->entry(0).data.load()->sampleRate, row.blockRate);
            } else {
                EXPECT_EQ(s.blocks(), nullptr);
            }
        }
        const std::string out = testing::internal::GetCapturedStdout();
        testing::internal::GetCapturedStderr();
        // Rate 0 the decoder refuses itself.
        const std::string reason = row.rate == 0 ? "Sample rate is 0"
                                                 : "Unsupported sample rate " + std::to_string(row.rate) + " Hz in " + path;
        if (!row.accepted)
            EXPECT_NE(out.find("Error reading metadata for file " + path + " offset 0: " + reason + "\n"),
                      std::string::npos)
                << out;
    }
    MediaManager::setLoggingEnabled(false);
    // The clip of a refused file plays silence and the next file opens as usual.
    dsp::test::WavSpec bad;
    bad.rate = 2399185988u;
    const std::string badPath = dir.file("bad-rate.wav");
    dsp::test::writeFile(badPath, dsp::test::wavBytes(bad, dsp::test::Bytes(12, 0x40)));
    // This handle stays open to the end of the test, so the good file is opened and read while a
    // refused one is still held.
    Opened refused(badPath, 0, 0);
    EXPECT_EQ(refused.blocks(), nullptr);
    std::string good = dir.file("after.wav");
    writeFloatWav(good, 1, 100);
    Opened s(good, 0, 0);
    ASSERT_NE(s.blocks(), nullptr);
    float out[2];
    s.blocks()->readChannel(out, 0, 1, 2);
    EXPECT_EQ(out[0], sampleValue(0, 1));
    EXPECT_EQ(out[1], sampleValue(0, 2));
}

TEST_F(SampleBlocksTest, WithLoggingOffOnlyTheTwoErrorLinesPrint) {
    std::string good = dir.file("good.wav");
    writeFloatWav(good, 1, 2 * 65536);
    dsp::test::WavSpec cut;
    cut.channels = 1;
    cut.dataSizeSet = true;
    cut.dataSize = 65536 * 2;
    std::string cutPath = dir.file("cut.wav");
    dsp::test::writeFile(cutPath, dsp::test::wavBytes(cut, dsp::test::Bytes(2000, 0x11)));
    // Lines split into those starting with `allowed` and the rest.
    auto others = [](const std::string& text, const std::string& allowed, int& matching) {
        std::string rest;
        std::size_t start = 0;
        for (std::size_t end; (end = text.find('\n', start)) != std::string::npos; start = end + 1) {
            std::string line = text.substr(start, end - start);
            if (line.rfind(allowed, 0) == 0)
                ++matching;
            else
                rest += line + "\n";
        }
        return rest + text.substr(start);
    };
    for (bool logging : {false, true}) {
        SCOPED_TRACE(logging);
        MediaManager::setLoggingEnabled(logging);
        testing::internal::CaptureStdout();
        testing::internal::CaptureStderr();
        {
            // Open, load, read across a missing block, release to the cache, close; a missing and a
            // truncated file.
            Opened s(good, 0, 0);
            float out[64];
            // Frames 65504 to 65567: 32 from block 0 and 32 from block 1, which is not loaded.
            // This underrun must stay silent when logging is off.
            s.blocks()->readChannel(out, 0, 65536 - 32, 64);
            s.loader.setBlockRange(1, 1);
            Opened absent(dir.file("absent.wav"), 0, 0);
            Opened truncated(cutPath, 0, 0);
        }
        const std::string out = testing::internal::GetCapturedStdout();
        const std::string err = testing::internal::GetCapturedStderr();
        // Turned off before the checks, so a failing one does not leave logging on.
        MediaManager::setLoggingEnabled(false);
        int blockErrors = 0;
        int openErrors = 0;
        const std::string otherOut = others(out, "IOException reading block 0 from " + cutPath + ": ", blockErrors);
        const std::string otherErr = others(err, "Error openning file " + dir.file("absent.wav") + ": ", openErrors);
        EXPECT_EQ(blockErrors, 1) << out;
        EXPECT_GE(openErrors, 1) << err; // retried at every service pass
        EXPECT_EQ(otherErr, "");
        if (logging)
            EXPECT_NE(otherOut.find("Load block 0 from " + good + " offset 0"), std::string::npos) << otherOut;
        else
            EXPECT_EQ(otherOut, "");
    }
}

// A handle is found by path and offset; the decoder method is no part of the key. The second
// request passes none and still gets the first handle, with its decoder unchanged.
TEST_F(SampleBlocksTest, HandlesAreSharedByPathAndOffset) {
    std::string path = dir.file("shared.wav");
    writeFloatWav(path, 1, 10);
    base::core::String p(path);
    MedaItem* a = MediaManager::requestOpenSample(p, 0, wav());
    MedaItem* b = MediaManager::requestOpenSample(p, 0, nullptr);
    MedaItem* c = MediaManager::requestOpenSample(p, 4096, wav());
    EXPECT_EQ(a, b);
    EXPECT_EQ(a->refCount.load(), 2);
    EXPECT_EQ(a->decoderMethod, wav());
    EXPECT_NE(a, c);
    EXPECT_EQ(a->file, c->file);
    // The file counts handles, not references: `a` and `b` are one handle and `c` is another, so
    // two users for three requests.
    EXPECT_EQ(a->file->userCount, 2);
    std::size_t open = MediaManager::getOpenSampleCount();
    a->releaseReference();
    b->releaseReference();
    c->releaseReference();
    // Three releases close two handles, since the first two only bring the shared one down to
    // zero.
    EXPECT_EQ(MediaManager::getOpenSampleCount(), open - 2);
}

TEST_F(SampleBlocksTest, ReadsAllocateNothingWithLoggingOff) {
    std::string path = dir.file("alloc.wav");
    writeFloatWav(path, 1, 2 * 65536);
    Opened s(path, 0, 0);
    SampleReadBuffer buffer;
    bool underrun = false;
    std::vector<float> out(4096);
    // Taken after the vector and the buffer exist, so only what the reads themselves allocate
    // would show.
    const std::uint64_t before = threadAllocationCount();
    s.blocks()->readChannel(out.data(), 0, 65536 - 100, 4096); // second block missing: an underrun
    s.blocks()->readChannelToBuffer(0, 10, 128, buffer, underrun);
    // With 131072 frames, reverse position 10 starts at frame 131060 and runs down to 126965, all
    // in block 1, which is missing. The reverse path is thus also measured on an underrun.
    s.blocks()->readChannelInDirection(true, 0, 10, 4096, buffer, underrun);
    EXPECT_EQ(threadAllocationCount(), before);
}

TEST_F(SampleBlocksTest, FlacBlocksEqualTheDecodersFramesAcrossBlockEdges) {
    dsp::test::FlacSpec spec;
    // 131849 frames: two full blocks and a third with 777.
    const std::uint32_t frames = 2 * 65536 + 777;
    auto samples = dsp::test::flacSamples(spec, frames, 5);
    std::string path = dir.file("stream.flac");
    dsp::test::writeFile(path, dsp::test::flacBytes(spec, samples));
    MedaItem* h = MediaManager::requestOpenSample(base::core::String(path), 0, &dsp::FlacAudioDecoderMethod::instance());
    SampleDataRangeLoader loader;
    loader.setSample(h);
    h->releaseReference();
    loader.setBlockRange(0, 2);
    // The caller's reference is already gone; `h` and `b` stay valid only as long as the loader
    // holds the sample.
    SampleBlocks* b = h->blocks();
    ASSERT_NE(b, nullptr);
    ASSERT_EQ(b->frameCount.load(), frames);
    // The decoder's own frames, read in one pass.
    auto reader = dsp::FlacAudioDecoderMethod::instance().openFile(base::core::String(path), 0);
    std::vector<float> interleaved(std::size_t(frames) * 2);
    std::uint32_t done = 0;
    // A call may give fewer frames than asked for, so reading goes on until it returns 0. The
    // offset is `done * 2` because the frames are interleaved stereo.
    while (std::uint32_t n = reader->readSomeInterleavedFloatFrames(interleaved.data() + done * 2, frames - done))
        done += n;
    ASSERT_EQ(done, frames);
    // From 131000 the read takes 72 frames of block 1, the 777 of block 2 and 151 zeros. From
    // `frames - 100` it gives 100 frames and then 900 zeros.
    for (std::int64_t position : {std::int64_t(0), std::int64_t(65530), std::int64_t(131000), std::int64_t(frames - 100)}) {
        float out[1000];
        for (std::uint32_t c = 0; c < 2; ++c) {
            b->readChannel(out, c, position, 1000);
            for (std::uint32_t i = 0; i < 1000; ++i) {
                float e = position + i < frames ? interleaved[std::size_t(position + i) * 2 + c] : 0.0f;
                ASSERT_EQ(out[i], e) << position << " " << i;
            }
        }
    }
    loader.setSample(nullptr);
}

} // namespace
} // namespace engine::test
