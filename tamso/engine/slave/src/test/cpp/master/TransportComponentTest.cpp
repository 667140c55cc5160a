// The transport component: its outports follow a hand-made transport
// history, read late by the absolute delay, and its model attributes reach
// the node. The history is a ring of `DEPTH` frames in which frame F plays
// at F / 16 beats (continuous time F / 8), so an expected value names the
// frame it comes from.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <numbers>
#include <vector>

#include "base/core/SmartPtr.h"
#include "engine/core/Arguments.h"
#include "engine/core/Context.h"
#include "engine/event/EventBuffer.h"
#include "engine/port/Outport.h"
#include "engine/vector/AudioBuffer.h"
#include "tmo/common_atoms/TamsoCommonAtomsModule.h"
#include "tmo/master/TransportComponent.h"
#include "tmo/master/TransportComponentNode.h"
#include "tmo/test/EngineModel.h"
#include "tmo/test/RecordingNodeManager.h"
#include "tmo/test/RequiredTargets.h"

namespace tmo::common_atoms {
namespace {

constexpr int32_t DEPTH = 2048;
constexpr double RATE = 1024.0; // the ring holds two seconds
// With all 64 bits set, every output counts as connected.
constexpr int64_t ALL = -1;

using Bools = std::vector<std::pair<int32_t, bool>>; // (event time, value)

// A test calls make(), then run() per block, and reads the ports of the last block. Tests with
// several cases call TearDown() and make() again; the history, the context and the frame counter
// carry on across those rounds.
class TransportComponentTest : public ::testing::Test {
protected:
    void make(int64_t mask = ALL, bool wide = false, int32_t delay = 0)
    {
        test::engineModel();
        uint32_t nextId = 1;
        object = test::makeWithRequiredTargets(TamsoCommonAtomsModule::instance->transportComponentClass.get(), nextId);
        component = dynamic_cast<TransportComponent*>(object.get());
        // These attributes are set before createNode because the node reads them while it is being
        // built. Later changes reach it as messages.
        component->setAbsoluteDelay(delay);
        component->setUseDoublePrecisionBeattime(wide);
        component->setOutputConnectionMask(mask);
        node = component->createNode<TransportComponentNode>();
        // run() calls processFunc directly, so it has to be chosen before the first block.
        node->updateProcessFunc();
        // Each message a setter queues is passed to the node at once, so a changed attribute
        // counts from the next run() without an engine delivering it.
        manager.inspect = [this](uint32_t id, const engine::Arguments& arguments) {
            node->processMessage(id, &arguments);
        };
    }
    // gtest calls this once more after tests that already called it by hand, so the second
    // takeNode has to yield null for the delete to be harmless.
    void TearDown() override
    {
        if (component != nullptr) {
            delete component->takeNode();
        }
    }

    // Appends one block of `frames` to the history (first frame flagged with
    // `firstFlags`), then runs the node on it.
    void run(int32_t frames, bool playing, uint8_t firstFlags = 0)
    {
        push(frames, playing, firstFlags);
        node->processFunc.call(&context);
    }
    // The history part of run().
    void push(int32_t frames, bool playing, uint8_t firstFlags = 0)
    {
        // `frame` is an absolute count that keeps growing; only the ring index wraps. Frame 10000
        // lands at index 1808, with position 10000 / 16 = 625 beats and continuous time 1250.
        for (int32_t f = 0; f < frames; ++f, ++frame) {
            const std::size_t index = std::size_t(frame % DEPTH);
            // Bit 0 says that the transport plays, for each frame. `firstFlags` is added to the
            // block's first frame alone; the tests pass 2 with a start and 4 with a stop.
            flags[index] = uint8_t((playing ? 1 : 0) | (f == 0 ? firstFlags : 0));
            positions[index] = frame << 28;
            continuous[index] = frame << 29;
            advances[index] = playing ? int64_t(1) << 28 : 0;
            // The tempo cycles through 100 to 106, so reading a neighbouring frame by mistake
            // gives a different value.
            tempos[index] = 100.0 + double(frame % 7);
        }
        // The loop has already moved `frame` past the block, so the newest entry is one before it.
        const int32_t newest = int32_t((frame - 1) % DEPTH);
        context.chunkLength = uint32_t(frames);
        context.sampleRate = RATE;
        context.inverseSampleRate = 1.0 / RATE;
        // The time of the block's first frame. For a first block of 64 frames it is (10064 - 64) /
        // 1024 = 9.765625 seconds.
        context.secondsPosition = double(frame - frames) / RATE;
        // The default increment is 1/64 beat, unlike the 1/16 in the history, so an expected value
        // shows which of the two the node used.
        context.advancePerSample = int64_t(1) << 26;
        context.advancing = playing;
        context.transportFlagHistory = {newest, DEPTH, flags.data()};
        context.positionHistory = {newest, DEPTH, positions.data()};
        context.continuousHistory = {newest, DEPTH, continuous.data()};
        context.advanceHistory = {newest, DEPTH, advances.data()};
        context.tempoHistory = {newest, DEPTH, tempos.data()};
    }

    // The frame that sample i of the last block reads with delay d.
    int64_t source(int32_t i, int64_t d) const
    {
        // Without delay, the last sample reads the newest frame, frame - 1, and the first reads
        // frame - n. Each frame of delay moves this back by one; the max holds negative delays at
        // the newest frame. The 64-bit type keeps the sum from overflowing at extreme delays.
        const int64_t n = context.chunkLength;
        return frame - 1 - std::max<int64_t>(d + n - 1 - i, 0);
    }
    double value(uint32_t port, int32_t i) const
    {
        const engine::AudioBuffer& buffer = *static_cast<engine::AudioOutport*>(node->getOutport(port))->getBuffer();
        // A compressed buffer holds one value for the whole block, so any sample index has to read
        // entry 0.
        const int32_t at = buffer.isCompressed() ? 0 : i;
        // A sample size of 8 bytes means doubles; otherwise the floats are widened so that both
        // widths compare alike.
        return buffer.sampleSize == 8 ? buffer.samples64()[at] : double(buffer.samples()[at]);
    }
    Bools bools(uint32_t port) const
    {
        const engine::EventBufferBase& buffer = *static_cast<engine::EventOutport*>(node->getOutport(port))->getBuffer();
        Bools list;
        for (uint32_t k = 0; k < buffer.count; ++k) {
            list.emplace_back(buffer.timeAt(k), buffer.event<engine::BoolEvent>(k).value);
        }
        return list;
    }

    test::RecordingNodeManager manager;
    test::ActiveNodeManager active{manager};
    base::core::SmartPtr<modrix::core::ModelObject> object;
    TransportComponent* component = nullptr;
    TransportComponentNode* node = nullptr;
    engine::Context context;
    // Starting beyond DEPTH keeps frame numbers positive even when reading a whole ring back:
    // 10000 - 2048 = 7952.
    int64_t frame = 10000;
    std::vector<uint8_t> flags = std::vector<uint8_t>(DEPTH);
    std::vector<int64_t> positions = std::vector<int64_t>(DEPTH), continuous = std::vector<int64_t>(DEPTH),
                         advances = std::vector<int64_t>(DEPTH);
    std::vector<double> tempos = std::vector<double>(DEPTH);
};

constexpr int32_t CARRIED = engine::kCarriedOver;

TEST_F(TransportComponentTest, DelayedOutputsReadTheHistoryLate)
{
    // Delays past the ring are held at its depth minus the block; negative
    // ones read the newest frame.
    struct Row {
        int32_t delay;
        int64_t effective;
    };
    // The delay of 1'000'000'000 is held at 2048 - 64 = 1984, where sample 0 reads frame - 2048,
    // the oldest entry of the ring. The negative rows keep their value because source() limits
    // them itself, while the seconds below use them in full.
    for (const Row row : {Row{0, 0}, Row{5, 5}, Row{1000, 1000}, Row{1'000'000'000, DEPTH - 64},
                          Row{-1'000'000'000, -1'000'000'000}, Row{INT32_MIN, INT32_MIN}}) {
        for (const bool wide : {false, true}) {
            SCOPED_TRACE(testing::Message() << "delay " << row.delay << (wide ? " 64-bit" : " 32-bit"));
            make(ALL, wide, row.delay);
            // Fills the whole ring without running the node, so that the longest delay also reads
            // written frames.
            push(DEPTH, true);
            run(64, true);
            // With a delay of 5, sample 4 reads the last frame of the previous history and sample
            // 5 the first frame of this block, so the pair covers the seam.
            for (int32_t i : {0, 4, 5, 63}) {
                const int64_t f = source(i, row.effective);
                EXPECT_EQ(value(1, i), double(f) / 16) << i;
                EXPECT_EQ(value(7, i), double(f) / 8) << i;
                EXPECT_FLOAT_EQ(value(4, i), 100.0 + double(f % 7)) << i;
                EXPECT_EQ(value(2, i), 1.0 / 16) << i;
                // Seconds are worked out from the block's start time, not looked up in the ring,
                // so a negative delay runs ahead of the newest frame instead of stopping there.
                const double seconds = double(frame - 64 + i - row.effective) / RATE;
                // The 32-bit tolerance grows with the value, as a float's rounding error does.
                EXPECT_NEAR(value(3, i), seconds, wide ? 1e-9 : std::abs(seconds) * 1e-7) << i;
            }
            TearDown();
        }
    }
}

TEST_F(TransportComponentTest, PlayingSwitchesWhereTheDelayedReaderSeesTheStart)
{
    make(ALL, false, 256);
    run(512, false);
    EXPECT_EQ(bools(0), (Bools{{0, false}}));
    // The start is at the block's first frame, but a reader 256 frames late meets it at sample
    // 256, and 256 * 256 = 65536 in event time.
    run(512, true, 2);
    EXPECT_EQ(bools(0), (Bools{{CARRIED, false}, {65536, true}}));
    run(512, true);
    EXPECT_EQ(bools(0), (Bools{{CARRIED, true}}));
    run(512, false, 4);
    EXPECT_EQ(bools(0), (Bools{{CARRIED, true}, {65536, false}}));
    // Beats per sample: the transport's increments while the delayed frames
    // played, the default increment after.
    EXPECT_EQ(value(2, 255), 1.0 / 16);
    // Sample 256 reads the first stopped frame, whose increment in the history is 0, so 1/64 can
    // come only from the context's advancePerSample.
    EXPECT_EQ(value(2, 256), 1.0 / 64);
}

TEST_F(TransportComponentTest, PendingLaunchSwitchesAtItsDelayedArrival)
{
    struct Row {
        const char* name;
        int32_t delay;
        int32_t arrival; // relative to the block start; INT32_MIN none
        bool pending;
        bool carried;
        Bools expected;
    };
    // The switch comes at arrival plus delay: -100 + 300 gives frame 200. A sum before the block,
    // -1000 + 300, acts at offset 0. A sum past its 512 frames, -10 + 600 = 590, has not arrived
    // yet, so the output still turns to pending.
    const Row rows[] = {
        {"reached 100 frames earlier, delay 300", 300, -100, false, true, {{CARRIED, true}, {200 * 256, false}}},
        {"reached in this block, no delay", 0, 10, false, true, {{CARRIED, true}, {10 * 256, false}}},
        {"reached long ago", 300, -1000, false, true, {{CARRIED, true}, {0, false}}},
        {"none, pending", 0, INT32_MIN, true, false, {{CARRIED, false}, {0, true}}},
        {"none, huge delay", 1'000'000'000, INT32_MIN, false, false, {{CARRIED, false}}},
        {"arrival beyond the block", 600, -10, false, false, {{CARRIED, false}, {0, true}}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // Only bit 8 is set, so port 8 is computed with the others disconnected.
        make(int64_t(1) << 8, false, row.delay);
        // The first block puts the row's `carried` state into the outport; the second then has a
        // known state to switch from.
        context.queuedLaunchPending = row.carried;
        context.lastQueuedLaunchReachedAt = INT32_MIN;
        run(512, true);
        ASSERT_EQ(bools(8), (Bools{{0, row.carried}}));
        context.queuedLaunchPending = row.pending;
        context.lastQueuedLaunchReachedAt = row.arrival;
        run(512, true);
        EXPECT_EQ(bools(8), row.expected);
        TearDown();
    }
}

TEST_F(TransportComponentTest, BarLengthFollowsTheSignatureOfEachFrame)
{
    make();
    run(8, true);
    for (int32_t i = 0; i < 8; ++i) {
        // Without a table in the context, a bar counts as four beats.
        EXPECT_EQ(value(9, i), 4.0) << "no table";
    }
    std::vector<engine::TimeSignatureValue> table(8, engine::TimeSignatureValue::kDefault);
    const uint32_t threeFour = (3u << 26) | (2u << 4) | 4u;
    // A second numerator can sit from bit 20, and the two add up: (4 + 3) * 4 / 8 = 3.5 beats.
    const uint32_t sevenEight = (4u << 26) | (3u << 20) | (3u << 4) | 4u;
    table[3].timeSignature.signature = threeFour;
    table[4].timeSignature.signature = threeFour;
    table[5].timeSignature.signature = sevenEight;
    // A signature of 0 has no numerator, and its bar length is expected to be 0.
    table[6].timeSignature.signature = 0;
    table[7].timeSignature.signature = 0;
    // The table is read by frame, so it needs an entry for each of the 8 frames run below, and it
    // must outlive that run.
    context.timeSignatures = table.data();
    run(8, true);
    const double expected[8] = {4, 4, 4, 3, 3, 3.5, 0, 0};
    for (int32_t i = 0; i < 8; ++i) {
        EXPECT_EQ(value(9, i), expected[i]) << i;
    }
}

TEST_F(TransportComponentTest, ShuffleBendsThePositionAndVanishesWithTheGrooveOff)
{
    for (const bool wide : {false, true}) {
        SCOPED_TRACE(wide ? "64-bit" : "32-bit");
        make(ALL, wide);
        // The block starts at 10003 / 16 = 625.1875 beats. On whole beats the shuffle term is
        // zero, and bent and plain positions could not be told apart.
        frame = 10000 + 3; // positions with fractions of a beat
        run(16, true);
        for (int32_t i = 0; i < 16; ++i) {
            EXPECT_EQ(value(6, i), value(1, i)) << i;
        }
        EXPECT_EQ(value(13, 0), 0.0);
        EXPECT_EQ(value(14, 0), 0.0);
        context.shuffleFactor = 1;
        context.shuffleAmount = 0.5f;
        run(16, true);
        EXPECT_EQ(value(13, 5), 1.0);
        EXPECT_EQ(value(14, 5), 0.5);
        for (int32_t i = 0; i < 16; ++i) {
            const double x = value(1, i);
            const double fraction = x - std::trunc(x);
            // The bend is zero on the beat and largest halfway. Sample 5 plays frame 10024 at
            // 626.5 beats, where 0.5 * (1 - cos(pi)) / 16 = 0.0625, giving 626.4375. Near 626 a
            // float moves in steps of about 0.00006, hence the wider tolerance.
            EXPECT_NEAR(value(6, i), x - 0.5 * (1 - std::cos(2 * std::numbers::pi * fraction)) / 16, wide ? 1e-9 : 1e-4)
                << i;
        }
        TearDown();
        // The context outlives the pass, and the next one first checks the position with the
        // groove off.
        context.shuffleFactor = context.shuffleAmount = 0;
    }
}

TEST_F(TransportComponentTest, OnlyConnectedOutputsAreComputed)
{
    // The first field is the beat, 3 and 13 / 2 = 6.5; the fifth is the frame offset with 32
    // fractional bits, 5 and just above 9. The second offset is rounded up to frame 10.
    const engine::BeatEvent ticks[2] = {{int64_t(3) << 32, 1, 0, 0, uint64_t(5) << 32, 1.0f},
                                        {int64_t(13) << 31, 1, 0, 1, (uint64_t(9) << 32) + 1, 1.0f}};
    context.beatEvents = ticks;
    context.beatEventCount = 2;
    context.realtime = true;
    make(0);
    run(32, true, 2);
    // Port 10 reports its state even with an empty mask, while port 0 and the grid stay without
    // events.
    EXPECT_EQ(bools(10), (Bools{{0, true}}));
    EXPECT_EQ(bools(0), (Bools{}));
    EXPECT_EQ(static_cast<engine::EventOutport*>(node->getOutport(5))->getBuffer()->count, 0);
    EXPECT_EQ(value(1, 3), 0.0);

    component->setOutputConnectionMask(ALL);
    run(32, true);
    // Port 10 sends its state again at offset 0 beside the carried event. Port 0 had sent nothing
    // before, so its first event comes without a carried one.
    EXPECT_EQ(bools(10), (Bools{{CARRIED, true}, {0, true}}));
    EXPECT_EQ(bools(0), (Bools{{0, true}}));
    const engine::EventBufferBase& grid = *static_cast<engine::EventOutport*>(node->getOutport(5))->getBuffer();
    ASSERT_EQ(grid.count, 2);
    EXPECT_EQ(grid.timeAt(0), 5 * 256);
    EXPECT_EQ(grid.event<engine::FloatEvent>(0).value, 3.0f);
    EXPECT_EQ(grid.timeAt(1), 10 * 256); // a tick between frames sounds at the next one
    EXPECT_EQ(grid.event<engine::FloatEvent>(1).value, 6.5f);

    // With the mask cleared again the outputs keep what they hold.
    component->setOutputConnectionMask(0);
    const double before = value(1, 3);
    run(32, true);
    // The last state is still carried so that a reader finds it, but the grid's ticks belong to
    // one block and are dropped.
    EXPECT_EQ(bools(0), (Bools{{CARRIED, true}}));
    EXPECT_EQ(grid.count, 0);
    // The transport moved on by 32 / 16 = 2 beats, yet the disconnected position output keeps its
    // old sample.
    EXPECT_EQ(value(1, 3), before);
}

TEST_F(TransportComponentTest, ModelAttributesReachTheNode)
{
    make(ALL, false, 17);
    EXPECT_EQ(node->getAbsoluteDelay(), 17); // read when the node was built
    component->setAbsoluteDelay(-3);
    // Bit 40 lies above 32 bits, so the mask would arrive as 0 if any step on the way narrowed it.
    component->setOutputConnectionMask(int64_t(1) << 40);
    EXPECT_EQ(node->getAbsoluteDelay(), -3);
    EXPECT_EQ(node->getConnectionMask(), int64_t(1) << 40);
    // Setting an unchanged value still reaches the node.
    manager.records.clear();
    component->setAbsoluteDelay(-3);
    EXPECT_EQ(manager.messages().size(), 1u);
    EXPECT_EQ(node->getOutputPortType(0), 26u);
    EXPECT_EQ(node->getOutputPortType(5), 9u);
    EXPECT_EQ(node->getOutputPortType(15), 30u);
    // Port 15 reports a type and still has no outport, so a type alone does not mean that
    // getOutport gives a pointer.
    EXPECT_EQ(node->getOutport(15), nullptr);
}

TEST_F(TransportComponentTest, AWidthSwitchKeepsTheOldOutportsReadable)
{
    make();
    run(64, true);
    const engine::Outport* narrowPosition = node->getOutport(1);
    EXPECT_EQ(node->getOutputPortType(1), 0u);
    component->setUseDoublePrecisionBeattime(true);
    EXPECT_EQ(node->getOutputPortType(1), 4u);
    // The switch changes the position's type, while beats per sample on port 2 keeps the narrow
    // one.
    EXPECT_EQ(node->getOutputPortType(2), 0u);
    const engine::Outport* widePosition = node->getOutport(1);
    ASSERT_NE(widePosition, narrowPosition);
    EXPECT_EQ(node->getOutport(2), node->getOutport(2));
    run(64, true);
    // A consumer that has not reconnected yet still reads the 32-bit outport.
    const engine::AudioBuffer& old = *static_cast<const engine::AudioOutport*>(narrowPosition)->getBuffer();
    // The old outport still holds the first block's last frame, 10063 / 16 = 628.9375, while the
    // new one has reached 10127 / 16 = 632.9375.
    EXPECT_EQ(double(old.samples()[63]), double(frame - 65) / 16);
    EXPECT_EQ(value(1, 63), double(frame - 1) / 16);
    component->setUseDoublePrecisionBeattime(false);
    // Switching back returns the very same outport, so the node keeps both widths instead of
    // building new ones.
    EXPECT_EQ(node->getOutport(1), narrowPosition);
}

} // namespace
} // namespace tmo::common_atoms
