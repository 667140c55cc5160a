// The background sample writer: how the producer's frames become Write tasks,
// what reaches the file (24-bit samples, warp points, final header), the
// error path (its text, its order, the blocks given back, the finished report
// with the frames written before the error), and the throttle of a slow disk.

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "base/core/Exception.h"
#include "base/core/SmallObjectPools.h"
#include "engine/file/WaveSampleFile.h"
#include "engine/vector/AudioBuffer.h"
#include "support/TempDir.h"
#include "tmo/recording/SampleBackgroundWriter.h"
#include "tmo/configuration/EngineSettings.h"
#include "tmo/test/OnOneProcessor.h"
#include "tmo/test/WaveHeader.h"

namespace tmo::core {
namespace {

using base::core::String;

struct BufferFree {
    void operator()(engine::AudioBuffer* buffer) const { engine::AudioBuffer::destroy(buffer); }
};
using Buffer = std::unique_ptr<engine::AudioBuffer, BufferFree>;

// A stereo buffer whose left sample of frame f is (start + f) / 2^23 and whose
// right sample is its negation, so every frame of the file names itself.
Buffer rampBuffer(uint32_t frames, uint32_t start, uint32_t channels = 2)
{
    Buffer buffer(engine::AudioBuffer::create(frames, channels));
    buffer->layout = channels;
    float* samples = buffer->samples();
    for (uint32_t f = 0; f < frames; ++f) {
        const float value = float(start + f) / 8388608.0f;
        samples[f * channels] = value;
        if (channels == 2) {
            samples[f * channels + 1] = -value;
        }
    }
    return buffer;
}

engine::SampleDescription description(uint32_t channels, uint32_t rate = 48000)
{
    engine::SampleDescription d;
    d.bitDepth = engine::SampleDescription::int24;
    d.channelCount = channels;
    d.sampleRate = rate;
    return d;
}

// Logs the hooks in the order the writer thread calls them; the write of
// `failingWrite` (1-based) throws, a null block is taken where asked.
class LoggingWriter : public SampleBackgroundWriter {
public:
    std::vector<std::string> log()
    {
        std::lock_guard<std::mutex> guard(mutex);
        return entries;
    }
    int failingWrite = 0;
    int nullBlock = 0; // the n-th block taken (1-based) is none

protected:
    void onWriteError(const String& path, const base::core::IOException& error) override
    {
        add("error " + path.toStdString() + ": " + error.getMessage().toStdString());
    }
    void onFinishedWriting(int32_t id, uint64_t frames, String message) override
    {
        add("finished " + std::to_string(frames) + " " + message.toStdString());
    }
    void doWrite(const float* channel0, const float* channel1, uint32_t frames) override
    {
        add("write " + std::to_string(frames));
        if (++writes == failingWrite) {
            throw base::core::IOException("disk full");
        }
        SampleBackgroundWriter::doWrite(channel0, channel1, frames);
    }
    float* takeBlock() noexcept override
    {
        return ++taken == nullBlock ? nullptr : SampleBackgroundWriter::takeBlock();
    }

private:
    void add(std::string line)
    {
        std::lock_guard<std::mutex> guard(mutex);
        entries.push_back(std::move(line));
    }
    std::mutex mutex;
    std::vector<std::string> entries;
    int writes = 0;
    int taken = 0;
};

// The left channel's 24-bit samples of a finished stereo file.
std::vector<int32_t> leftSamples(const std::vector<uint8_t>& bytes, int64_t frames)
{
    std::vector<int32_t> out;
    for (int64_t f = 0; f < frames; ++f) {
        const uint8_t* p = bytes.data() + 80 + f * 6;
        out.push_back(int32_t(uint32_t(p[0]) << 8 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 24) >> 8);
    }
    return out;
}

TEST(SampleBackgroundWriter, FullBlocksLeaveAtOnceAndTheRestAtTheStop)
{
    struct Case {
        const char* what;
        std::vector<uint32_t> calls;
        int32_t framesToSkip;
        std::vector<std::string> writes; // the Write tasks' frame counts, in order
        uint64_t framesWritten;
    };
    const std::vector<Case> cases = {
        {"exactly one block", {4096}, 0, {"write 4096"}, 4096},
        {"one frame more", {4097}, 0, {"write 4096", "write 1"}, 4097},
        {"nothing pending", {}, 0, {}, 0},
        {"blocks over several calls", {1000, 3000, 100}, 0, {"write 4096", "write 4"}, 4100},
        {"a skip longer than a call", {3000, 3000}, 4000, {"write 2000"}, 2000},
    };
    base::core::test::TempDir directory;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        LoggingWriter writer;
        writer.startWriting(String(directory.file("blocks.wav")), description(2), false, 0, c.framesToSkip);
        uint32_t offered = 0;
        for (uint32_t frames : c.calls) {
            Buffer buffer = rampBuffer(frames, offered);
            writer.writeFrames(*buffer, 0, frames);
            offered += frames;
        }
        EXPECT_EQ(writer.getFramesOffered(), offered);
        writer.stopWriting();
        SampleBackgroundWriter::waitForPendingTasks();
        std::vector<std::string> expected = c.writes;
        expected.push_back("finished " + std::to_string(c.framesWritten) + " ");
        EXPECT_EQ(writer.log(), expected);
    }
    EXPECT_EQ(sampleWriterBlocksInUse.load(), 0);
}

// What the file holds: the frames after the skip, 24-bit, the warp points,
// the final header; while it is written, the recording header.
TEST(SampleBackgroundWriter, WritesTheFramesAfterTheSkipAndTheWarpPointsIntoAFinishedFile)
{
    base::core::test::TempDir directory;
    const std::string path = directory.file("sub/dir/take.wav");
    LoggingWriter writer;
    writer.startWriting(String(path), description(2), false, 0, 100);
    // A compressed buffer's one frame stands for every frame of the call.
    Buffer silence(engine::AudioBuffer::create(64, 2));
    writer.writeFrames(*silence, 0, 64);
    Buffer ramp = rampBuffer(10000, 0);
    writer.addWarpMarker(0, 0);
    writer.writeFrames(*ramp, 36, 9964); // 100 frames skipped in all: ramp frames 36 to 71 too
    writer.addWarpMarker(4, 0.2);
    SampleBackgroundWriter::waitForPendingTasks();
    EXPECT_EQ(tmo::test::readWaveHeader(tmo::test::readFileBytes(path)).magic, "RREC");
    writer.stopWriting();
    SampleBackgroundWriter::waitForPendingTasks();

    const std::vector<uint8_t> bytes = tmo::test::readFileBytes(path);
    const tmo::test::WaveHeader header = tmo::test::readWaveHeader(bytes);
    EXPECT_EQ(header.magic, "RIFF");
    EXPECT_EQ(header.bitsPerSample, 24);
    EXPECT_EQ(header.channels, 2);
    EXPECT_EQ(header.sampleRate, 48000);
    ASSERT_EQ(header.frames, 9928);
    const std::vector<int32_t> left = leftSamples(bytes, header.frames);
    EXPECT_EQ(left.front(), 72);
    EXPECT_EQ(left.back(), 9999);
    EXPECT_NE(std::string(bytes.begin(), bytes.end()).find("QNBM"), std::string::npos);
    EXPECT_EQ(writer.log().back(), "finished 9928 ");
}

TEST(SampleBackgroundWriter, AWriteErrorFailsTheFileOnceAndTheCloseStillReportsIt)
{
    base::core::test::TempDir directory;
    const std::string path = directory.file("fails.wav");
    LoggingWriter writer;
    writer.failingWrite = 3;
    writer.startWriting(String(path), description(2), false, 0, 0);
    Buffer ramp = rampBuffer(6 * 4096, 0);
    writer.writeFrames(*ramp, 0, 6 * 4096);
    writer.addWarpMarker(1, 1);
    writer.stopWriting();
    SampleBackgroundWriter::waitForPendingTasks();
    const std::string text = "Error writing data to file \"" + path + "\": disk full";
    EXPECT_EQ(writer.log(), (std::vector<std::string>{"write 4096", "write 4096", "write 4096",
                                                      "error " + path + ": disk full", "finished 8192 " + text}));
    EXPECT_EQ(sampleWriterBlocksInUse.load(), 0);
    // Closed as far as possible: the frames before the error, final header.
    const tmo::test::WaveHeader header = tmo::test::readWaveHeader(tmo::test::readFileBytes(path));
    EXPECT_EQ(header.magic, "RIFF");
    EXPECT_EQ(header.frames, 8192);

    // The next file of the same writer is written again.
    writer.startWriting(String(directory.file("next.wav")), description(1), false, 0, 0);
    Buffer mono = rampBuffer(10, 0, 1);
    writer.writeFrames(*mono, 0, 10);
    writer.stopWriting();
    SampleBackgroundWriter::waitForPendingTasks();
    EXPECT_EQ(writer.log().back(), "finished 10 ");
}

// Losing samples must not end in a file that looks fine: a channel count the
// writer cannot write, or a block the pool could not give, fails the file.
TEST(SampleBackgroundWriter, AnUnwritableChannelCountOrAMissingBlockFailsTheFile)
{
    base::core::test::TempDir directory;
    struct Case {
        const char* what;
        uint32_t channels;
        int nullBlock;
        std::string error;
        uint64_t framesWritten;
    };
    const std::vector<Case> cases = {
        {"no channels", 0, 0, "Unsupported channel count writing audio file 0", 0},
        {"four channels", 4, 0, "Unsupported channel count writing audio file 4", 0},
        {"the second block of a stereo write", 2, 4, "No memory for the samples to write", 4096},
        {"the block of a mono write", 1, 2, "No memory for the samples to write", 4096},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string path = directory.file("lost.wav");
        LoggingWriter writer;
        writer.nullBlock = c.nullBlock;
        writer.startWriting(String(path), description(c.channels), false, 0, 0);
        Buffer ramp = rampBuffer(3 * 4096, 0);
        writer.writeFrames(*ramp, 0, 3 * 4096);
        writer.stopWriting();
        SampleBackgroundWriter::waitForPendingTasks();
        const std::vector<std::string> log = writer.log();
        ASSERT_FALSE(log.empty());
        EXPECT_EQ(log.back(), "finished " + std::to_string(c.framesWritten) + " Error writing data to file \"" +
                                  path + "\": " + c.error);
        EXPECT_EQ(std::count(log.begin(), log.end(), "error " + path + ": " + c.error), 1);
        EXPECT_EQ(sampleWriterBlocksInUse.load(), 0);
    }
}

TEST(SampleBackgroundWriter, IdlessStartsTakeConsecutiveIdsAndATargetRateResamples)
{
    base::core::test::TempDir directory;
    LoggingWriter first;
    LoggingWriter second;
    const int32_t a = first.startWriting(String(directory.file("a.wav")), description(2), false, 24000, 0);
    const int32_t b = second.startWriting(String(directory.file("b.wav")), description(2), true, 48000, 0);
    EXPECT_EQ(b, a + 1);
    Buffer ramp = rampBuffer(9600, 0);
    first.writeFrames(*ramp, 0, 9600);
    second.writeFrames(*ramp, 0, 9600);
    first.stopWriting();
    second.stopWriting();
    SampleBackgroundWriter::waitForPendingTasks();
    const tmo::test::WaveHeader half = tmo::test::readWaveHeader(tmo::test::readFileBytes(directory.file("a.wav")));
    EXPECT_EQ(half.sampleRate, 24000);
    EXPECT_NEAR(double(half.frames), 4800.0, 2.0);
    // The same rate: no resampler, every frame.
    EXPECT_EQ(tmo::test::readWaveHeader(tmo::test::readFileBytes(directory.file("b.wav"))).frames, 9600);
}

// A lower bound only: a loaded machine makes it slower, never faster.
TEST(SampleBackgroundWriter, ASimulatedSlowDiskTakesAboutASecondFor262144Frames)
{
    base::core::test::TempDir directory;
    engine_configuration::shouldSimulatePhysicalHddPerformance.store(true);
    LoggingWriter writer;
    writer.startWriting(String(directory.file("slow.wav")), description(1), false, 0, 0);
    Buffer ramp = rampBuffer(4096, 0, 1);
    const auto started = std::chrono::steady_clock::now();
    for (int i = 0; i < 64; ++i) {
        writer.writeFrames(*ramp, 0, 4096);
    }
    writer.stopWriting();
    SampleBackgroundWriter::waitForPendingTasks();
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    engine_configuration::shouldSimulatePhysicalHddPerformance.store(false);
    EXPECT_GE(seconds, 0.9);
    EXPECT_EQ(writer.log().back(), "finished 262144 ");
}

// The writer thread is never joined: a program that drained it may end at
// once, and its small-object pools go with the static objects. So once the
// drain returns, nothing of the drain's own task may still be touched by the
// writer. Here the pools are replaced right after each drain, as the end of
// the program deletes them; a task freed after that would go to a pool that
// no longer holds it (the heap's free of a pool block stops the program).
// Confined to one processor, the woken drainer often runs before the writer
// goes on. The pools are the whole process's: the test runs in a process of
// its own, where no other test's blocks (a task another test left queued)
// are in the pools it replaces.
TEST(SampleBackgroundWriter, ADrainReturnsOnlyOnceTheWriterIsDoneWithItsTask)
{
    const std::string style = GTEST_FLAG_GET(death_test_style);
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            test::onOneProcessor([] {
                base::core::initSmallObjectPools(64, 64, 64, 64, 64, 64);
                SampleBackgroundWriter writer;
                for (int round = 0; round < 2000; ++round) {
                    ASSERT_TRUE(SampleBackgroundWriter::drainPendingTasks(5000));
                    base::core::initSmallObjectPools(64, 64, 64, 64, 64, 64);
                }
            });
            std::_Exit(testing::Test::HasFailure() ? 1 : 0);
        },
        testing::ExitedWithCode(0), "");
    GTEST_FLAG_SET(death_test_style, style);
}

} // namespace
} // namespace tmo::core
