// The transport's chunk steps on a plain engine context: exact positions,
// the start and stop handshake, queued jumps, loops, pre-roll, recording and
// stop-after, beat events, the readout and seconds, and the reports that
// reach the model transport. Degenerate signatures and huge positions run on.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <memory>
#include <vector>

#include "base/core/SmartPtr.h"
#include "engine/core/Arguments.h"
#include "engine/core/Context.h"
#include "engine/vector/AudioBuffer.h"
#include "tmo/control/DecimalValueAtomNode.h"
#include "tmo/control/BooleanValueAtomNode.h"
#include "tmo/analysis/EngineAnalysisHelperNode.h"
#include "tmo/event/EventNode.h"
#include "tmo/timeline/EventTimelineNode.h"
#include "tmo/master/GrooveNode.h"
#include "tmo/control/IndexedValueAtomNode.h"
#include "tmo/component/ProcessSettings.h"
#include "tmo/master/TimeSignatureValueAtomNode.h"
#include "tmo/master/Transport.h"
#include "tmo/master/TransportNode.h"
#include "tmo/test/EngineModel.h"
#include "tmo/test/RecordingNodeManager.h"

namespace tmo::core {
namespace {

using base::core::SmartPtr;

// Drives a TransportNode by hand, one chunk at a time, and checks the positions, flags and reports
// each chunk leaves behind. Tests queue settings as messages or write node fields directly, let an
// idle chunk pass, mark the transport ready and then read the context that chunk() fills. Reports
// travel the other way through the manager's queue and reach the model transport only when that
// queue is processed. Positions are fixed-point integers with 2^32 units per quarter note, so they
// can be compared exactly; at 120 BPM and 48 kHz one such beat lasts 24,000 frames.
constexpr int64_t BEAT = int64_t(1) << 32;

// numerator / 2^exponent with 2^tickExponent ticks per whole note.
uint32_t packed(uint32_t numerator, uint32_t exponent, uint32_t tickExponent = 4)
{
    // The numerator sits from bit 26 up, the denominator's exponent from bit 4 and the tick
    // exponent in the lowest bits. packed(7, 3) is 7/8 with sixteenth ticks: (7 << 26) | (3 << 4)
    // | 4.
    return (numerator << 26) | (exponent << 4) | tickExponent;
}

// Records the node's reports before handling them.
class ReportedTransport : public Transport {
public:
    void handleNodeMessage(uint32_t id, engine::ArgumentsToObject* arguments) override
    {
        reports.push_back(id);
        Transport::handleNodeMessage(id, arguments);
    }
    // Report ids in order of arrival. They accumulate for the life of the transport, so a test
    // that checks a second phase clears them first.
    std::vector<uint32_t> reports;
};

class TransportNodeTest : public ::testing::Test {
protected:
    // Runs before each test, and table tests call it again for a new case. It therefore replaces
    // the cues, transport and node, and settings such as tempo, loop and signature must be made
    // after it, not before.
    void SetUp() override
    {
        test::engineModel();
        // Only the first call may save the global launch quantization. A second call would find
        // the 5 stored below and TearDown would then restore that instead of the original.
        if (!saved) {
            savedQuantization = currentLaunchQuantization.load();
            saved = true;
        }
        currentLaunchQuantization.store(5);
        // The loop region starts out empty, with start and length 0; setLoop fills it in later.
        cues = std::make_unique<CueMarkerTimelineNode>(nullptr, nullptr, new LoopRegionEventNode(nullptr, 0.0, 0.0),
                                                       false);
        // A table case starts anew: the last case's reports reach its own transport.
        manager.processNodeToComponentQueue();
        transport = SmartPtr<ReportedTransport>(new ReportedTransport());
        transport->initRelationships();
        node = std::make_unique<TransportNode>(transport.get(), 48000.0);
        node->setCueMarkerTimeline(cues.get());
        engineContext.sampleRate = 48000.0;
        engineContext.inverseSampleRate = 1.0 / 48000.0;
    }
    void TearDown() override
    {
        // Members are destroyed in reverse order of declaration, so the cues would go before the
        // node that was given a pointer to them. Resetting the node here ends it while they still
        // exist.
        node.reset();
        currentLaunchQuantization.store(savedQuantization);
    }

    // One chunk in the root's order (steps 1, 2, 4, 5, 7).
    const engine::Context& chunk(uint32_t frames, int32_t delay = 0)
    {
        // The length has to be set before the first step, which takes it from this context. The
        // returned reference is to the one shared context, so a result kept from an earlier chunk
        // shows the newest chunk's values after the next call.
        engineContext.chunkLength = frames;
        node->processTransport(&engineContext, delay);
        node->resetPlayState(&engineContext, &context, delay);
        // The node has no signature node until setSignature gives it one. When present, it is
        // processed before the records are updated, so that they are taken from this chunk's
        // signature.
        if (node->timeSignatureNode != nullptr) {
            node->timeSignatureNode->processChunk(&context);
        }
        node->updateTimeSignatureRecords();
        // The count starts from zero in each chunk and is copied to the context before the
        // children run, so beatEventCount there describes this chunk alone.
        node->beatEventCount = 0;
        node->generateBeatEvents(1);
        context.beatEventCount = node->beatEventCount;
        node->processChildren(&context);
        return context;
    }
    // An idle first chunk, then the start.
    void start()
    {
        // Nothing plays in this chunk. The next call of chunk() is the start chunk, whose frame 0
        // is at the start position.
        chunk(64);
        node->readyToStart();
    }
    // Arguments go in a fixed order: the 64-bit integer, the doubles, then the bool. withInteger
    // tells a real 0 from no integer, and a negative flag leaves the bool out: {16.0}, 0, false, 1
    // sends 16.0 followed by true.
    void send(uint32_t id, std::initializer_list<double> numbers = {}, int64_t integer = 0, bool withInteger = false,
              int flag = -1)
    {
        engine::ArgumentsToNode arguments;
        if (withInteger) {
            arguments.addInt64(integer);
        }
        for (double number : numbers) {
            arguments.addDouble(number);
        }
        if (flag >= 0) {
            arguments.addBool(flag != 0);
        }
        node->processMessage(id, &arguments);
    }
    void sendBool(uint32_t id, bool value)
    {
        engine::ArgumentsToNode arguments;
        arguments.addBool(value);
        node->processMessage(id, &arguments);
    }
    // Adds an int where send() adds an int64; the pre-roll's bar count goes this way.
    void sendInt(uint32_t id, int32_t value)
    {
        engine::ArgumentsToNode arguments;
        arguments.addInt(value);
        node->processMessage(id, &arguments);
    }
    std::vector<uint32_t> reports()
    {
        // Without this the node's latest reports would still be waiting in the queue and the
        // returned list would miss them. The result is a copy of everything received so far.
        manager.processNodeToComponentQueue();
        return transport->reports;
    }
    void setSignature(uint32_t signature)
    {
        node->setTimeSignatureNode(new TimeSignatureValueAtomNode(
            nullptr, TimeSignatureValueAtomNode::makeRecord(signature, 0, 0, 0, false)));
    }
    void setTempo(float bpm)
    {
        auto* tempo = new DecimalValueAtomNode(nullptr, bpm);
        // The published value is set directly, so the tempo applies without the atom node having
        // processed a chunk.
        tempo->publishedValue = bpm;
        // The ceiling is raised for test tempos such as 6000 BPM, where a beat is only 480 frames
        // and a chunk of 1024 frames covers 2.13 beats. The range follows from the new maximum and
        // the inverse from the range, so this order matters.
        tempo->max = 100000.0;
        tempo->range = tempo->max - tempo->min;
        tempo->inverseRange = 1.0 / tempo->range;
        node->setTempoNode(tempo);
    }

    bool saved = false;
    int32_t savedQuantization = 0;
    // Declared ahead of the transport and the node so that it outlives both.
    test::RecordingNodeManager manager;
    test::ActiveNodeManager active{manager};
    SmartPtr<ReportedTransport> transport;
    std::unique_ptr<TransportNode> node;
    // The arrangement's cue markers: the arranger loop.
    std::unique_ptr<CueMarkerTimelineNode> cues;
    // Start and length are in units of BEAT, and the second value is a length, not an end: start
    // BEAT with length BEAT loops from beat 1 to beat 2.
    void setLoop(bool enabled, int64_t start, int64_t length)
    {
        cues->isLoopEnabled = enabled;
        cues->loopRegionNode->time = start;
        cues->loopRegionNode->duration = length;
    }
    engine::Context engineContext;
    engine::Context context;
};

TEST_F(TransportNodeTest, AdvancesByTheExactTempoIntegralWhateverTheChunkSize)
{
    // 48,000 frames are two beats at the default tempo. One frame is 178,956.97 units, so adding a
    // step rounded to 178,957 would end 1,408 units too far; the exact comparison catches such
    // drift. With 256 the last chunk is a short one of 128 frames.
    for (uint32_t size : {64u, 256u, 1000u}) {
        SetUp();
        start();
        uint32_t left = 48000;
        while (left > 0) {
            const uint32_t frames = std::min(left, size);
            chunk(frames);
            left -= frames;
        }
        EXPECT_EQ(node->playPosition, 2 * BEAT) << size;
        EXPECT_EQ(node->continuousPosition, 2 * BEAT) << size;
    }
}

TEST_F(TransportNodeTest, StartAndStopReachTheModelExceptOnAPreview)
{
    start();
    const engine::Context& first = chunk(64);
    EXPECT_TRUE(first.started);
    EXPECT_TRUE(first.advancing);
    send(TransportNode::stopMessage);
    EXPECT_TRUE(chunk(64).stopped);
    EXPECT_EQ(reports(), (std::vector<uint32_t>{TransportNode::startedReport, TransportNode::stoppedReport}));

    // The reports() call above has emptied the queue, so after this only the preview's own reports
    // can appear.
    transport->reports.clear();
    node->isPreview = true;
    sendBool(TransportNode::isPlayingMessage, true);
    chunk(64);
    sendBool(TransportNode::isPlayingMessage, false);
    chunk(64);
    node->setPlayPosition(BEAT);
    EXPECT_EQ(reports(), std::vector<uint32_t>{TransportNode::positionReport})
        << "a preview reports positions but never 7 or 8";
    // The start time is set when the report is handled, which the reports() call just above
    // brought about.
    EXPECT_DOUBLE_EQ(transport->getPlaybackStartTime(), 1.0);
}

TEST_F(TransportNodeTest, AQueuedJumpTakesEffectAtItsFrame)
{
    // Queued while stopped, not quantized: frame 0 of the first playing chunk.
    send(TransportNode::queuedPositionMessage, {2.0}, 0, false, 0);
    start();
    const engine::Context& jumped = chunk(256);
    EXPECT_EQ(node->positions[0], 2 * BEAT);
    EXPECT_EQ(jumped.jumpIndex, 0);
    EXPECT_TRUE(jumped.queuedLaunchReachedAt == 0);
    EXPECT_EQ(jumped.lastQueuedLaunchReachedAt, 0);
    EXPECT_EQ(chunk(256).lastQueuedLaunchReachedAt, -256) << "kept, relative to each later chunk";
    EXPECT_EQ(node->queuedPosition, TransportNode::NONE);

    // Quantized to the bar: taken on the frame that crosses a whole number
    // of bars before the target (beat 4.0, 48,000 frames after 2.0).
    send(TransportNode::queuedPositionMessage, {16.0}, 0, false, 1);
    uint32_t frame = 512; // two chunks of 256 since beat 2.0
    int32_t taken = -1;
    // The frame limit only ends the loop if the jump never comes; the check after it then fails
    // with taken still at -1.
    while (frame < 200000 && taken < 0) {
        const engine::Context& next = chunk(1000);
        if (next.jumpIndex >= 0) {
            taken = int32_t(frame) + next.jumpIndex;
            EXPECT_EQ(node->positions[std::size_t(next.jumpIndex)], 16 * BEAT);
        }
        frame += 1000;
    }
    EXPECT_EQ(taken, 48000 - 1) << "the frame whose advance reaches beat 4.0, three whole bars before 16.0";
    const std::vector<uint32_t> seen = reports();
    EXPECT_EQ(std::count(seen.begin(), seen.end(), TransportNode::jumpedToQueuedPositionReport), 2);
    // Kept for the history's two seconds, then gone.
    int32_t kept = 0;
    while (chunk(1000).lastQueuedLaunchReachedAt != INT32_MIN && kept < 200) {
        ++kept;
    }
    // The jump came at index 487 of its chunk. After 96 further chunks of 1000 frames it lies at
    // -95,513, still inside the 96,000 frames of two seconds; the 97th puts it at -96,513 and it
    // is dropped.
    EXPECT_EQ(kept, 96);
}

TEST_F(TransportNodeTest, WrapsAtMostOncePerChunkAndNeverInTheStartChunk)
{
    // A loop of one beat; 2.13 beats per chunk of 1024 frames.
    setLoop(true, 0, BEAT);
    setTempo(6000.0f);
    start();
    EXPECT_FALSE(chunk(256).looped);
    // The first chunk ended at 256 / 480 of a beat, so this one reaches the loop end at frame 224
    // and, after the wrap, again at frame 704. Only the first crossing may jump back.
    const engine::Context& next = chunk(1024);
    int backwards = 0;
    for (uint32_t i = 1; i < 1024; ++i) {
        backwards += node->positions[i] < node->positions[i - 1] ? 1 : 0;
    }
    EXPECT_TRUE(next.looped);
    EXPECT_EQ(backwards, 1);
    EXPECT_EQ(next.jumpFrom, BEAT);
    EXPECT_EQ(next.jumpTo, 0);
    EXPECT_GT(node->positions[1023], BEAT) << "the end passes again in the same chunk without a second wrap";

    // Starting past the end: no wrap in the start chunk.
    SetUp();
    // At the default tempo this loop is 240 frames long, so the start chunk of 1024 frames runs
    // well past its end.
    setLoop(true, 0, BEAT / 100);
    start();
    EXPECT_FALSE(chunk(1024).looped);
}

TEST_F(TransportNodeTest, ThePositionAfterAWrapAndTheSecondsFollowIt)
{
    setLoop(true, 0, BEAT);
    setTempo(6000.0f);
    send(TransportNode::loopStartSecondsMessage, {0.25});
    start();
    chunk(256);
    const engine::Context& wrapped = chunk(1024);
    ASSERT_TRUE(wrapped.looped);
    // Seconds restart from the loop's start time at the wrap and count the frames left in the
    // chunk. For a wrap at frame 224 that is 0.25 + 800 / 48000, about 0.2667.
    EXPECT_DOUBLE_EQ(node->secondsPosition, 0.25 + double(1024 - wrapped.jumpIndex) / 48000.0);
}

TEST_F(TransportNodeTest, PreRollStartsWholeBarsOfTheFirstSignatureEarlier)
{
    struct Case {
        uint32_t signature;
        int32_t bars;
        int64_t beats;
    };
    // A bar counts in whole quarter notes here: 7/8 gives 3, not 3.5, so two bars move the start
    // back by 6 beats, the same as two bars of 6/8.
    for (const Case& c : {Case{packed(7, 3), 2, 6}, Case{packed(6, 3), 2, 6}, Case{packed(4, 2), 1, 4}}) {
        SetUp();
        setSignature(c.signature);
        sendInt(TransportNode::preRollMessage, c.bars);
        send(TransportNode::startPositionMessage, {}, 8 * BEAT, true);
        start();
        const engine::Context& first = chunk(64);
        EXPECT_EQ(node->positions[0], (8 - c.beats) * BEAT);
        EXPECT_TRUE(first.preRollPending);
        // The end lies 120 frames after the pre-rolled start. The second chunk covers frames 64 to
        // 127 and so passes it, which would wrap if no pre-roll were pending.
        setLoop(true, 0, (8 - c.beats) * BEAT + BEAT / 200);
        EXPECT_FALSE(chunk(64).looped) << "no wrap while a pre-roll is pending";
        EXPECT_GT(node->positions[63], cues->loopRegionNode->duration);
    }
}

TEST_F(TransportNodeTest, ArmedRecordingStartsAtTheStartOrWhereThePreRollEnds)
{
    sendBool(TransportNode::recordMessage, true);
    start();
    const engine::Context& first = chunk(64);
    EXPECT_TRUE(first.recording);
    EXPECT_EQ(first.recordingStartedAt, 0);

    SetUp();
    sendBool(TransportNode::recordMessage, true);
    sendInt(TransportNode::preRollMessage, 1);
    setTempo(6000.0f); // 2.13 beats per 1024 frames: the bar of pre-roll ends in the second chunk
    start();
    EXPECT_FALSE(chunk(1024).recording);
    const engine::Context& second = chunk(1024);
    ASSERT_TRUE(second.recording);
    // The bar of pre-roll begins at beat -4 and lasts 1920 frames, so it ends near frame 896 of
    // this chunk. The two position checks pin the frame down as the first one that is not
    // negative.
    const int32_t at = second.recordingStartedAt;
    EXPECT_GE(node->positions[std::size_t(at)], 0);
    EXPECT_LT(node->positions[std::size_t(at - 1)], 0);
    EXPECT_EQ(second.preRollEndIndex, at);
    const std::vector<uint32_t> seen = reports();
    EXPECT_NE(std::find(seen.begin(), seen.end(), TransportNode::recordReport), seen.end());
}

TEST_F(TransportNodeTest, PunchRecordsTheLoopRangeAndKeepsRecordingAcrossAWrap)
{
    // Loop [1, 2) beats at 480 frames a beat; the second chunk plays from
    // 256 / 480 beats, so it reaches the loop start at frame 224 and the end
    // at frame 704.
    const struct {
        bool loopEnabled;
        bool renderMode;
        bool recordingAtEnd;
        // The frame in the second chunk at which recording ends, or -1 when it does not end there.
        int32_t stoppedAt;
    } rows[] = {
        {false, false, false, 704}, // punch-out at the end
        {true, false, true, -1},    // the wrap jumps back into the range: still recording
        {true, true, false, 704},   // rendering never wraps
    };
    for (const auto& row : rows) {
        SetUp();
        setTempo(6000.0f);
        setLoop(row.loopEnabled, BEAT, BEAT);
        sendBool(TransportNode::punchInMessage, true);
        sendBool(TransportNode::punchOutMessage, true);
        sendBool(TransportNode::renderModeMessage, row.renderMode);
        start();
        ASSERT_FALSE(chunk(256).recording) << "the range is not reached yet";
        const engine::Context& second = chunk(1024);
        EXPECT_EQ(second.recordingStartedAt, 224) << row.loopEnabled << row.renderMode;
        EXPECT_EQ(second.recording, row.recordingAtEnd) << row.loopEnabled << row.renderMode;
        EXPECT_EQ(second.recordingStoppedAt, row.stoppedAt) << row.loopEnabled << row.renderMode;
        EXPECT_EQ(second.looped, row.loopEnabled && !row.renderMode);
        // The range is expected on the context in each row, even with looping off, since punching
        // in and out depends on it.
        EXPECT_EQ(second.loopStart, BEAT);
        EXPECT_EQ(second.loopEnd, 2 * BEAT);
    }
}

TEST_F(TransportNodeTest, StopAfterEndsRecordingAtItsFrameAndPlaybackTheNextChunk)
{
    setTempo(6000.0f);
    // Four beats are 1920 frames at this tempo, so the limit falls inside the second chunk.
    // Recording ends at that frame, while playback is only stopped at the start of the third.
    send(TransportNode::stopAfterMessage, {4.0});
    start();
    sendBool(TransportNode::recordMessage, true);
    chunk(1024);
    const engine::Context& second = chunk(1024);
    ASSERT_FALSE(second.recording);
    const int32_t at = second.recordingStoppedAt;
    ASSERT_GT(at, 0);
    EXPECT_TRUE(second.advancing) << "the transport plays on until the next chunk";
    EXPECT_GE(node->playedLength, 4 * BEAT);
    const engine::Context& third = chunk(1024);
    EXPECT_TRUE(third.stopped);
    EXPECT_FALSE(node->playing);
}

TEST_F(TransportNodeTest, BeatEventsListEveryTickCrossedAtItsFrame)
{
    setSignature(packed(4, 2));
    // The third argument is the measure at which the signature starts. Measure 3 instead of 0
    // shows that bar numbers are counted on from the record.
    node->timeSignatureNode->setDocumentRecord(TimeSignatureValueAtomNode::makeRecord(packed(4, 2), 0, 3, 0, false));
    send(TransportNode::startPositionMessage, {}, 8 * BEAT, true);
    start();
    const engine::Context& first = chunk(1024);
    ASSERT_GE(first.beatEventCount, 1);
    const engine::BeatEvent& bar = first.beatEvents[0];
    EXPECT_EQ(bar.sampleTime, 0u);
    EXPECT_EQ(bar.position, 8 * BEAT);
    EXPECT_EQ(bar.bar, 3 + 2) << "the start measure plus two whole bars";
    EXPECT_EQ(bar.beatInBar, 0);
    EXPECT_EQ(bar.tickInBeat, 0);
    EXPECT_EQ(first.beatEventCount, 1) << "a sixteenth is 6000 frames at 120 BPM";

    // The next sixteenth (tick 1 of beat 0), 6000 frames on, is listed at
    // the first frame that reaches it.
    int32_t seen = 0;
    // The tick lies 6000 frames after the start, in the fifth of these chunks. The loop ends with
    // that chunk, well before the next tick at 12,000.
    for (int k = 0; k < 6 && seen == 0; ++k) {
        const engine::Context& next = chunk(1024);
        for (int32_t e = 0; e < next.beatEventCount; ++e) {
            const engine::BeatEvent& tick = next.beatEvents[e];
            EXPECT_EQ(tick.tickInBeat, 1);
            EXPECT_EQ(tick.beatInBar, 0);
            // sampleTime has its fraction in the low 32 bits, so adding 2^32 - 1 before the shift
            // rounds up: 880.5 becomes 881 and an exact 880 stays 880.
            const uint32_t frame = uint32_t((tick.sampleTime + 0xFFFFFFFFull) >> 32);
            EXPECT_LE(tick.position, node->positions[frame]);
            EXPECT_GT(tick.position, node->positions[frame - 1]);
            ++seen;
        }
    }
    EXPECT_EQ(seen, 1);
}

TEST_F(TransportNodeTest, TheReadoutHearsThePositionAProcessingDelayBack)
{
    alignas(8) uint8_t record[16] = {};
    node->setReadoutNode(new EngineSharedMemoryHelperNode(nullptr, false, SharedMemoryRecord{record, 16}));
    start();
    for (int32_t delay : {0, 100}) {
        chunk(256, delay);
        double values[2];
        std::memcpy(values, record, sizeof values);
        // The position is read from the chunk's own frames, at index 255 without delay and 155
        // with a delay of 100. The second value, the fraction of a four-beat bar, comes from the
        // undelayed play position.
        EXPECT_DOUBLE_EQ(values[0], double(node->positions[std::size_t(255 - delay)]) / double(BEAT)) << delay;
        EXPECT_DOUBLE_EQ(values[1], std::fmod(double(node->playPosition) / double(BEAT), 4.0) / 4.0);
    }
}

TEST_F(TransportNodeTest, DegenerateSignaturesAndHugeValuesRunOn)
{
    // Unusable records never reach a division; huge and NaN values saturate.
    send(TransportNode::startPositionMessage, {}, std::numeric_limits<int64_t>::max() - BEAT, true);
    send(TransportNode::stopAfterMessage, {std::numeric_limits<double>::quiet_NaN()});
    send(TransportNode::queuedPositionMessage, {1.0e300}, 0, false, 1);
    sendInt(TransportNode::preRollMessage, std::numeric_limits<int32_t>::max());
    setTempo(std::numeric_limits<float>::max());
    start();
    // Written straight into the node's array, past the check that setDocumentRecord makes, so the
    // chunk steps themselves have to cope with a numerator of 0.
    node->timeSignatures.fill(TimeSignatureValueAtomNode::makeRecord(packed(0, 2), 0, 0, 0, false));
    for (int k = 0; k < 4; ++k) {
        chunk(1024);
    }
    EXPECT_TRUE(node->playing);
    // The transport is still playing after four chunks, so a stop-after of 0 means no limit rather
    // than an immediate stop.
    EXPECT_EQ(node->stopAfter, 0) << "NaN counts as 0";

    // A record with numerator 0 or too coarse a tick is refused by the
    // signature node: the previous one stays.
    setSignature(packed(3, 2));
    // The first has no beats. In the other two the tick is longer than the beat: a quarter against
    // a sixteenth, and a half against a quarter.
    for (uint32_t bad : {packed(0, 2), packed(4, 4, 2), packed(4, 2, 1)}) {
        EXPECT_FALSE(node->timeSignatureNode->setDocumentRecord(
            TimeSignatureValueAtomNode::makeRecord(bad, 0, 0, 0, false)));
        EXPECT_EQ(node->timeSignatureNode->valueRecord.timeSignature.signature, packed(3, 2));
    }
}

TEST_F(TransportNodeTest, GrooveAccentsFollowQuarterNotesAndShuffleOnlyWhenEnabled)
{
    struct Case {
        bool enabled;
        float phase;
        float evenQuarter; // accent on beats 0, 2, ...
    };
    // Half a cycle of phase swaps the strong and weak quarters, hence -1 on the even ones. A
    // disabled groove has to give 0 everywhere, whatever its amounts are.
    for (const Case& c : {Case{true, 0.0f, 1.0f}, Case{true, 0.5f, -1.0f}, Case{false, 0.0f, 0.0f}}) {
        SetUp();
        auto* groove = new GrooveNode(nullptr);
        groove->accentAmountNode = new DecimalValueAtomNode(nullptr, 1.0);
        groove->accentPhaseNode = new DecimalValueAtomNode(nullptr, c.phase);
        groove->accentRateNode = new IndexedValueAtomNode(nullptr, 0); // a cycle every two quarter notes
        groove->shuffleAmountNode = new DecimalValueAtomNode(nullptr, 0.5);
        groove->shuffleRateNode = new IndexedValueAtomNode(nullptr, 1);
        groove->enabledNode = new BooleanValueAtomNode(nullptr, c.enabled);
        node->setGrooveNode(groove);
        setTempo(6000.0f); // 2.13 beats per chunk
        start();
        const engine::Context& played = chunk(1024);
        for (uint32_t i = 0; i < 1024; ++i) {
            const int64_t position = node->positions[i];
            // Only frames exactly on a quarter note are compared. With 480 frames a beat these are
            // frames 0, 480 and 960, and the expected accent changes sign from one to the next.
            if (position % BEAT == 0) {
                const float expected = (position / BEAT) % 2 == 0 ? c.evenQuarter : -c.evenQuarter;
                EXPECT_NEAR(played.accents[i], expected, 1e-5) << position / BEAT;
            }
        }
        EXPECT_FLOAT_EQ(played.shuffleFactor, c.enabled ? 2.0f : 0.0f);
        EXPECT_FLOAT_EQ(played.shuffleAmount, c.enabled ? 0.5f : 0.0f);
    }
}

TEST_F(TransportNodeTest, APositionReportSetsTheStartTimeAndSendsNothingBack)
{
    // The handler is called directly, without the queue, so the test creates the arguments and
    // deletes them itself.
    auto* arguments = new engine::ArgumentsToObject();
    arguments->addInt64(2 * BEAT);
    transport->handleNodeMessage(TransportNode::positionReport, arguments);
    delete arguments;
    EXPECT_DOUBLE_EQ(transport->getPlaybackStartTime(), 2.0);
    // Taking over a position that came from the node must not queue a message back to it.
    EXPECT_TRUE(manager.records.empty());
}

} // namespace
} // namespace tmo::core
