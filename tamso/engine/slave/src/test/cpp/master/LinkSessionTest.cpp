// The network tempo session: the quantum, the per-chunk phase correction as
// pure arithmetic, the thread-own clock override, and (in a private network
// namespace, where sessions may run) the hand-over between the component and
// its node, the start aligned to beat 0 and the reports of peers.

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <memory>
#include <thread>
#include <vector>

#include <csignal>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include "base/core/SmartPtr.h"
#include "base/core/System.h"
#include "engine/core/Arguments.h"
#include "engine/core/Context.h"
#include "tmo/master/AbletonLinkComponent.h"
#include "tmo/master/AbletonLinkComponentNode.h"
#include "tmo/master/Clock.h"
#include "tmo/event/EventNode.h"
#include "tmo/timeline/EventTimelineNode.h"
#include "tmo/master/LinkPrivate.h"
#include "tmo/component/ProcessSettings.h"
#include "tmo/master/TimeSignatureValueAtomNode.h"
#include "tmo/master/Transport.h"
#include "tmo/master/TransportNode.h"
#include "tmo/test/EngineModel.h"
#include "tmo/test/PrivateNetwork.h"
#include "tmo/test/RecordingNodeManager.h"
#include "tmo/test/LinkHut.h"
#include "support/JackServer.h"

namespace tmo::core {
namespace {

using base::core::SmartPtr;
using tmo::test::LinkHut;

// Positions are fixed-point beats with 32 fractional bits, so one beat is 4294967296 units and a
// signed 64-bit position has room for about two thousand million whole beats either side of zero.
// Dividing by this value as a double gives beats back.
constexpr int64_t BEAT = int64_t(1) << 32;

// Builds a signature word with the numerator from bit 26 up and the denominator's power of two
// from bit 4 up. For 7/8 the arguments are 7 and 3, which gives (7 << 26) | (3 << 4) | 4 =
// 469762100. A numerator of 64 or more would be shifted out of the 32 bits.
uint32_t packed(uint32_t numerator, uint32_t exponent)
{
    return (numerator << 26) | (exponent << 4) | 4;
}

// Reads the same clock as the fixture's block times and drops the part below a microsecond, so its
// result compares directly with Clock::micros().
int64_t nowMicros()
{
    return base::core::System::currentTimeNanos(true) / 1000;
}

// The beats are quarter notes, so a 7/8 bar counts 7 * 4 / 8 = 3.5 of them. Choices 0, 2, 3, 4 and
// 5 scale with the bar: choice 3 covers four bars, hence 14 beats in 7/8, and choice 2 covers
// eight, hence 24 in 3/4. Choices 6, 7 and 9 are fixed lengths whatever the signature, and the
// unknown choice 42 falls back to one beat.
TEST(LinkSession, TheQuantumIsTheLaunchQuantizationInBeatsOfTheBarInForce)
{
    struct Row {
        int32_t quantization;
        uint32_t numerator, exponent;
        double beats;
    } rows[] = {
        {0, 4, 2, 4.0},  {5, 3, 2, 3.0},  {1, 7, 3, 1.0},  {2, 3, 2, 24.0}, {3, 7, 3, 14.0},
        {4, 6, 3, 6.0},  {6, 7, 3, 2.0},  {6, 4, 2, 2.0},  {7, 4, 2, 1.0},  {9, 7, 3, 1.0},
        {42, 4, 2, 1.0}, {0, 0, 2, 1.0}, // a signature without beats has a one-beat bar
    };
    for (const Row& row : rows) {
        const engine::TimeSignatureValue record =
            TimeSignatureValueAtomNode::makeRecord(packed(row.numerator, row.exponent), 0, 0, 0, false);
        EXPECT_DOUBLE_EQ(AbletonLinkComponentNode::quantumOf(record, row.quantization), row.beats)
            << row.quantization << " " << row.numerator << "/" << (1u << row.exponent);
    }
}

// One chunk of 256 frames at 48 kHz and 120 BPM; the target lies `error`
// beats beyond the nominal end, the smoothed error starts at `smoothed`.
TEST(LinkSession, ThePhaseIsCorrectedOnlyBeyondTheDeadZoneAndFullyFromAnEighthOfABeat)
{
    constexpr uint32_t F = 256;
    const double rate = 48000.0;
    const int64_t start = 10 * BEAT + 12345;
    // The nominal length of the chunk in position units: 256 / 48000 s at two beats a second is
    // 0.010667 beats, or 45812984 units once the fraction is cut off.
    const int64_t advance = int64_t(120.0 * F * (4294967296.0 / 60.0) / rate);
    struct Row {
        const char* name;
        double smoothedBefore;
        double error;
        // The gain follows from how far the smoothed error lies beyond the dead zone of 0.01
        // beats: 100 times the square of that excess, limited to 1. A smoothed error of 0.06 has
        // an excess of 0.05 and gives 0.25, while 0.11 has an excess of 0.1 and reaches 1.
        double gain; // share of the distance to the target taken
    } rows[] = {
        {"steady", 0.0, 0.0, 0.0},
        {"inside the dead zone", 0.0095, 0.005, 0.0},
        {"half way up the ramp", 0.06, 0.06, 100.0 * 0.05 * 0.05},
        {"at the full correction", 0.11, 0.11, 1.0},
        {"far behind", -0.5, -0.5, 1.0},
    };
    // In the rows that expect a correction, the smoothed error and the new error are equal, so
    // smoothing leaves the value unchanged and the gain can be stated exactly. The dead zone row
    // moves from 0.0095 to 0.009455 and stays below 0.01.
    for (const Row& row : rows) {
        // One entry more than there are frames: the last one holds the position where the chunk
        // ends, which is where the next chunk has to begin.
        std::vector<int64_t> positions(F + 1);
        std::vector<double> tempos(F);
        double smoothed = row.smoothedBefore;
        const int64_t target = start + advance + int64_t(row.error * 4294967296.0);
        // The smoothed error goes in as the state of the previous chunk and comes back updated, so
        // a fresh variable per row keeps the rows independent of each other.
        const double tempo = AbletonLinkComponentNode::followSession(start, target, 120.0, F, rate, 1.0 / rate,
                                                                     smoothed, positions.data(), tempos.data());
        EXPECT_NEAR(smoothed, 0.99 * row.smoothedBefore + 0.01 * row.error, 1e-9) << row.name;
        // The correction moves the end of the chunk by a share of the distance from the nominal
        // end to the target. In the row with gain 0.25 the target is 0.06 beats ahead, so the end
        // moves by 0.015 beats.
        const double expectedEnd = double(start + advance) + row.gain * double(target - start - advance);
        EXPECT_NEAR(double(positions[F]), expectedEnd, 2.0) << row.name;
        // The step per frame is a whole number of units, and the end entry is exact rather than
        // the last frame plus one step. In the steady row the step is 178956, and 256 of those
        // fall 248 units short of the end, so the rest is made up between the last frame and the
        // end entry. Without that, the shortfall would add up from chunk to chunk.
        const int64_t increment = (positions[F] - start) / F;
        EXPECT_EQ(positions[0], start) << row.name;
        EXPECT_EQ(positions[F - 1], start + int64_t(F - 1) * increment) << row.name;
        EXPECT_TRUE(std::all_of(tempos.begin(), tempos.end(), [&](double t) { return t == tempo; })) << row.name;
        // The reported tempo is worked out from the truncated step, not from the requested 120, so
        // that whoever integrates the tempos arrives at the same positions.
        EXPECT_NEAR(tempo, double(increment) * 60.0 / 4294967296.0 * rate, 1e-9) << row.name;
        if (row.gain == 0.0) {
            // The tolerance covers the truncated step: at 120 BPM the exact step is 178956.97
            // units, so using 178956 lowers the tempo by about 0.00065 BPM.
            EXPECT_NEAR(tempo, 120.0, 1e-3) << row.name << ": every tempo is the session's";
        }
    }
}

// The smoothed error is carried from chunk to chunk, and since any sum with a NaN is a NaN, a
// single bad tempo would otherwise spoil the correction for the rest of the session.
TEST(LinkSession, NonFiniteSessionValuesNeitherPoisonTheSmoothingNorWrapPositions)
{
    std::vector<int64_t> positions(65);
    std::vector<double> tempos(64);
    double smoothed = 0.02;
    // The start is 10 units below the largest position, so nearly any step forward would overflow.
    // A wrapped position would be negative and fail the comparison below.
    AbletonLinkComponentNode::followSession(INT64_MAX - 10, INT64_MAX, std::nan(""), 64, 48000.0, 1.0 / 48000.0,
                                            smoothed, positions.data(), tempos.data());
    EXPECT_TRUE(std::isfinite(smoothed));
    EXPECT_TRUE(std::all_of(positions.begin(), positions.end(), [](int64_t p) { return p >= INT64_MAX - 10; }));
}

// The index is counted in frames of the chunk, and -1 says that beat 0 is not in it. From -250 in
// steps of 100 the frames lie at -250, -150, -50 and 50, so the index is 3. From -6400 the last of
// the 64 frames is at -100 and beat 0 would be the first frame of the next chunk. A chunk that
// begins past beat 0 gives 0.
TEST(LinkSession, TheStartIndexIsTheFirstFrameAtOrAfterBeatZero)
{
    struct Row {
        int64_t first;
        int64_t step;
        int32_t index;
    } rows[] = {
        {0, 100, 0}, {-250, 100, 3}, {-63 * 100, 100, 63}, {-64 * 100, 100, -1}, {5 * BEAT, 100, 0},
    };
    for (const Row& row : rows) {
        std::vector<int64_t> positions(64);
        for (int32_t i = 0; i < 64; ++i) {
            positions[std::size_t(i)] = row.first + i * row.step;
        }
        EXPECT_EQ(AbletonLinkComponentNode::firstFrameOfBeatZero(positions.data(), 64), row.index) << row.first;
    }
}

TEST(LinkSession, TheClockOverrideIsSeenOnlyByTheThreadThatSetItAndOnlyUntilItIsCleared)
{
    // This object exists before the override is set and still returns 42, which shows that the
    // override is looked up at each reading and is not stored in the object.
    const Clock clock;
    Clock::setOverride(42);
    EXPECT_EQ(clock.micros().count(), 42);
    int64_t elsewhere = 0;
    std::thread([&] { elsewhere = Clock().micros().count(); }).join();
    // The minute of slack only has to tell a real time from the override of 42, so a slow thread
    // start does not matter.
    EXPECT_GT(elsewhere, nowMicros() - 60'000'000) << "another thread reads the real clock";
    Clock::clearOverride();
    EXPECT_GE(clock.micros().count(), elsewhere);

    // A synchronisation without a session leaves no override behind.
    test::engineModel();
    // An override left behind would freeze the time for whatever reads the clock next on this
    // thread, so the early way out without a session has to leave the clock as it was.
    AbletonLinkComponentNode node(nullptr);
    engine::Context context;
    context.sampleRate = 48000.0;
    context.inverseSampleRate = 1.0 / 48000.0;
    context.chunkLength = 256;
    context.blockTime = 1'000'000'000;
    node.synchronizeChunk(&context, 0, nullptr);
    EXPECT_FALSE(Clock::hasOverride());
}

// ---- with sessions, in a private network namespace ----

class ReportedLinkComponent : public AbletonLinkComponent {
public:
    // The id is noted before the call is passed on, so the list keeps the order of arrival, and
    // passing it on lets the component go through its real state changes. The arguments are
    // checked because a report may come without them.
    void handleNodeMessage(uint32_t id, engine::ArgumentsToObject* arguments) override
    {
        reports.push_back(id);
        if (id == AbletonLinkComponentNode::peersReport && arguments != nullptr) {
            peerCounts.push_back(arguments->getInt(0));
        }
        AbletonLinkComponent::handleNodeMessage(id, arguments);
    }
    std::vector<uint32_t> reports;
    std::vector<int32_t> peerCounts;
};

// Runs the node without a device: the recording manager keeps what the model sends to the node
// until a test delivers it by hand, and a test decides when the node's reports reach the model.
// This lets a test stop between the two halves of a hand-over.
class LinkSessionWithNetwork : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!network.available()) {
            GTEST_SKIP() << "no private network namespace here: sessions would reach the machine's network";
        }
        test::engineModel();
        // The launch quantization is shared by the whole process, so it is saved here and put back
        // in TearDown. Value 5 makes the quantum one bar.
        savedQuantization = currentLaunchQuantization.load();
        currentLaunchQuantization.store(5);
        context.sampleRate = 48000.0;
        context.inverseSampleRate = 1.0 / 48000.0;
        context.chunkLength = FRAMES;
        context.blockTime = base::core::System::currentTimeNanos(true);
    }
    void TearDown() override
    {
        // GoogleTest calls TearDown even when SetUp skipped the test. Nothing was saved in that
        // case, and storing the member's default would overwrite the process-wide setting.
        if (network.available()) {
            currentLaunchQuantization.store(savedQuantization);
        }
    }
    // The node's sessions handed over in the recorded messages 0 (the test
    // plays the audio thread: it takes them over and releases them later).
    std::vector<LinkPrivate*> handedOver()
    {
        // The records add up over the test, so the result lists the sessions in the order they
        // were handed over and its size tells how many were made. The pointers are plain and add
        // no reference.
        std::vector<LinkPrivate*> sessions;
        for (const test::NodeRecord& record : manager.messages()) {
            if (record.kindOrMessageId == AbletonLinkComponentNode::sessionMessage) {
                sessions.push_back(static_cast<LinkPrivate*>(const_cast<void*>(record.arguments.at(0).pointer)));
            }
        }
        return sessions;
    }
    // The next chunk of the device: 240 frames, 5 ms.
    void chunk(AbletonLinkComponentNode& node)
    {
        node.synchronizeChunk(&context, 0, nullptr);
        // 240 frames at 48 kHz last exactly 5,000,000 ns, so the stamps advance in step with the
        // frames. Without a wait in the caller, this time runs ahead of the real clock.
        context.blockTime += 5'000'000;
    }

    // A size of 256 would last 5333333.3 ns, and adding a rounded length to every block time would
    // slowly pull the stamps away from the frames.
    static constexpr uint32_t FRAMES = 240;
    test::PrivateNetwork network;
    int32_t savedQuantization = 5;
    test::RecordingNodeManager manager;
    // Built from the manager, so it has to be declared after it: members are constructed in order
    // of declaration and destroyed in reverse.
    test::ActiveNodeManager active{manager};
    engine::Context context;
};

TEST_F(LinkSessionWithNetwork, SwitchingAwayAndBackBeforeTheAcknowledgementMakesExactlyOneFreshSession)
{
    SmartPtr<ReportedLinkComponent> link(new ReportedLinkComponent());
    link->initRelationships();
    auto* node = link->createNode<AbletonLinkComponentNode>();
    ASSERT_NE(node, nullptr);

    link->enableSession(120.0);
    LinkPrivate* first = link->getSession();
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(link->getReleaseState(), AbletonLinkComponent::handedOver);
    link->releaseSession();
    EXPECT_EQ(link->getReleaseState(), AbletonLinkComponent::releasing);
    // While a release is unanswered, these calls only change what the model wants next. The last
    // one leaves it wanting a session, and that is acted on when the acknowledgement arrives.
    link->enableSession(130.0);
    link->releaseSession();
    link->enableSession(140.0);
    EXPECT_EQ(handedOver().size(), 1u) << "no session is made while the release is in flight";

    // The node lets go and acknowledges; the model then makes one new session.
    engine::ArgumentsToNode take;
    // The session message is delivered by hand. Its reference, counted by the model for the node,
    // passes to the node with it.
    take.addPointer(first);
    node->processMessage(AbletonLinkComponentNode::sessionMessage, &take);
    EXPECT_TRUE(node->sessionEnabled);
    node->processMessage(AbletonLinkComponentNode::releaseMessage, nullptr);
    EXPECT_FALSE(node->sessionEnabled);
    // The sentinel marks that there is no earlier chunk to continue from, so a later session does
    // not pick up the positions of this one.
    EXPECT_EQ(node->positions[0], AbletonLinkComponentNode::NO_POSITION);
    // Delivers the acknowledgement to the model, which makes the second session within this call.
    manager.processNodeToComponentQueue();
    EXPECT_EQ(link->reports.front(), AbletonLinkComponentNode::releasedReport);
    const std::vector<LinkPrivate*> sessions = handedOver();
    ASSERT_EQ(sessions.size(), 2u);
    EXPECT_EQ(link->getReleaseState(), AbletonLinkComponent::handedOver);
    ASSERT_NE(link->getSession(), nullptr);
    EXPECT_EQ(sessions[1], link->getSession());
    EXPECT_EQ(link->getSession()->getRefCount(), 2) << "the model's reference and the one for the node";
    // The second session message is never delivered to the node in this test, so the reference
    // that travels with it has to be dropped here or the session would outlive the test.
    link->getSession()->decrementRefCount();

    // Away for good: the acknowledgement drops the model's reference.
    link->releaseSession();
    node->processMessage(AbletonLinkComponentNode::releaseMessage, nullptr);
    manager.processNodeToComponentQueue();
    EXPECT_EQ(link->getSession(), nullptr);
    EXPECT_EQ(link->getReleaseState(), AbletonLinkComponent::noSession);
}

TEST_F(LinkSessionWithNetwork, TheNodeNeverDropsTheLastReferenceOfASession)
{
    auto* session = new LinkPrivate(120.0, false);
    // The plain pointer adds no reference, so the count of 1 is the node's own. If the release
    // message dropped it, the session would be destroyed inside processMessage, on the thread that
    // handles audio, and the next getRefCount would read freed memory.
    AbletonLinkComponentNode node(nullptr, session, false, 0.0, nullptr);
    EXPECT_EQ(session->getRefCount(), 1);
    node.processMessage(AbletonLinkComponentNode::releaseMessage, nullptr);
    EXPECT_EQ(session->getRefCount(), 1) << "kept until the node is deleted";
    EXPECT_FALSE(node.sessionEnabled);
}

TEST_F(LinkSessionWithNetwork, ASteadySessionGivesItsTempoAndAStartWaitsForBeatZero)
{
    SmartPtr<LinkPrivate> session(new LinkPrivate(120.0, false));
    AbletonLinkComponentNode node(nullptr, session.get(), false, 0.0, nullptr);
    for (int i = 0; i < 20; ++i) {
        chunk(node);
        // Below 0.01 beats the phase is left alone, which is why the tempos checked next can be
        // held to the tight tolerance around 120.
        EXPECT_LT(std::abs(node.smoothedError), 0.01);
    }
    for (uint32_t i = 0; i < FRAMES; ++i) {
        ASSERT_NEAR(node.tempos[i], 120.0, 1e-3);
    }
    EXPECT_EQ(node.syncState, AbletonLinkComponentNode::idle);

    // Alone in the session, beat 0 lands on the synchronisation time.
    node.syncState = AbletonLinkComponentNode::startRequested;
    chunk(node);
    EXPECT_EQ(node.syncState, AbletonLinkComponentNode::running);
    EXPECT_EQ(node.startIndex, 0);
    EXPECT_GE(node.positions[0], 0);
    // A thousandth of a beat is 0.5 ms at 120 BPM, or 24 frames: the start may land a little past
    // beat 0 but not before it.
    EXPECT_LT(node.positions[0], BEAT / 1000);
    // Running: each chunk continues where the last one ended.
    const int64_t end = node.positions[FRAMES];
    chunk(node);
    EXPECT_EQ(node.positions[0], end);
    EXPECT_FALSE(Clock::hasOverride());
}

TEST_F(LinkSessionWithNetwork, APeerIsReportedOnceAndItsTempoIsFollowed)
{
    SmartPtr<ReportedLinkComponent> link(new ReportedLinkComponent());
    link->initRelationships();
    auto* node = link->createNode<AbletonLinkComponentNode>();
    link->enableSession(120.0);
    engine::ArgumentsToNode take;
    take.addPointer(handedOver().at(0));
    node->processMessage(AbletonLinkComponentNode::sessionMessage, &take);

    SmartPtr<LinkPrivate> peer(new LinkPrivate(90.0, false));
    // One deadline covers both waits of this test, the joining and the tempo change, so what the
    // first takes is missing from the second.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (node->lastPeerCount == 0 && std::chrono::steady_clock::now() < deadline) {
        chunk(*node);
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    ASSERT_EQ(node->lastPeerCount, 1) << "the peer joined within the deadline";
    // Ten more chunks with the same number of peers would show up as further entries in peerCounts
    // if the node reported the count in every chunk instead of on a change.
    for (int i = 0; i < 10; ++i) {
        chunk(*node);
    }
    manager.processNodeToComponentQueue();
    EXPECT_EQ(link->peerCounts, std::vector<int32_t>{1}) << "reported once, in the chunk it was seen";
    EXPECT_EQ(link->getNumPeers(), 1);

    peer->setTempoNow(133.0);
    while (std::abs(node->lastTempo - 133.0) > 0.01 && std::chrono::steady_clock::now() < deadline) {
        chunk(*node);
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    EXPECT_NEAR(node->lastTempo, 133.0, 0.01);

    link->releaseSession();
    node->processMessage(AbletonLinkComponentNode::releaseMessage, nullptr);
    manager.processNodeToComponentQueue();
    EXPECT_EQ(link->getSession(), nullptr);
}

TEST_F(LinkSessionWithNetwork, WithAPeerAStartWaitsForThePeersBeatZeroOfTheQuantumAndStaysInPhase)
{
    SmartPtr<LinkPrivate> session(new LinkPrivate(120.0, false));
    SmartPtr<LinkPrivate> peer(new LinkPrivate(120.0, false));
    AbletonLinkComponentNode node(nullptr, session.get(), false, 0.0, nullptr);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    // Real time, as a device would stamp its blocks.
    const auto realChunk = [&] {
        context.blockTime = base::core::System::currentTimeNanos(true);
        node.synchronizeChunk(&context, 0, nullptr);
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    };
    while (node.lastPeerCount == 0 && std::chrono::steady_clock::now() < deadline) {
        realChunk();
    }
    ASSERT_EQ(node.lastPeerCount, 1);
    // The real-time views refresh from the network side at most once a
    // second: both sides see the joined timeline after a few seconds.
    const auto settled = std::chrono::steady_clock::now() + std::chrono::milliseconds(5000);
    while (std::chrono::steady_clock::now() < settled) {
        realChunk();
        peer->captureAudioState();
    }
    // The peer's phase for a bar of 4/4 at a time in microseconds.
    const auto peerPhase = [&](int64_t micros) {
        peer->captureAudioState();
        const double beat = peer->beatAtTime(micros, 4.0);
        // Taking away whole bars with floor keeps the phase between 0 and 4 for negative beats
        // too: beat -0.5 gives 3.5, where fmod would give -0.5.
        return beat - 4.0 * std::floor(beat / 4.0);
    };
    const auto distance = [](double phase, double to) {
        // The distance is measured around the bar, so a phase of 3.99 is 0.01 away from 0 and not
        // 3.99.
        const double d = std::fmod(std::abs(phase - to), 4.0);
        return std::min(d, 4.0 - d);
    };

    // From the start request on, the blocks follow each other without gaps,
    // as a device's do, each played once the real clock reaches it: beat 0
    // then falls inside a block, whereas a block stamped after a late wake-up
    // would find it already behind and start late by the whole gap.
    node.syncState = AbletonLinkComponentNode::startRequested;
    context.blockTime = base::core::System::currentTimeNanos(true);
    int64_t startMicros = 0;
    while (node.syncState != AbletonLinkComponentNode::running && std::chrono::steady_clock::now() < deadline) {
        node.synchronizeChunk(&context, 0, nullptr);
        // The time of the starting frame is the block's time plus 20833 ns, the length of a frame
        // at 48 kHz, for each frame before it. Start index 120 adds 2499 microseconds. Values from
        // chunks in which the node still waits are overwritten; the one that counts comes from the
        // chunk that set the state to running.
        startMicros = context.blockTime / 1000 + int64_t(node.startIndex) * 20833 / 1000;
        context.blockTime += 5'000'000;
        while (int64_t(base::core::System::currentTimeNanos(true)) < int64_t(context.blockTime)) {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    }
    ASSERT_EQ(node.syncState, AbletonLinkComponentNode::running);
    EXPECT_LT(distance(peerPhase(startMicros), 0.0), 0.01) << "the start lands on the peer's bar line";
    // These 40 chunks cover 200 ms and run without waiting. That is possible because the peer can
    // be asked for its beat at a time that the real clock has not reached yet.
    for (int i = 0; i < 40; ++i) {
        node.synchronizeChunk(&context, 0, nullptr);
        // The node's position keeps counting beyond the bar, so it is folded into one bar before
        // it is compared with the peer's phase.
        const double ours = double(node.positions[0]) / 4294967296.0;
        const double theirs = peerPhase(context.blockTime / 1000);
        ASSERT_LT(distance(theirs, ours - 4.0 * std::floor(ours / 4.0)), 0.02) << "chunk " << i;
        context.blockTime += 5'000'000;
    }
}

// Notes the ids of the node's reports in their order of arrival and passes them on, so the
// transport model still reacts to them.
class ReportedTransport : public Transport {
public:
    void handleNodeMessage(uint32_t id, engine::ArgumentsToObject* arguments) override
    {
        reports.push_back(id);
        Transport::handleNodeMessage(id, arguments);
    }
    std::vector<uint32_t> reports;
};

TEST_F(LinkSessionWithNetwork, TheTransportStartsWithTheSessionAndPlaysAtThePeersTempo)
{
    SmartPtr<LinkPrivate> session(new LinkPrivate(120.0, false));
    SmartPtr<LinkPrivate> peer(new LinkPrivate(120.0, false));
    AbletonLinkComponentNode link(nullptr, session.get(), false, 0.0, nullptr);
    SmartPtr<ReportedTransport> model(new ReportedTransport());
    model->initRelationships();
    TransportNode transport(model.get(), 48000.0);
    CueMarkerTimelineNode cues(nullptr, nullptr, new LoopRegionEventNode(nullptr, 0.0, 0.0), false);
    transport.setCueMarkerTimeline(&cues);
    transport.setLinkNode(&link);
    transport.processMessage(TransportNode::syncToLinkMessage, nullptr);

    // The transport reads the device's block from the other context and fills this one for its
    // children, so tempo and play state are checked here, as a child would see them.
    engine::Context main;
    const auto chunk = [&] {
        // The order matters: processTransport settles the chunk with the session, resetPlayState
        // carries the outcome over to the children's context, and the children run last on what
        // was prepared.
        transport.processTransport(&context, 0);
        transport.resetPlayState(&context, &main, 0);
        transport.updateTimeSignatureRecords();
        transport.processChildren(&main);
        context.blockTime += 5'000'000;
    };
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (link.lastPeerCount == 0 && std::chrono::steady_clock::now() < deadline) {
        chunk();
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    ASSERT_EQ(link.lastPeerCount, 1);

    // The peer's tempo reaches the transport before the start: the start
    // commits the whole timeline its chunk captured, so a peer tempo that
    // crossed it on the network would be undone by the session library's
    // own rule (the later commit wins), whichever way the machine ordered
    // the two sides' messages.
    peer->setTempoNow(121.0);
    // Bounded by time, not by a count of chunks: under load the peer's
    // message can take longer than a fixed number of short sleeps.
    const auto tempoDeadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (std::abs(main.tempo[0] - 121.0) > 0.01 && std::chrono::steady_clock::now() < tempoDeadline) {
        chunk();
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    ASSERT_NEAR(main.tempo[0], 121.0, 0.01) << "the peer's tempo reaches the transport's tempos";

    transport.readyToStart();
    EXPECT_EQ(link.syncState, AbletonLinkComponentNode::startRequested) << "the transport waits for the session";
    // 600 chunks are 3 s of stream time, more than the bar of about 1.98 s at 121 BPM that the
    // start may have to wait for.
    for (int i = 0; i < 600 && link.syncState != AbletonLinkComponentNode::running; ++i) {
        chunk();
    }
    ASSERT_EQ(link.syncState, AbletonLinkComponentNode::running) << "beat 0 within a bar of 2 s";
    // The starting chunk may begin before beat 0, so the play state is checked on a whole chunk
    // after it.
    chunk();
    EXPECT_TRUE(main.advancing);
    manager.processNodeToComponentQueue();
    EXPECT_NE(std::find(model->reports.begin(), model->reports.end(), uint32_t(TransportNode::startedReport)),
              model->reports.end());
    for (int i = 0; i < 200; ++i) {
        chunk();
        ASSERT_NEAR(main.tempo[0], 121.0, 0.01) << "the transport plays at the peer's tempo, chunk " << i;
    }
}

TEST_F(LinkSessionWithNetwork, ThePeerProgramsTempoAndStartStopReachTheNode)
{
    if (::system("command -v LinkHut > /dev/null 2>&1") != 0) {
        GTEST_SKIP() << "the session library's example peer is not installed";
    }
    base::core::test::JackServer jack;
    if (!jack.running()) {
        GTEST_SKIP() << "no JACK server";
    }
    SmartPtr<ReportedLinkComponent> link(new ReportedLinkComponent());
    link->initRelationships();
    // Set before the session is enabled, so the node already follows starts and stops when it
    // takes the session over.
    link->setUseStarStopSync(true);
    auto* node = link->createNode<AbletonLinkComponentNode>();
    link->enableSession(120.0);
    engine::ArgumentsToNode take;
    take.addPointer(handedOver().at(0));
    node->processMessage(AbletonLinkComponentNode::sessionMessage, &take);
    ASSERT_TRUE(node->useStartStopSync);

    LinkHut peer;
    ASSERT_TRUE(peer.running());
    // Chunks as the audio thread runs them, stamped with the real time,
    // until `done` or a generous deadline.
    const auto runUntil = [&](auto done, int seconds) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
        while (!done() && std::chrono::steady_clock::now() < deadline) {
            context.blockTime = base::core::System::currentTimeNanos(true);
            node->synchronizeChunk(&context, 0, nullptr);
            // The model's queue is emptied in every round because most conditions passed in look
            // at what the model has received, not at the node.
            manager.processNodeToComponentQueue();
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        // The condition is asked once more after the loop, so one that came true in the last chunk
        // still counts. It may therefore run again after holding and must not have side effects.
        return done();
    };
    peer.press('a');
    ASSERT_TRUE(runUntil([&] { return link->getNumPeers() == 1; }, 20)) << "the peer joined";
    EXPECT_EQ(link->peerCounts, std::vector<int32_t>{1});

    // A condition that never holds simply runs chunks for a second, so that the tempo has settled
    // before it is taken as the reference for the step of one.
    runUntil([] { return false; }, 1);
    const double before = node->lastTempo;
    peer.press('e'); // w: one down, e: one up
    EXPECT_TRUE(runUntil([&] { return std::abs(node->lastTempo - (before + 1.0)) <= 0.01; }, 2))
        << before << " became " << node->lastTempo;

    // The peer shares its play state only with start/stop sync switched on, so this key has to
    // come before the space that starts it.
    peer.press('s');
    peer.press(' ');
    EXPECT_TRUE(runUntil(
        [&] {
            // Counting to exactly one, instead of looking for any occurrence, also catches a start
            // that is reported more than once within a chunk.
            return std::count(link->reports.begin(), link->reports.end(), AbletonLinkComponentNode::sessionStartedReport) ==
                   1;
        },
        5))
        << "the peer's start reaches the model";
    peer.press(' ');
    EXPECT_TRUE(runUntil(
        [&] {
            return std::count(link->reports.begin(), link->reports.end(), AbletonLinkComponentNode::sessionStoppedReport) ==
                   1;
        },
        5))
        << "and its stop";

    link->releaseSession();
    node->processMessage(AbletonLinkComponentNode::releaseMessage, nullptr);
    manager.processNodeToComponentQueue();
    EXPECT_EQ(link->getSession(), nullptr);
}

} // namespace
} // namespace tmo::core
