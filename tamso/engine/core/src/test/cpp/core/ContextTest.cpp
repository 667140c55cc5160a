// The processing context's timing operations: beat times from tempo or tables, sequencer times on the block's
// timeline, seconds through a tempo map, and the derived contexts of the oversampled rates.

#include "engine/core/Context.h"

#include <gtest/gtest.h>

#include <cmath>

namespace engine::test {
namespace {

constexpr std::int64_t kBeat = std::int64_t(1) << 32;

Context baseContext() {
    static const double tempo = 120.0;
    Context context;
    context.sampleRate = 48000;
    context.inverseSampleRate = 1.0 / 48000;
    context.tempo = &tempo;
    context.secondsPerBeat = 0.5;
    context.oversamplingFactor = 1.0;
    context.oversampling = getOversamplingOneX();
    context.chunkLength = 64;
    context.blockBeatTime = 3 * kBeat;
    return context;
}

TEST(ContextTest, BeatTimeFromTempoOrTable) {
    Context context = baseContext();
    context.advancing = true;
    EXPECT_EQ(4 * kBeat, context.getBeatTimeAt(24000)); // half a second at 120 beats per minute
    EXPECT_EQ(3 * kBeat, context.getBeatTimeAt(0));
    context.advancing = false;
    EXPECT_EQ(3 * kBeat, context.getBeatTimeAt(24000));

    std::int64_t table[16];
    for (int i = 0; i < 16; ++i)
        table[i] = 100 + i;
    context.beatTimeTable = table;
    context.oversamplingFactor = 2.0;
    EXPECT_EQ(105, context.getBeatTimeAt(10));
}

TEST(ContextTest, SequencerTimeUsesFrameRoundedUp) {
    Context context = baseContext();
    std::int64_t beats[8], timeline[8];
    for (int i = 0; i < 8; ++i) {
        beats[i] = 1000 * i;
        timeline[i] = 1000 * i + 7 * (i + 1);
    }
    context.beatTimeTable = beats;
    context.timelineTimeTable = timeline;
    struct Row {
        std::int64_t framePosition;
        std::int64_t mapped; // of time 0
    } rows[] = {{3 * kBeat + kBeat / 4, 35}, {3 * kBeat, 28}, {0, 7}};
    for (const Row& row : rows)
        EXPECT_EQ(row.mapped, context.mapSequencerTimeToBlock(0, row.framePosition)) << row.framePosition;
    // Without tables both timelines advance alike: the time is unchanged.
    Context plain = baseContext();
    plain.advancing = true;
    plain.blockTimelineTime = plain.blockBeatTime + 5;
    EXPECT_EQ(kBeat + 5, plain.mapSequencerTimeToBlock(kBeat, 10 * kBeat));
}

TEST(ContextTest, SecondsBetweenBeatsThroughTempoMap) {
    Context context = baseContext();
    EXPECT_DOUBLE_EQ(2.0, context.getSecondsBetween(0, 4 * kBeat)); // no map: secondsPerBeat
    // Segment 0: 120 bpm from beat 0; segment 1 from beat 4 (2 s): a ramp with seconds = ln(x - 3) + 2.
    double map[16] = {0, 0, 120, 0, 0, 0, 0, 0, 4, 2, 60, 1, 1, -3, 0, 0};
    context.tempoMap = map;
    context.tempoMapSize = 16;
    context.tempoMapActive = true;
    EXPECT_DOUBLE_EQ(2.0, context.getSecondsBetween(0, 4 * kBeat));
    EXPECT_DOUBLE_EQ(1.0, context.getSecondsBetween(kBeat, 3 * kBeat));
    EXPECT_NEAR(std::log(2.0), context.getSecondsBetween(4 * kBeat, 5 * kBeat), 1e-12);
    // A map shorter than one segment counts as none.
    context.tempoMapSize = 4;
    EXPECT_DOUBLE_EQ(2.0, context.getSecondsBetween(0, 4 * kBeat) / 1.0);
    context.tempoMapActive = false;
    context.tempoMapSize = 16;
    EXPECT_DOUBLE_EQ(0.5, context.getSecondsBetween(4 * kBeat, 5 * kBeat));
}

TEST(ContextTest, OversampledContextScalesRateFields) {
    Context base = baseContext();
    base.sampleFrame = 1000;
    base.latencyFrames = 10;
    Context fourTimes, same;
    base.createOversampledContext(fourTimes, getOversampling(2));
    EXPECT_EQ(&fourTimes, base.oversampledContexts[1]);
    EXPECT_EQ(192000.0, fourTimes.sampleRate);
    EXPECT_EQ(1.0 / 192000, fourTimes.inverseSampleRate);
    EXPECT_EQ(256u, fourTimes.chunkLength);
    EXPECT_EQ(4000u, fourTimes.sampleFrame);
    EXPECT_EQ(4.0, fourTimes.oversamplingFactor);
    EXPECT_EQ(40, fourTimes.latencyFrames);
    EXPECT_EQ(2u, fourTimes.oversampling->type);
    EXPECT_EQ(nullptr, fourTimes.oversampledContexts[1]);
    EXPECT_EQ(base.blockBeatTime, fourTimes.blockBeatTime);

    // The 48 kHz family rate at 48 kHz is the same rate: copied unscaled, registered.
    base.createOversampledContext(same, getOversampling(5));
    EXPECT_EQ(&same, base.oversampledContexts[4]);
    EXPECT_EQ(48000.0, same.sampleRate);
    EXPECT_EQ(64u, same.chunkLength);
    EXPECT_EQ(1000u, same.sampleFrame);
    EXPECT_EQ(0u, same.oversampling->type);
    EXPECT_EQ(&fourTimes, base.oversampledContexts[1]);
}

} // namespace
} // namespace engine::test
