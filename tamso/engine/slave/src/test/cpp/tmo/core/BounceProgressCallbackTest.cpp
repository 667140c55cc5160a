// The render's per-block callback on scripted blocks of the root's context:
// how many frames of a block belong to the render, when it stops, the
// progress it writes, the warp markers it reports and where it leaves the
// transport.

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "ProjectFixture.h"
#include "engine/core/Context.h"
#include "modrix/core/DoubleAttributeDefinition.h"
#include "tmo/core/AudioRenderingSubTask.h"
#include "tmo/core/BounceProgressCallback.h"
#include "tmo/core/RenderingTask.h"
#include "tmo/core/Transport.h"
#include "tmo/core/TransportNode.h"

namespace tmo::core {
namespace {

using base::core::SmartPtr;
using base::core::String;

// Beat positions are fixed-point with 32 fractional bits, so half a beat is BEAT / 2 = 2^31. The
// cast comes before the shift because shifting a 32-bit int by 32 is undefined.
constexpr int64_t BEAT = int64_t(1) << 32;

// Keeps the warp markers the callback reports to the user interface.
class LoggingTask final : public RenderingTask {
public:
    void addWarpMarker(double beats, double seconds) override { markers.emplace_back(beats, seconds); }
    std::vector<std::pair<double, double>> markers;
};

struct Render {
    Render(int32_t outputCount, double end)
    {
        task = SmartPtr<LoggingTask>(new LoggingTask());
        task->initRelationships();
        auto* definition = task->getClassDefinition();
        // The casts here are unchecked, so each name has to belong to a double attribute of the
        // task's class.
        static_cast<modrix::core::DoubleAttributeDefinition*>(definition->getMember(String("start_beat_time")))
            ->storeValue(task.get(), 0.0);
        static_cast<modrix::core::DoubleAttributeDefinition*>(definition->getMember(String("end_beat_time")))
            ->storeValue(task.get(), end);
        for (int32_t i = 0; i < outputCount; ++i) {
            outputs.push_back(test::makeObject<AudioRenderingSubTask>(
                test::coreModule().audioRenderingSubTaskClass.get()));
        }
        // The callback gets plain pointers while `outputs` keeps the references. An output count
        // of 0 leaves this list empty, which one of the tests relies on.
        std::vector<AudioRenderingSubTask*> raw;
        for (const auto& output : outputs) {
            raw.push_back(output.get());
        }
        callback = std::make_unique<BounceProgressCallback>(task.get(), raw, &project.root(), project.document.get(),
                                                            nullptr, cell);
    }

    // The root's context as a playing transport at 120 BPM and 48 kHz leaves
    // it for a block of `frames` starting at `position`.
    engine::Context& block(int64_t position, uint32_t frames = 512)
    {
        // Successive calls overwrite the same context object and also clear its beat events, so a
        // test that wants ticks has to set them after this call. The context points at this
        // object's `tempo`, so it must not be used once the Render is gone.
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

    // The progress is the double in the first eight bytes of the cell; memcpy reads it without
    // breaking the aliasing rules.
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
    // Memory shared with the callback: it writes the progress as a double at the front, and the
    // test raises a 32-bit cancel flag at CANCEL_OFFSET. All zeros means no progress and no
    // cancellation.
    alignas(8) uint8_t cell[16] = {};
    SmartPtr<LoggingTask> task;
    std::vector<SmartPtr<AudioRenderingSubTask>> outputs;
    // Declared last so that it is destroyed first, while the project, cell, task and outputs it
    // was given pointers to still exist.
    std::unique_ptr<BounceProgressCallback> callback;
};

// One beat is 24000 frames at 120 BPM and 48 kHz.
int64_t framesToBeats(int64_t frames)
{
    // The conversion cuts off the fraction: 100 frames are 2^32 / 240 = 17895697.07 units and give
    // 17895697. An end placed this way lies a hair less than 100 frames into the block, and the
    // callback still has to answer 100.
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
    // The block before began 100 frames ahead of the end and is 512 long, so this one starts 512 -
    // 100 = 412 frames past it. A finished range answers 0, as opposed to the -1 of a render that
    // is stopped.
    render.block(BEAT + framesToBeats(412));
    EXPECT_EQ(render.callback->getFramesToRender(), 0);
}

TEST(BounceProgressCallback, StopsWhenCancelledOrWhenEveryOutputFailedButTheEndWins)
{
    {
        // Neither output has failed and the end is far off, so the -1 can only come from the
        // cancel flag.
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
        // The count is set by hand. One failure out of two leaves an output worth rendering for;
        // only when the count reaches the number of outputs does the answer turn to -1.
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
    // The range has to outlast the loop: 70 blocks of 512 frames are 35840 frames, about 1.5 of
    // the 4 beats, so no block is cut short.
    Render render(1, 4.0);
    int64_t position = 0;
    std::vector<int32_t> writtenOn;
    double last = -1;
    // Progress is never negative here, so -1 in the cell makes the very first write show up as a
    // change. Later writes show up too, because the position grows with each block.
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
        // Four beats are 96000 frames, so call 0 writes about 511 / 96000 = 0.0053 and call 32
        // about (32 * 512 + 511) / 96000 = 0.176.
        position += framesToBeats(512);
    }
    EXPECT_EQ(writtenOn, (std::vector<int32_t>{0, 32, 64}));
}

TEST(BounceProgressCallback, ReportsTheGridTicksOfTheRenderedRangeAsWarpMarkers)
{
    Render render(1, 1.0);
    // This block is needed for its frame count: the marker time expected below includes its 512
    // frames.
    render.block(0);
    ASSERT_EQ(render.callback->getFramesToRender(), 512);
    engine::BeatEvent ticks[2] = {};
    ticks[0].position = BEAT / 2;
    // Sample times are fixed-point as well, with the whole frames in the upper 32 bits: this tick
    // falls 10 frames into its block.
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
    // The time comes from the frames rendered so far plus the tick's offset, 522 / 48000 =
    // 0.010875 s, and not from its beat position, which would be 0.25 s at 120 BPM.
    EXPECT_DOUBLE_EQ(render.task->markers[0].second, (512.0 + 10.0) / 48000.0);
}

TEST(BounceProgressCallback, PlaysTheTransportFromTheStartAndStopsItWherePlaybackStarts)
{
    Render render(1, 1.0);
    TransportNode* transport = render.project.root().getTransportNode();
    ASSERT_NE(transport, nullptr);
    // A position away from the start, so that the move to 0 can be seen; the same is done again
    // before the reset.
    transport->playPosition = 7 * BEAT;
    render.callback->moveTransportToStart();
    EXPECT_TRUE(transport->playing);
    EXPECT_EQ(transport->playPosition, 0);
    EXPECT_EQ(transport->startPosition, 0);
    EXPECT_TRUE(transport->renderMode);
    transport->playPosition = 3 * BEAT;
    render.callback->resetTransportToStart();
    EXPECT_EQ(transport->playPosition, 0);
    render.callback->stopAtEnd();
    EXPECT_FALSE(transport->playing);
    // Stopping goes to the document's playback start time, scaled from beats to fixed point, and
    // not to the start of the rendered range.
    EXPECT_EQ(transport->playPosition, int64_t(render.project.document->getTransport()->getPlaybackStartTime() * BEAT));
}

} // namespace
} // namespace tmo::core
