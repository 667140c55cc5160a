// The render's per-block callback on scripted blocks of the root's context:
// how many frames of a block belong to the render, when it stops, the
// progress it writes, the warp markers it reports and where it leaves the
// transport. Then the real-time bounce driven chunk by chunk the same way:
// which frames reach each output's file, when it finishes, and its failures.

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include <sndfile.h>

#include "document/ProjectFixture.h"
#include "engine/core/Context.h"
#include "modrix/core/DoubleAttributeDefinition.h"
#include "modrix/core/Int32AttributeDefinition.h"
#include "modrix/core/StringAttributeDefinition.h"
#include "support/TempDir.h"
#include "tmo/rendering/AudioRenderingSubTask.h"
#include "tmo/document/BounceProgressCallback.h"
#include "tmo/document/RealtimeBounceRenderTask.h"
#include "tmo/rendering/RenderingTask.h"
#include "tmo/master/Transport.h"
#include "tmo/master/TransportNode.h"
#include "tmo/test/WaveHeader.h"
#include "engine/port/Outport.h"
#include "engine/vector/AudioBuffer.h"

namespace tmo::core {
namespace {

using base::core::SmartPtr;
using base::core::String;

constexpr int64_t BEAT = int64_t(1) << 32;

// Keeps the warp markers the callback reports to the user interface.
class LoggingTask final : public RenderingTask {
public:
    void addWarpMarker(double beats, double seconds) override { markers.emplace_back(beats, seconds); }
    std::vector<std::pair<double, double>> markers;
};

struct Render {
    Render(int32_t outputCount, double end, BounceProgressCallback::Mode mode = BounceProgressCallback::Mode::offline)
    {
        task = SmartPtr<LoggingTask>(new LoggingTask());
        task->initRelationships();
        auto* definition = task->getClassDefinition();
        static_cast<modrix::core::DoubleAttributeDefinition*>(definition->getMember(String("start_beat_time")))
            ->storeValue(task.get(), 0.0);
        static_cast<modrix::core::DoubleAttributeDefinition*>(definition->getMember(String("end_beat_time")))
            ->storeValue(task.get(), end);
        for (int32_t i = 0; i < outputCount; ++i) {
            outputs.push_back(test::makeObject<AudioRenderingSubTask>(
                test::coreModule().audioRenderingSubTaskClass.get()));
        }
        std::vector<AudioRenderingSubTask*> raw;
        for (const auto& output : outputs) {
            raw.push_back(output.get());
        }
        callback = std::make_unique<BounceProgressCallback>(task.get(), raw, &project.root(), project.document.get(),
                                                            nullptr, cell, mode);
    }

    // The root's context as a playing transport at 120 BPM and 48 kHz leaves
    // it for a block of `frames` starting at `position`.
    engine::Context& block(int64_t position, uint32_t frames = 512)
    {
        engine::Context& context = project.root().getMainContext();
        context.blockBeatTime = position;
        context.beatTimeTable = nullptr;
        context.tempo = &tempo;
        context.advancing = true;
        context.sampleRate = 48000;
        context.inverseSampleRate = 1.0 / 48000;
        context.chunkLength = frames;
        context.beatEvents = nullptr;
        context.beatEventCount = 0;
        return context;
    }

    double progress() const
    {
        double value;
        std::memcpy(&value, cell, sizeof value);
        return value;
    }
    void cancel()
    {
        const int32_t one = 1;
        std::memcpy(cell + BounceProgressCallback::CANCEL_OFFSET, &one, sizeof one);
    }

    test::Project project;
    double tempo = 120.0;
    alignas(8) uint8_t cell[16] = {};
    SmartPtr<LoggingTask> task;
    std::vector<SmartPtr<AudioRenderingSubTask>> outputs;
    std::unique_ptr<BounceProgressCallback> callback;
};

// One beat is 24000 frames at 120 BPM and 48 kHz.
int64_t framesToBeats(int64_t frames)
{
    return int64_t(double(frames) * (double(BEAT) / 60.0) * 120.0 / 48000.0);
}

TEST(BounceProgressCallback, AnswersTheBlocksFramesUntilTheEndFallsInsideOne)
{
    Render render(1, 1.0);
    render.block(0);
    EXPECT_EQ(render.callback->getFramesToRender(), 512);
    // The end falls on frame 100 of the next block: 100 frames, then none.
    render.block(BEAT - framesToBeats(100));
    EXPECT_EQ(render.callback->getFramesToRender(), 100);
    render.block(BEAT + framesToBeats(412));
    EXPECT_EQ(render.callback->getFramesToRender(), 0);
}

TEST(BounceProgressCallback, StopsWhenCancelledOrWhenEveryOutputFailedButTheEndWins)
{
    {
        Render render(2, 1.0);
        render.block(0);
        render.cancel();
        EXPECT_EQ(render.callback->getFramesToRender(), -1);
    }
    {
        // The end reached in the cancelled block still counts.
        Render render(1, 1.0);
        render.block(BEAT - framesToBeats(100));
        render.cancel();
        EXPECT_EQ(render.callback->getFramesToRender(), 100);
    }
    {
        Render render(2, 1.0);
        render.block(0);
        render.callback->failedOutputCount = 1;
        EXPECT_EQ(render.callback->getFramesToRender(), 512);
        render.callback->failedOutputCount = 2;
        EXPECT_EQ(render.callback->getFramesToRender(), -1);
    }
    {
        // Nothing to render: the first block stops.
        Render render(0, 1.0);
        render.block(0);
        EXPECT_EQ(render.callback->getFramesToRender(), -1);
    }
}

TEST(BounceProgressCallback, WritesTheProgressOnEvery32ndCallFromTheFirst)
{
    Render render(1, 4.0);
    int64_t position = 0;
    std::vector<int32_t> writtenOn;
    double last = -1;
    std::memcpy(render.cell, &last, sizeof last);
    for (int32_t call = 0; call < 70; ++call) {
        render.block(position);
        ASSERT_EQ(render.callback->getFramesToRender(), 512);
        if (render.progress() != last) {
            last = render.progress();
            writtenOn.push_back(call);
            // The block's last frame over the task's range.
            EXPECT_DOUBLE_EQ(last, double(position + framesToBeats(511)) / double(4 * BEAT));
        }
        position += framesToBeats(512);
    }
    EXPECT_EQ(writtenOn, (std::vector<int32_t>{0, 32, 64}));
}

TEST(BounceProgressCallback, ReportsTheGridTicksOfTheRenderedRangeAsWarpMarkers)
{
    Render render(1, 1.0);
    render.block(0);
    ASSERT_EQ(render.callback->getFramesToRender(), 512);
    engine::BeatEvent ticks[2] = {};
    ticks[0].position = BEAT / 2;
    ticks[0].sampleTime = uint64_t(10) << 32;
    // Past the end: not part of the rendered audio.
    ticks[1].position = BEAT + BEAT / 4;
    ticks[1].sampleTime = uint64_t(20) << 32;
    engine::Context& context = render.block(framesToBeats(512));
    context.beatEvents = ticks;
    context.beatEventCount = 2;
    render.callback->getFramesToRender();
    ASSERT_EQ(render.task->markers.size(), 1u);
    EXPECT_DOUBLE_EQ(render.task->markers[0].first, 0.5);
    EXPECT_DOUBLE_EQ(render.task->markers[0].second, (512.0 + 10.0) / 48000.0);
}

TEST(BounceProgressCallback, PlaysTheTransportFromTheStartAndStopsItWherePlaybackStarts)
{
    Render render(1, 1.0);
    TransportNode* transport = render.project.root().getTransportNode();
    ASSERT_NE(transport, nullptr);
    transport->playPosition = 7 * BEAT;
    // The warm-up: placed at the start, still standing, so nothing launches
    // or loops before the render.
    render.callback->moveTransportToStart();
    EXPECT_FALSE(transport->playing);
    EXPECT_EQ(transport->playPosition, 0);
    EXPECT_EQ(transport->startPosition, 0);
    EXPECT_TRUE(transport->jumped);
    transport->playPosition = 3 * BEAT;
    render.callback->resetTransportToStart();
    EXPECT_TRUE(transport->playing);
    EXPECT_TRUE(transport->renderMode);
    EXPECT_EQ(transport->playPosition, 0);
    render.callback->stopAtEnd();
    EXPECT_FALSE(transport->playing);
    EXPECT_EQ(transport->playPosition, int64_t(render.project.document->getTransport()->getPlaybackStartTime() * BEAT));
}

// ---- the real-time bounce ----

// A real-time bounce of `render`'s outputs into files of `directory`, driven
// chunk by chunk on this thread. Every output's outport holds a stereo ramp:
// the left sample of the n-th frame since the first chunk is n / 2^23, the
// right one its negation, so every frame of a file names itself. Frame n sits
// at n / 1024 beats (a position table), so a one-beat render is 1024 frames.
struct Bounce {
    static constexpr uint32_t CHUNK = 256;
    static constexpr int64_t FRAME_STEP = BEAT / 1024;

    Bounce(Render& render, const std::vector<int32_t>& latencies, const std::vector<int32_t>& errorModes = {})
        : render(render)
    {
        auto* definition = test::coreModule().audioRenderingSubTaskClass.get();
        auto* file = static_cast<modrix::core::StringAttributeDefinition*>(definition->getMember(String("output_file")));
        auto* mode =
            static_cast<modrix::core::Int32AttributeDefinition*>(definition->getMember(String("error_simulation_mode")));
        std::vector<engine::Outport*> outports;
        for (std::size_t i = 0; i < render.outputs.size(); ++i) {
            paths.push_back(directory.file(("out" + std::to_string(i) + ".wav").c_str()));
            file->storeValue(render.outputs[i].get(), String(paths.back().c_str()));
            mode->storeValue(render.outputs[i].get(), i < errorModes.size() ? errorModes[i] : 0);
            ports.push_back(std::make_unique<engine::AudioOutport>(CHUNK, 2));
            outports.push_back(ports.back().get());
        }
        task = std::make_unique<RealtimeBounceRenderTask>(
            std::vector<SmartPtr<base::core::RefCountable>>{}, std::move(outports), std::vector<int32_t>(latencies),
            render.callback.get(), int32_t(engine::SampleDescription::float32), false, 0, 48000.0);
    }

    // One chunk; the task's answer (true while the render goes on).
    bool chunk()
    {
        for (const auto& port : ports) {
            engine::AudioBuffer* buffer = port->getBuffer();
            buffer->layout = 2;
            for (uint32_t f = 0; f < CHUNK; ++f) {
                buffer->samples()[2 * f] = float(processed + f) / 8388608.0f;
                buffer->samples()[2 * f + 1] = -float(processed + f) / 8388608.0f;
            }
        }
        for (uint32_t f = 0; f < CHUNK; ++f) {
            positions[f] = int64_t(processed + f) * FRAME_STEP;
        }
        engine::Context& context = render.block(positions[0], CHUNK);
        context.beatTimeTable = positions;
        // The transport's grid tick at the start.
        engine::BeatEvent start = {};
        if (processed == 0) {
            context.beatEvents = &start;
            context.beatEventCount = 1;
        }
        task->beginChunk();
        const bool goesOn = task->processBlock(&context);
        context.beatTimeTable = nullptr;
        context.beatEvents = nullptr;
        context.beatEventCount = 0;
        processed += CHUNK;
        return goesOn;
    }

    // Chunks until the task answers false (at most `limit`); the 1-based
    // count of that chunk, or 0.
    int32_t runToTheEnd(int32_t limit = 64)
    {
        for (int32_t n = 1; n <= limit; ++n) {
            if (!chunk()) {
                return n;
            }
        }
        return 0;
    }

    // The left samples of output `index`'s file, once every file is closed.
    std::vector<float> leftSamples(std::size_t index)
    {
        SF_INFO info{};
        SNDFILE* file = sf_open(paths[index].c_str(), SFM_READ, &info);
        if (file == nullptr) {
            return {};
        }
        std::vector<float> frames(std::size_t(info.frames) * std::size_t(info.channels));
        sf_readf_float(file, frames.data(), info.frames);
        sf_close(file);
        std::vector<float> left;
        for (std::size_t i = 0; i < frames.size(); i += std::size_t(info.channels)) {
            left.push_back(frames[i]);
        }
        return left;
    }

    bool hasWarpChunk(std::size_t index) const
    {
        const std::vector<uint8_t> bytes = tmo::test::readFileBytes(paths[index]);
        return std::string(bytes.begin(), bytes.end()).find("QNBM") != std::string::npos;
    }

    Render& render;
    base::core::test::TempDir directory;
    std::vector<std::string> paths;
    std::vector<std::unique_ptr<engine::AudioOutport>> ports;
    std::unique_ptr<RealtimeBounceRenderTask> task;
    int64_t positions[CHUNK] = {};
    uint32_t processed = 0;
};

TEST(RealtimeBounce, EachOutputWritesExactlyTheRenderedFramesDelayedByItsLatencyAndTheRenderFinishesOnce)
{
    struct Case {
        std::vector<int32_t> latencies;
        int32_t finishingChunk; // the chunk after the one that wrote the last frame of the latest output
    };
    const Case cases[] = {
        {{64}, 6},
        {{0, 300}, 7},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.latencies));
        Render render(int32_t(c.latencies.size()), 1.0, BounceProgressCallback::Mode::realTime);
        Bounce bounce(render, c.latencies);
        EXPECT_EQ(bounce.runToTheEnd(), c.finishingChunk);
        // Finished once: later chunks change nothing.
        EXPECT_TRUE(bounce.chunk());
        bounce.task->waitForWriters();
        EXPECT_FALSE(bounce.task->writersDone.tryAcquire());

        // The start's grid tick, then one final warp marker: the task's
        // length against the first file's.
        using Markers = std::vector<std::pair<double, double>>;
        EXPECT_EQ(render.task->markers, (Markers{{0.0, 0.0}, {1.0, 1024.0 / 48000.0}}));
        for (std::size_t i = 0; i < c.latencies.size(); ++i) {
            const std::vector<float> left = bounce.leftSamples(i);
            ASSERT_EQ(left.size(), 1024u) << i;
            EXPECT_EQ(left.front(), float(c.latencies[i]) / 8388608.0f) << i;
            EXPECT_EQ(left.back(), float(c.latencies[i] + 1023) / 8388608.0f) << i;
            EXPECT_TRUE(bounce.hasWarpChunk(i)) << i;
        }
    }
}

TEST(RealtimeBounce, ACancelOrEveryOutputFailingClosesTheFilesWithoutTheFinalMarker)
{
    {
        Render render(2, 1.0, BounceProgressCallback::Mode::realTime);
        Bounce bounce(render, {0, 0});
        EXPECT_TRUE(bounce.chunk());
        render.cancel();
        EXPECT_FALSE(bounce.chunk());
        EXPECT_TRUE(bounce.chunk());
        bounce.task->waitForWriters();
        // The start's grid tick only: a file needs two points for its chunk.
        EXPECT_EQ(render.task->markers.size(), 1u);
        for (std::size_t i = 0; i < 2; ++i) {
            EXPECT_EQ(bounce.leftSamples(i).size(), 256u) << i;
            EXPECT_FALSE(bounce.hasWarpChunk(i)) << i;
        }
        EXPECT_FALSE(render.project.root().getTransportNode()->playing);
    }
    {
        // No outputs: the first chunk ends it.
        Render render(0, 1.0, BounceProgressCallback::Mode::realTime);
        Bounce bounce(render, {});
        EXPECT_FALSE(bounce.chunk());
        bounce.task->waitForWriters();
    }
}

TEST(RealtimeBounce, AFailingFileMarksItsOutputAndTheRenderOfTheOthersGoesOn)
{
    struct Case {
        int32_t mode;
        const char* message;
    };
    const Case cases[] = {
        {1, "Simulated error opening file for bouncing"},
        {2, "Simulated error writing bounced audio data"},
        {3, "Simulated error closing bounced audio file"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mode);
        Render render(2, 1.0, BounceProgressCallback::Mode::realTime);
        Bounce bounce(render, {0, 0}, {c.mode, 0});
        EXPECT_EQ(bounce.runToTheEnd(), 5);
        bounce.task->waitForWriters();
        EXPECT_TRUE(render.outputs[0]->hasFailed());
        EXPECT_EQ(render.outputs[0]->getErrorMessage().toStdString(), c.message);
        EXPECT_EQ(render.callback->failedOutputCount.load(), 1);
        EXPECT_FALSE(render.outputs[1]->hasFailed());
        EXPECT_EQ(bounce.leftSamples(1).size(), 1024u);
    }
    {
        // The only output failing at its open stops the render at the next
        // chunk once the writer has tried.
        Render render(1, 1.0, BounceProgressCallback::Mode::realTime);
        Bounce bounce(render, {0}, {1});
        SampleBackgroundWriter::waitForPendingTasks();
        EXPECT_EQ(render.callback->failedOutputCount.load(), 1);
        EXPECT_FALSE(bounce.chunk());
        bounce.task->waitForWriters();
        EXPECT_TRUE(render.task->markers.empty());
    }
}

} // namespace
} // namespace tmo::core
