// MIDI beat clock out of a scripted transport history (the master), tempo
// and run state out of a clock queue (the slave), and MIDI time code out of
// the transport's seconds: what each sends, frame by frame.

#include <gtest/gtest.h>

#include "base/core/SmartPtr.h"

#include "tmo/master/TransportNode.h"

#include "tmo/master/Transport.h"

#include <cmath>
#include <cstdint>
#include <cstring>
#include <vector>

#include "engine/core/Arguments.h"
#include "engine/core/Context.h"
#include "engine/event/EventBuffer.h"
#include "midiserver/MidiInputDispatch.h"
#include "tmo/master/MidiClockMasterComponentNode.h"
#include "tmo/master/MidiClockSlaveComponentNode.h"
#include "tmo/master/MidiTimecodeComponentNode.h"
#include "tmo/test/EngineModel.h"

namespace tmo::core {
namespace {

using base::core::SmartPtr;

// At this rate the expected distances are whole frames: 1000 for a clock at 120 BPM, 480 for a
// quarter frame at 25 frames a second and 400 at 30.
constexpr double RATE = 48000.0;

// One message as a destination would send it: its absolute frame and bytes.
struct Sent {
    int64_t frame;
    std::vector<uint8_t> bytes;
    // Comparing frame and bytes together lets one check cover both when and what was sent.
    bool operator==(const Sent&) const = default;
};

// Lets gtest print a failed comparison as a frame and hex bytes. The bytes are cast to int because
// a uint8_t would be printed as a character, and the stream is set back to decimal for the next
// frame number.
std::ostream& operator<<(std::ostream& out, const Sent& sent)
{
    out << sent.frame << ":";
    for (uint8_t b : sent.bytes) {
        out << " " << std::hex << int(b) << std::dec;
    }
    return out;
}

// Appends a chunk's events to the list as absolute frames and raw MIDI bytes, so the tests can
// compare across chunk borders.
void collect(const engine::EventOutport& outport, int64_t chunkStart, std::vector<Sent>& into)
{
    const engine::EventBufferBase& events = *outport.getBuffer();
    for (uint32_t i = 0; i < events.count; ++i) {
        const auto& event = events.event<engine::NoteEvent>(i);
        // An event's time counts 1/256 frames from the start of the chunk; the shift keeps the
        // whole frame.
        Sent sent{chunkStart + (event.time >> 8), {}};
        if (event.type == engine::NoteEvent::midiMessage) {
            // A short message is packed into the note id with the status in the lowest byte. Song
            // position (F2) has two data bytes, low one first, and a quarter frame (F1) has one;
            // the word 0x0028F2 becomes F2 28 00. Any other status is taken as a single byte.
            const auto word = uint32_t(event.noteId);
            sent.bytes.push_back(uint8_t(word));
            if ((word & 0xFF) == 0xF2) {
                sent.bytes.push_back(uint8_t(word >> 8));
                sent.bytes.push_back(uint8_t(word >> 16));
            } else if ((word & 0xFF) == 0xF1) {
                sent.bytes.push_back(uint8_t(word >> 8));
            }
        } else if (event.type == engine::NoteEvent::dataEvent) {
            int32_t size;
            // A data event holds its byte count at offset 28 and the bytes from offset 32. The
            // count is copied out because the memory is not declared as an int there.
            std::memcpy(&size, reinterpret_cast<const std::byte*>(&event) + 28, sizeof size);
            const auto* bytes = reinterpret_cast<const uint8_t*>(&event) + 32;
            sent.bytes.assign(bytes, bytes + size);
        }
        into.push_back(sent);
    }
}

std::vector<int64_t> framesOf(const std::vector<Sent>& sent, uint8_t status)
{
    std::vector<int64_t> frames;
    for (const Sent& s : sent) {
        // An event of an unknown type was stored without bytes, and at() then throws and fails the
        // test instead of reading past the end.
        if (s.bytes.at(0) == status) {
            frames.push_back(s.frame);
        }
    }
    return frames;
}

// The transport as its history rings show it, chunk by chunk: position,
// playing flag and tempo per frame, and the chunk's beat-time table.
class ScriptedHistory {
public:
    // Two seconds at 48 kHz. Longer tests run round the ring several times, so the node's reading
    // across the wrap is exercised too.
    static constexpr int32_t CAPACITY = 96000;

    // The beat-time table is filled from index 0 in each chunk, so a chunk may not be longer than
    // its 4097 entries.
    ScriptedHistory() : positions(CAPACITY), tempos(CAPACITY), flags(CAPACITY), beatTimes(4097) {}

    double tempo = 120.0;
    bool playing = false;
    double position = 0.0; // beats, of the next frame
    int64_t frame = 0;     // absolute frame of the next chunk's start

    // Records the next chunk and returns the context for it. The context is a member that the next
    // call overwrites, so a test that needs to change it takes a copy.
    const engine::Context& next(uint32_t frames, int32_t jumpIndex = -1)
    {
        for (uint32_t i = 0; i < frames; ++i) {
            newest = (newest + 1) % CAPACITY;
            // Positions are 32.32 fixed point beats: 1.5 beats are stored as 1.5 x 2^32.
            positions[std::size_t(newest)] = int64_t(position * 4294967296.0);
            beatTimes[i] = positions[std::size_t(newest)];
            flags[std::size_t(newest)] = playing ? 1 : 0;
            tempos[std::size_t(newest)] = tempo;
            if (playing) {
                // The position moves after it is recorded, so the first playing frame still shows
                // where the transport stood. At 120 BPM a frame is 1/24000 beat.
                position += tempo / 60.0 / RATE;
            }
        }
        // Starting from a fresh context keeps a flag of the last chunk from reaching this one.
        context = engine::Context{};
        context.realtime = true;
        context.sampleRate = RATE;
        context.inverseSampleRate = 1.0 / RATE;
        context.chunkLength = frames;
        context.deviceBlockLength = frames;
        context.sampleFrame = uint64_t(frame);
        context.jumpIndex = jumpIndex;
        // The three rings share one write index, which now points to the last frame of this chunk;
        // a reader counts back from it to the chunk's start.
        context.positionHistory = {newest, CAPACITY, positions.data()};
        context.tempoHistory = {newest, CAPACITY, tempos.data()};
        context.transportFlagHistory = {newest, CAPACITY, flags.data()};
        context.beatTimeTable = beatTimes.data();
        // Moved on last, so that sampleFrame above is the first frame of this chunk.
        frame += frames;
        return context;
    }

private:
    std::vector<int64_t> positions;
    std::vector<double> tempos;
    std::vector<uint8_t> flags;
    std::vector<int64_t> beatTimes;
    // Stepped before each write, so the first frame goes to slot 0.
    int32_t newest = -1;
    engine::Context context;
};

class MidiClockMasterTest : public ::testing::Test {
protected:
    void SetUp() override { test::engineModel(); }

    // Flags and an offset equal to the block length: the clock leaves with
    // the transport's own frames.
    void configure(bool songPositionPointer, bool startStop, bool alwaysSendClock)
    {
        master.songPositionPointer = songPositionPointer;
        master.startStop = startStop;
        master.alwaysSendClock = alwaysSendClock;
        master.offset = int32_t(BLOCK);
    }
    void run(uint32_t chunks)
    {
        for (uint32_t c = 0; c < chunks; ++c) {
            // Read before next() moves it past the chunk, because the events are timed from the
            // chunk's start.
            const int64_t start = history.frame;
            master.process(&history.next(BLOCK));
            collect(master.outport, start, sent);
        }
    }

    static constexpr uint32_t BLOCK = 256;
    MidiClockMasterComponentNode master{nullptr};
    ScriptedHistory history;
    std::vector<Sent> sent;
};

// At 120 BPM a clock is due every 48000 x 60 / 120 / 24 = 1000 frames.
TEST_F(MidiClockMasterTest, At120BpmOneClockGoesOutEvery24thOfABeatAndTheCountersWrapWithoutAGap)
{
    configure(false, true, false);
    run(8);
    EXPECT_TRUE(sent.empty()) << "no clock while stopped without always-send";
    history.playing = true;
    const int64_t startFrame = history.frame;
    run(1200); // 307,200 frames: 307 clocks, three wraps of the counters
    ASSERT_EQ(sent.front(), (Sent{startFrame, {0xFA}}));
    const std::vector<int64_t> clocks = framesOf(sent, 0xF8);
    ASSERT_EQ(clocks.front(), startFrame + 1) << "the first clock follows the Start at once";
    // The first clock is at frame 1 and 307 more follow, 1000 apart; the last, near 307,001, still
    // lies within the 307,200 frames.
    EXPECT_EQ(clocks.size(), 308u);
    for (std::size_t i = 1; i < clocks.size(); ++i) {
        const int64_t gap = clocks[i] - clocks[i - 1];
        // The clock grid is computed in fractions of a beat, so rounding to a frame may shift a
        // gap by one.
        ASSERT_TRUE(gap >= 999 && gap <= 1001) << "clock " << i << " after " << gap << " frames";
    }
    // 96 clocks are four beats. The counter staying within them while 308 are sent shows that it
    // wraps.
    EXPECT_LE(master.ticksSent, 96.0);
}

TEST_F(MidiClockMasterTest, AStartWithSongPositionSendsStopPositionContinueAndCatchesUpAtDoubleSpeedAtMost)
{
    configure(true, true, false);
    // Song position counts sixteenths, and 10.1 beats are 40.4 of them. The message can say 40,
    // which leaves the receiver 0.1 beat behind.
    history.position = 10.1;
    run(2);
    history.playing = true;
    const int64_t startFrame = history.frame;
    run(40);
    ASSERT_GE(sent.size(), 4u);
    // Stop comes first because a receiver takes a song position while it is stopped, as the slave
    // below does; Continue then resumes from that position instead of from the beginning.
    EXPECT_EQ(sent[0], (Sent{startFrame, {0xFC}}));
    EXPECT_EQ(sent[1], (Sent{startFrame, {0xF2, 0x28, 0x00}})) << "40 sixteenths";
    EXPECT_EQ(sent[2], (Sent{startFrame, {0xFB}}));
    EXPECT_EQ(sent[3], (Sent{startFrame + 1, {0xF8}}));
    const std::vector<int64_t> clocks = framesOf(sent, 0xF8);
    for (std::size_t i = 1; i < clocks.size(); ++i) {
        // Double tempo halves the distance to 500 frames, less one for rounding.
        EXPECT_GE(clocks[i] - clocks[i - 1], 499) << "no faster than double the tempo";
    }
    // 0.1 beat behind at the start; caught up after it.
    const int64_t last = clocks.back();
    // The left side is the beats the clocks have covered since beat 10, the right side the beats
    // played (24000 frames each) plus the initial lag. They may differ by one clock.
    EXPECT_NEAR(double(clocks.size() - 1) / 24.0, double(last - startFrame) / 24000.0 + 0.1, 1.0 / 24.0);
}

TEST_F(MidiClockMasterTest, StartingWhereTheTransportStoppedContinuesAndAnywhereElseStarts)
{
    struct Row {
        double moveBy;
        // Moves of up to 0.09 beat still count as the same place and give Continue; half a beat or
        // more gives Start. The limit lies somewhere between.
        uint8_t expected;
    } rows[] = {{0.0, 0xFB}, {0.05, 0xFB}, {-0.09, 0xFB}, {0.5, 0xFA}, {-2.0, 0xFA}};
    configure(false, true, false);
    history.playing = true;
    // The transport has to play once before the rows, so that the first of them has a stop to
    // continue from.
    run(10);
    for (const Row& row : rows) {
        history.playing = false;
        run(2);
        ASSERT_NEAR(master.stopPosition, history.position, 1e-6);
        // The move is made while stopped and after the stop was seen, so the node learns of it
        // from the first playing chunk.
        history.position += row.moveBy;
        sent.clear();
        history.playing = true;
        run(2);
        ASSERT_FALSE(sent.empty());
        EXPECT_EQ(int(sent.front().bytes.at(0)), int(row.expected)) << row.moveBy;
    }
}

TEST_F(MidiClockMasterTest, WithNeitherFlagStopsSendNothingButTheStopPositionIsKept)
{
    configure(false, false, false);
    history.playing = true;
    run(4);
    sent.clear();
    history.playing = false;
    // Taken before the stopped chunks run; the scripted position stands still in them.
    const double stoppedAt = history.position;
    run(2);
    EXPECT_TRUE(sent.empty());
    EXPECT_NEAR(master.stopPosition, stoppedAt, 1e-6);
}

TEST_F(MidiClockMasterTest, AboveThreeHundredBpmTheClockRunsAtThreeHundred)
{
    configure(false, true, true);
    // Unlimited, this tempo would put the clocks 300 frames apart.
    history.tempo = 400.0;
    history.playing = true;
    run(200);
    const std::vector<int64_t> clocks = framesOf(sent, 0xF8);
    // Makes sure that the loop below has clocks to look at; it leaves out the first ten, where the
    // spacing may still be settling.
    ASSERT_GT(clocks.size(), 20u);
    for (std::size_t i = 10; i < clocks.size(); ++i) {
        ASSERT_NEAR(double(clocks[i] - clocks[i - 1]), 400.0, 1.0) << "48,000 x 60 / 300 / 24";
    }
}

TEST_F(MidiClockMasterTest, OfflineChunksSendNothingAndASkippedChunkDropsTheLastOnes)
{
    configure(false, true, true);
    history.playing = true;
    run(1);
    ASSERT_NE(master.outport.getBuffer()->count, 0u);
    // A copy, because next() hands out a const reference and the offline flag has to be changed.
    engine::Context offline = history.next(BLOCK);
    offline.realtime = false;
    master.process(&offline);
    // The events still there are those of the realtime chunk before. They go away when the chunk
    // is skipped, which empties the port.
    EXPECT_NE(master.outport.getBuffer()->count, 0u) << "an offline chunk is not processed at all";
    master.skipChunk();
    EXPECT_EQ(master.outport.getBuffer()->count, 0u);
}

// ---- the slave ----

constexpr int64_t TICK_AT_120 = 20'833'333; // ns

class MidiClockSlaveTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        test::engineModel();
        // The queue is given before the following is switched on, because switching it sets the
        // enabled flag in that queue.
        slave.useQueue(&queue);
        slave.setFollowed(true);
        context.realtime = true;
        context.sampleRate = RATE;
        context.inverseSampleRate = 1.0 / RATE;
        context.chunkLength = FRAMES;
        context.blockTime = 1'000'000'000;
    }
    // Writes a ring entry as the MIDI input would: kind 0 goes to the tick ring of 256, the others
    // to the transport ring of 32. In these tests 1 starts, 3 stops and 4 carries a song position.
    // The index grows without wrapping and is masked for the slot. Nothing checks for a full ring,
    // so a test must let chunks read in between.
    void push(uint32_t kind, int64_t time, uint16_t value = 0)
    {
        MidiSystem::ClockEntry* ring = kind == 0 ? queue.tickQueue.entries : queue.transportQueue.entries;
        auto& write = kind == 0 ? queue.tickQueue.write : queue.transportQueue.write;
        const uint64_t w = write.load();
        ring[w & (kind == 0 ? 255 : 31)] = MidiSystem::ClockEntry{kind, value, time};
        // The index is raised after the entry is stored, so a reader that sees the new index finds
        // a complete entry.
        write.store(w + 1);
    }
    // Ticks at `interval` up to `until`, read chunk by chunk as they arrive.
    void play(int64_t interval, int64_t until, bool twice = false)
    {
        while (context.blockTime < until) {
            const int64_t chunkEnd = context.blockTime + CHUNK_NANOS;
            // Ticks go in up to the end of the coming chunk and are read by it. At the shortest
            // interval used, 20 microseconds, that is 250 ticks per chunk, which just fits the
            // ring of 256.
            while (nextTick < chunkEnd) {
                push(0, nextTick);
                if (twice) {
                    push(0, nextTick);
                }
                // The next tick time is kept in the fixture, so a second call continues the same
                // grid.
                nextTick += interval;
            }
            chunk();
        }
    }
    void chunk()
    {
        slave.process(&context);
        for (uint32_t i = 0; i < FRAMES; ++i) {
            // The highest value is taken from the tempo of each output frame, the lowest below
            // from the filter's tempo at the end of the chunk; the two can differ widely.
            highest = std::max(highest, slave.tempos[i]);
        }
        lowest = std::min(lowest, slave.tempo);
        context.blockTime += CHUNK_NANOS;
    }

    static constexpr uint32_t FRAMES = 240;
    // 240 frames at 48 kHz are 5 ms, so block time and frames advance together.
    static constexpr int64_t CHUNK_NANOS = 5'000'000;
    MidiSystem::MidiInputDispatch queue{0};
    MidiClockSlaveComponentNode slave{nullptr};
    engine::Context context;
    int64_t nextTick = 1'000'000'000;
    double lowest = 1e9, highest = 0;
};

TEST_F(MidiClockSlaveTest, TicksAt120BpmSettleTheTempoAt120)
{
    push(1, nextTick);
    play(TICK_AT_120, 4'000'000'000);
    EXPECT_EQ(slave.clockState, MidiClockSlaveComponentNode::running);
    EXPECT_NEAR(slave.tempo, 120.0, 0.01);
    double sum = 0;
    for (uint32_t i = 0; i < FRAMES; ++i) {
        sum += slave.tempos[i];
    }
    // The output of single frames may swing around the tempo to make up for a phase error, so the
    // mean of the chunk is checked, with a wider tolerance than the filter's value.
    EXPECT_NEAR(sum / FRAMES, 120.0, 0.5) << "the output tempo integrates to the ticks";
    EXPECT_LE(highest, 400.0) << "never above 400 BPM";
}

TEST_F(MidiClockSlaveTest, AStartAfterAPauseReseedsTheFilterInsteadOfTakingTheHugeInterval)
{
    push(1, nextTick);
    play(TICK_AT_120, 4'000'000'000);
    push(3, nextTick);
    nextTick += 1'000'000'000; // a second without ticks
    push(1, nextTick);
    // Forgets the minimum gathered while the tempo was settling, so that the check covers the
    // chunks from here on.
    lowest = 1e9;
    play(TICK_AT_120, 5'000'000'000);
    EXPECT_NEAR(slave.tempo, 120.0, 0.05);
    EXPECT_GT(lowest, 119.0) << "the first interval after the start is one tick period";
}

TEST_F(MidiClockSlaveTest, ASongPositionIsTakenOnlyWhileStopped)
{
    push(4, context.blockTime, 40);
    chunk();
    EXPECT_TRUE(slave.songPositionPending);
    // 40 sixteenths are 10 beats.
    EXPECT_DOUBLE_EQ(slave.songPosition, 10.0);
    // Cleared by hand, so that the check further down can tell whether the second position set it
    // again.
    slave.songPositionPending = false;
    push(1, context.blockTime);
    // One nanosecond after the Start and in the same chunk: the entries are taken in queue order,
    // so the slave is already running when the position arrives.
    push(4, context.blockTime + 1, 80);
    chunk();
    EXPECT_EQ(slave.clockState, MidiClockSlaveComponentNode::running);
    EXPECT_FALSE(slave.songPositionPending) << "ignored while running";
    push(3, context.blockTime);
    chunk();
    EXPECT_EQ(slave.clockState, MidiClockSlaveComponentNode::stopped);
}

TEST_F(MidiClockSlaveTest, TwoTicksWithOneTimeStampKeepTheTempoFinite)
{
    push(1, nextTick);
    // The second tick of a pair has an interval of zero, and dividing by it would give an infinite
    // tempo.
    play(TICK_AT_120, 3'000'000'000, true);
    EXPECT_TRUE(std::isfinite(slave.tempo));
    EXPECT_TRUE(std::isfinite(highest));
    EXPECT_LE(highest, 400.0);
    // Two seconds hold about 96 tick times, so counting one tick per pair could not pass 180.
    EXPECT_GT(slave.tickCount, 2 * 90) << "both ticks of a pair count";
}

// Ticks 20 microseconds apart mean 60 / (24 x 0.00002) = 125,000 BPM. The limit of 400 applies to
// the output frames and not to the filter's own tempo.
TEST_F(MidiClockSlaveTest, TicksFarTooCloseTogetherNeverDriveTheOutputAbove400Bpm)
{
    push(1, nextTick);
    play(20'000, 1'100'000'000); // a tick every 20 microseconds for 0.1 s
    EXPECT_GT(slave.tempo, 1000.0) << "the filter follows the intervals";
    EXPECT_LE(highest, 400.0 + 1e-9);
}

// A NaN compares false with everything, so a plain range check can let it through, and once in the
// filter it would stay in each later tempo. The smoothness has to remain at its 0.5.
TEST_F(MidiClockSlaveTest, ANonFiniteSmoothnessIsNotTaken)
{
    engine::ArgumentsToNode arguments;
    arguments.addDouble(std::nan(""));
    slave.processMessage(MidiClockSlaveComponentNode::smoothnessMessage, &arguments);
    EXPECT_EQ(slave.smoothness, 0.5);
    push(1, nextTick);
    play(TICK_AT_120, 2'000'000'000);
    EXPECT_TRUE(std::isfinite(slave.tempo));
}

TEST_F(MidiClockSlaveTest, SwitchingTheFollowingDropsWhatTheQueueHolds)
{
    push(0, 5);
    push(1, 5);
    EXPECT_TRUE(queue.clockSlaveEnabled.load());
    slave.setFollowed(false);
    EXPECT_FALSE(queue.clockSlaveEnabled.load());
    // Equal read and write indexes mean an empty ring, so old ticks cannot reach the tempo when
    // following starts again.
    EXPECT_EQ(queue.tickQueue.read.load(), queue.tickQueue.write.load());
    EXPECT_EQ(queue.transportQueue.read.load(), queue.transportQueue.write.load());
}

TEST_F(MidiClockSlaveTest, ATransportGivenAnotherSourceLetsGoOfTheOneItFollowed)
{
    // Declared before the transport node, which is built on the raw pointer, so the model is
    // destroyed after it.
    SmartPtr<Transport> model(new Transport());
    model->initRelationships();
    TransportNode transport(model.get(), RATE);
    engine::ArgumentsToNode source;
    source.addPointer(&slave);
    transport.processMessage(TransportNode::midiClockSlaveNodeMessage, &source);
    EXPECT_EQ(transport.clockSlaveNode, &slave);
    // An unread tick, so that the check at the end shows the queue being emptied and not one that
    // was empty anyway.
    push(0, 5);
    engine::ArgumentsToNode none;
    // A null pointer in the message means no source.
    none.addPointer(nullptr);
    transport.processMessage(TransportNode::midiClockSlaveNodeMessage, &none);
    EXPECT_EQ(transport.clockSlaveNode, nullptr);
    EXPECT_FALSE(queue.clockSlaveEnabled.load()) << "the old source's input is no longer followed";
    EXPECT_EQ(queue.tickQueue.read.load(), queue.tickQueue.write.load());
}

// ---- time code ----

class MidiTimecodeTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        test::engineModel();
        context.realtime = true;
        context.sampleRate = RATE;
        context.inverseSampleRate = 1.0 / RATE;
        context.chunkLength = FRAMES;
    }
    // Sends the rate as the node expects it: frames per second, the whole number of frames counted
    // in a second, and the rate code that goes out in the time code. The tests use code 0 for 24,
    // 1 for 25 and 3 for 30.
    void setRate(double fps, int32_t whole, int32_t code)
    {
        engine::ArgumentsToNode arguments;
        arguments.addDouble(fps);
        arguments.addInt(whole);
        arguments.addInt(code);
        node.processMessage(MidiTimecodeComponentNode::rateMessage, &arguments);
    }
    // Playing chunks from `seconds` on.
    void play(double seconds, uint32_t chunks, int32_t jumpIndex = -1)
    {
        context.advancing = true;
        for (uint32_t c = 0; c < chunks; ++c) {
            // Computed from the start for each chunk instead of added up, so rounding errors do
            // not grow. Only the first chunk carries the jump.
            context.secondsPosition = seconds + double(c * FRAMES) / RATE;
            context.jumpIndex = c == 0 ? jumpIndex : -1;
            node.process(&context);
            collect(node.outport, int64_t(c * FRAMES), sent);
        }
    }
    void stopAt(double seconds)
    {
        context.advancing = false;
        // While stopped the position is given in startSeconds, not in the secondsPosition that the
        // playing chunks use.
        context.startSeconds = seconds;
        node.process(&context);
        collect(node.outport, 0, sent);
    }

    static constexpr uint32_t FRAMES = 256;
    MidiTimecodeComponentNode node{nullptr};
    engine::Context context;
    std::vector<Sent> sent;
};

TEST_F(MidiTimecodeTest, At25FramesASecondPlayingSendsAQuarterFrameEvery480FramesPiecesInTurn)
{
    setRate(25.0, 25, 1);
    play(0.0, 375); // two seconds
    const std::vector<int64_t> quarters = framesOf(sent, 0xF1);
    // Four quarter frames per frame give 100 a second, and 375 chunks of 256 frames are 96,000
    // frames, or two seconds.
    ASSERT_EQ(quarters.size(), 200u);
    for (std::size_t i = 0; i < quarters.size(); ++i) {
        ASSERT_NEAR(double(quarters[i]), double(i) * 480, 1.0) << "a frame's time is a sum of seconds";
        // The upper half of the data byte is the piece number from 0 to 7, the lower half its
        // value.
        ASSERT_EQ(sent[i].bytes.at(1) >> 4, int(i % 8)) << i;
    }
    // The sequence starting at quarter frame 8 (frame 2) carries frame 2.
    EXPECT_EQ(sent[8].bytes.at(1), 0x02);
    // Piece 7 holds the rate code shifted left by one and the top bit of the hours: 1 x 2 + 0 = 2.
    EXPECT_EQ(sent[15].bytes.at(1), 0x72) << "rate code 1, hours 0";
}

TEST_F(MidiTimecodeTest, AnHourTwoMinutesThreeSecondsAt30FramesASecondAndAJumpWhilePlaying)
{
    setRate(30.0, 30, 3);
    play(3723.0, 12); // eight quarter frames, 400 frames apart
    // 3723 seconds are 01:02:03 and frame 0. The pieces go low digit before high digit through
    // frames, seconds, minutes and hours; the last value, 6, is rate code 3 shifted left by one.
    const std::vector<uint8_t> pieces = {0x00, 0x10, 0x23, 0x30, 0x42, 0x50, 0x61, 0x76};
    ASSERT_EQ(sent.size(), 8u);
    for (std::size_t i = 0; i < 8; ++i) {
        EXPECT_NEAR(double(sent[i].frame), double(i) * 400, 1.0) << "piece " << i;
        EXPECT_EQ(sent[i].bytes, (std::vector<uint8_t>{0xF1, pieces[i]})) << "piece " << i;
    }
    sent.clear();
    // A jump at the first frame of the chunk, to 02:00:01.
    play(7201.0, 1, 0);
    ASSERT_GE(sent.size(), 2u);
    // The hour byte is the rate code shifted left by five plus the hours: 0x60 + 2 = 0x62. Minutes
    // 0, seconds 1 and frame 0 follow.
    EXPECT_EQ(sent[0], (Sent{0, {0xF0, 0x7F, 0x7F, 0x01, 0x01, 0x62, 0, 1, 0, 0xF7}}))
        << "rate code 3 and two hours in the hour byte";
    EXPECT_EQ(sent[1], (Sent{0, {0xF1, 0x00}})) << "then a quarter frame at the same sample, next piece in turn";
}

TEST_F(MidiTimecodeTest, WhileStoppedOnlyAMoveBackOrOfTwoFramesOrMoreSendsAFullFrame)
{
    setRate(25.0, 25, 1);
    // The rows depend on their order, because the node compares each position with the frame it
    // last knew. At 25 frames a second 10.0 is frame 250, 10.05 falls into 251 and 9.97 into 249.
    struct Row {
        double seconds;
        bool fullFrame;
    } rows[] = {
        {10.0, true},        // first: last frame unknown
        {10.0, false},       // same frame
        {10.05, false},      // one frame on
        {9.97, true},        // back
        {10.12, true},       // three frames on
        {-1.0, false},       // no time code before zero
    };
    for (const Row& row : rows) {
        sent.clear();
        stopAt(row.seconds);
        EXPECT_EQ(sent.size(), row.fullFrame ? 1u : 0u) << row.seconds;
    }
}

TEST_F(MidiTimecodeTest, OfflineSendsNothingAndNegativeTimesSendNothing)
{
    setRate(24.0, 24, 0);
    // Ten chunks last about 0.053 s, so the time is still below zero at the end of the last one.
    play(-0.1, 10);
    EXPECT_TRUE(sent.empty());
    // The position is now a valid one, so the silence that follows comes from the chunks being
    // offline.
    context.realtime = false;
    play(5.0, 4);
    EXPECT_TRUE(sent.empty());
}

} // namespace
} // namespace tmo::core
