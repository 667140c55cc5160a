// JACK MIDI as the system MIDI API, on a private jackd dummy server with a
// peer client of the test's own: its MIDI output is listed and opened as an
// input, an opened output reaches its MIDI input (stamped messages at the
// frames of their times), and a port it removes is dropped at the next
// update.

#include <gtest/gtest.h>

#include <jack/jack.h>
#include <jack/midiport.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <future>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "base/core/Socket.h"
#include "base/core/System.h"
#include "engine/core/Context.h"
#include "engine/core/Engine.h"
#include "midiserver/JackMidiApi.h"
#include "JackMidiPeer.h"
#include "ControlSurfaceService.h"
#include "midiserver/MidiOutputQueue.h"
#include "midiserver/MidiProvider.h"
#include "midiserver/MidiWire.h"
#include "modrix/testserver/TestServer.h"
#include "support/JackServer.h"
#include "tmo/master/MidiClockFollower.h"

namespace {

using base::core::SmartPtr;
using base::core::String;
using MidiSystem::test::MidiWireMessage;
using MidiSystem::test::MidiWireWriter;

class JackMidiTest : public ::testing::Test {
protected:
    explicit JackMidiTest(int period = 256) : server(48000, period) {}

    void SetUp() override
    {
        if (!server.running()) {
            GTEST_SKIP() << "jackd could not start here";
        }
        ASSERT_TRUE(peer.ok()) << "the peer did not open (status " << peer.status() << ")";

        MidiSystem::setSystemMidiApiForTest(nullptr);
        SmartPtr<base::core::Socket> socket;
        ui = MidiSystem::test::acceptControlSurfaceService(tcp, socket);
        provider = new MidiProvider(socket.get());
        provider->start();
    }

    void TearDown() override
    {
        if (provider) {
            provider->shutdown();
            provider = nullptr;
        }
        resetMidiStateForTest();
        MidiSystem::jackMidiApi().close();
    }

    void send(const MidiWireWriter& writer) { ui->sendBytes(writer.bytes); }

    static void wake()
    {
        engine::midiOutputSemaphore().release();
        engine::midiInputSemaphore().release();
    }

    // Wakes the provider until a message of `type` satisfying `accept`
    // arrives (the bound only ends a test that would hang); `between` runs
    // before each wake.
    template <class F, class G = void (*)()>
    MidiWireMessage await(int32_t type, F accept, G between = [] {})
    {
        const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (std::chrono::steady_clock::now() < limit) {
            between();
            wake();
            while (ui->waitRawReadable(20)) {
                MidiWireMessage m =
                    MidiSystem::test::readMidiWireMessage([&](size_t n) { return ui->readRawBytes(n); });
                if (m.type == type && accept(m)) {
                    return m;
                }
            }
        }
        ADD_FAILURE() << "no message of type " << type;
        return {};
    }

    static bool lists(const MidiWireMessage& m, bool input, const std::string& name)
    {
        for (const auto& port : m.ports) {
            if (port.input == input && port.name == name) {
                return true;
            }
        }
        return false;
    }

    template <class F>
    bool wakeUntil(F condition)
    {
        const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (!condition()) {
            if (std::chrono::steady_clock::now() > limit) {
                return false;
            }
            wake();
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return true;
    }

    // An input shows open before the server's graph has taken its
    // connection (a loaded server takes it some cycles after the open): what
    // the peer plays once goes out only once the graph has it.
    bool awaitPeerOutputConnected()
    {
        if (!wakeUntil([&] { return jack_port_connected(peer.output()) > 0; })) {
            return false;
        }
        const uint64_t connectedAt = peer.cycles();
        return wakeUntil([&] { return peer.cycles() >= connectedAt + 4; });
    }

    base::core::test::JackServer server;
    MidiSystem::test::JackMidiPeer peer;
    modrix::testserver::TestServer tcp;
    std::unique_ptr<modrix::testserver::TestServerConnection> ui;
    SmartPtr<MidiProvider> provider;
};

TEST_F(JackMidiTest, PeerPortsAreListedOpenedSentToAndDroppedWhenRemoved)
{
    const std::string source = peer.portName("out");
    const std::string sink = peer.portName("in");
    MidiWireMessage listed = await(3, [&](const MidiWireMessage& m) { return lists(m, true, source); });
    EXPECT_TRUE(lists(listed, false, sink));
    for (const auto& port : listed.ports) {
        EXPECT_EQ(port.name.rfind(MidiSystem::JackMidiApi::clientName, 0), std::string::npos) << "own port listed";
    }

    // The peer's output, opened as an input: its note arrives as message 1.
    send(MidiWireWriter().openInput(4, source));
    ASSERT_TRUE(wakeUntil([] { return midiInput(4) && midiInput(4)->isOpen(); }));
    ASSERT_TRUE(awaitPeerOutputConnected());
    // A client that runs late on a loaded server misses whole cycles (the
    // server goes on without it and reports an xrun), and the MIDI of a
    // missed cycle is gone. The note is played again only where an xrun was
    // reported since it was last played: one lost without an xrun fails.
    int64_t playedAt = int64_t(base::core::System::currentTimeNanos(true));
    uint64_t playedInCycle = peer.cycles();
    peer.playNote();
    const auto playAgainAfterAnXrun = [&] {
        if (peer.cycles() >= playedInCycle + 32 && peer.xrunSince(playedAt)) {
            playedAt = int64_t(base::core::System::currentTimeNanos(true));
            playedInCycle = peer.cycles();
            peer.playNote();
        }
    };
    MidiWireMessage note = await(1, [](const MidiWireMessage&) { return true; }, playAgainAfterAnXrun);
    EXPECT_EQ(note.port, 4);
    EXPECT_EQ(note.word, 0x90u | 60 << 8 | 100 << 16);

    // An opened output reaches the peer's input.
    const size_t cyclesBefore = peer.ranCycles().size();
    send(MidiWireWriter().openOutput(6, sink).sendShort(6, 0x80 | 61 << 8).sendBytes(6, {0xF0, 0x7D, 0x01, 0xF7}));
    ASSERT_TRUE(wakeUntil([&] { return peer.taken().size() >= 2; })) << [&] {
        const auto cycles = peer.ranCycles();
        const auto unsound = std::count_if(cycles.begin() + std::ptrdiff_t(std::min(cyclesBefore, cycles.size())),
                                           cycles.end(), [](const auto& c) { return !c.whole || !c.exact; });
        jack_port_t* in = jack_port_by_name(peer.jackClient(), sink.c_str());
        return "the peer heard " + std::to_string(peer.taken().size()) + " messages in " +
               std::to_string(cycles.size() - std::min(cyclesBefore, cycles.size())) + " cycles since the open (" +
               std::to_string(unsound) + " not whole or not exact); its input has " +
               std::to_string(in != nullptr ? jack_port_connected(in) : -1) + " connections";
    }();
    const auto received = peer.taken();
    EXPECT_EQ(received[0].bytes, (std::vector<uint8_t>{0x80, 61, 0}));
    EXPECT_EQ(received[1].bytes, (std::vector<uint8_t>{0xF0, 0x7D, 0x01, 0xF7}));

    // The peer removes its output (once its callback has let go of it): the
    // next update drops it.
    peer.silenceOutput();
    const uint64_t cycle = peer.cycles();
    ASSERT_TRUE(wakeUntil([&] { return peer.cycles() >= cycle + 2; }));
    jack_port_unregister(peer.jackClient(), peer.output());
    await(4, [&](const MidiWireMessage& m) { return lists(m, true, source); });
}

// A SysEx the peer plays between a note-on and a note-off reaches the user
// interface whole, as message 2 with its input's port, in its place between
// the two.
TEST_F(JackMidiTest, ASysExFromThePeerReachesTheUserInterfaceWholeBetweenItsNeighbours)
{
    const std::string source = peer.portName("out");
    await(3, [&](const MidiWireMessage& m) { return lists(m, true, source); });
    send(MidiWireWriter().openInput(4, source));
    ASSERT_TRUE(wakeUntil([] { return midiInput(4) && midiInput(4)->isOpen(); }));
    ASSERT_TRUE(awaitPeerOutputConnected());

    const std::vector<uint8_t> sysex = {0xF0, 0x7D, 0x10, 0x20, 0x30, 0x40, 0x50, 0x7F, 0xF7};
    const std::vector<std::vector<uint8_t>> played = {{0x90, 62, 90}, sysex, {0x80, 62, 0}};
    // As in the first test: what a missed cycle lost is played again only
    // where the server reported an xrun since it was played.
    int64_t playedAt = int64_t(base::core::System::currentTimeNanos(true));
    uint64_t playedInCycle = peer.cycles();
    peer.playMessages(played);
    std::vector<MidiWireMessage> heard;
    const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (heard.size() < played.size() && std::chrono::steady_clock::now() < limit) {
        if (peer.cycles() >= playedInCycle + 32 && peer.xrunSince(playedAt)) {
            playedAt = int64_t(base::core::System::currentTimeNanos(true));
            playedInCycle = peer.cycles();
            heard.clear();
            peer.playMessages(played);
        }
        wake();
        while (ui->waitRawReadable(20)) {
            MidiWireMessage m = MidiSystem::test::readMidiWireMessage([&](size_t n) { return ui->readRawBytes(n); });
            if (m.type == 1 || m.type == 2) {
                heard.push_back(std::move(m));
            }
        }
    }
    ASSERT_EQ(heard.size(), played.size());
    EXPECT_EQ(heard[0].type, 1);
    EXPECT_EQ(heard[0].word, 0x90u | 62 << 8 | 90 << 16);
    EXPECT_EQ(heard[1].type, 2);
    EXPECT_EQ(heard[1].port, 4);
    EXPECT_EQ(heard[1].data, sysex);
    EXPECT_EQ(heard[2].type, 1);
    EXPECT_EQ(heard[2].word, 0x80u | 62 << 8);
}

// Stamped messages leave at the frames their times give; one to be sent at
// once goes before them. They are handed to the JACK output itself, a second
// ahead, so that no thread of ours stands between them and the server's
// cycles (the queue's hand-over is the next test's). The peer's record of
// its cycles tells where the loaded server or a client ran so late that a
// cycle was skipped or its ports rewritten while read, or where the server's
// estimate of a cycle's start was off: there a message may lie off its frame
// or be lost; everywhere else it is exact.
TEST_F(JackMidiTest, StampedMessagesReachThePeerAtTheFramesOfTheirTimes)
{
    const std::string sink = peer.portName("in");
    await(3, [&](const MidiWireMessage& m) { return lists(m, false, sink); });
    openMidiOutputPort(String(sink.c_str()), 6);
    ASSERT_TRUE(wakeUntil([] { return midiOutput(6) && midiOutput(6)->isOpen(); }));
    auto* queue = dynamic_cast<MidiSystem::MidiOutputQueue*>(midiOutput(6));
    ASSERT_NE(queue, nullptr);
    MidiSystem::MidiOutput& jackOutput = queue->getTarget();
    // A loaded server's graph takes the connection some cycles after the
    // open: a message sent at once before then is lost. Sent again every few
    // cycles until one arrives.
    const std::vector<uint8_t> probe{0xB0, 121, 0};
    ASSERT_TRUE(wakeUntil([&, sentAt = uint64_t(0)]() mutable {
        if (!peer.taken().empty()) {
            return true;
        }
        if (peer.cycles() >= sentAt + 8) {
            jackOutput.sendShortMessage(0xB0 | 121 << 8, 0);
            sentAt = peer.cycles();
        }
        return false;
    }));

    constexpr int count = 40;
    constexpr double nanosPerFrame = 1e9 / 48000;
    // A round in which no cycle about any message's time was sound judged
    // nothing (a loaded server can run every cycle of a second late): then
    // another round is played, until one judges some message. A round's
    // messages carry its number as their velocity, so one of an earlier
    // round that arrives late is not taken for one of this round. The bound
    // only ends a test whose server never runs a sound cycle.
    const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(120);
    int checked = 0;
    for (uint32_t round = 1; checked == 0; ++round) {
        ASSERT_TRUE(std::chrono::steady_clock::now() < giveUp && round < 128)
            << "no cycle about any message's time was sound in " << round - 1 << " rounds (" << peer.cycles()
            << " cycles)";
        const size_t takenBefore = peer.taken().size();
        const int64_t first = int64_t(base::core::System::currentTimeNanos(true)) + 1'000'000'000;
        std::vector<int64_t> times;
        for (int i = 0; i < count; ++i) {
            // 1000 frames apart, and a little off the frame grid.
            times.push_back(first + int64_t(std::llround((1000.0 * i + 0.25 * (i % 3)) * nanosPerFrame)));
            jackOutput.sendShortMessage(0x90 | uint32_t(i) << 8 | round << 16, times.back());
        }
        jackOutput.sendShortMessage(0xB0 | 123 << 8, 0);
        const int64_t sentAtOnce = int64_t(base::core::System::currentTimeNanos(true));
        const int64_t last = times.back();
        const auto ofThisRound = [&] {
            std::vector<MidiSystem::test::JackMidiPeer::Event> events = peer.taken();
            events.erase(events.begin(), events.begin() + std::ptrdiff_t(takenBefore));
            events.erase(std::remove_if(events.begin(), events.end(),
                                        [&](const auto& e) {
                                            const bool earlier =
                                                e.bytes.size() == 3 && e.bytes[0] == 0x90 && e.bytes[2] != round;
                                            return e.bytes == probe || earlier;
                                        }),
                         events.end());
            return events;
        };
        ASSERT_TRUE(wakeUntil([&] {
            return ofThisRound().size() == count + 1 ||
                   int64_t(base::core::System::currentTimeNanos(true)) > last + 1'000'000'000;
        }));

        const auto received = ofThisRound();
        const std::vector<MidiSystem::test::JackMidiPeer::Cycle> cycles = peer.ranCycles();
        const auto endOf = [&](const MidiSystem::test::JackMidiPeer::Cycle& c) {
            return c.start + int64_t(std::llround(c.frames * nanosPerFrame));
        };
        // A cycle the peer took whole, right after the one before it, which it
        // also took whole, once each, and which every client began at the
        // time the peer did, as the one before (where the server's estimate
        // was off, the engine's start of a cycle may lie up to twice the
        // clock's tolerance from the peer's).
        const auto sound = [&](size_t i) {
            if (i == 0 || i + 1 >= cycles.size() || cycles[i + 1].frame == cycles[i].frame) {
                return false;
            }
            const auto& c = cycles[i];
            const auto& before = cycles[i - 1];
            return before.frame + before.frames == c.frame && before.whole && c.whole && before.exact && c.exact;
        };
        // Where a message due at `due` may arrive: on its frame when the cycle
        // holding it is sound; first in the next cycle when `due` fell between
        // two cycles and the second is sound (the estimate of a cycle's start
        // moves), or lay within a frame of the first one's end. None when the
        // cycle about it is not sound.
        const auto arrivalsOf = [&](int64_t due) -> std::optional<std::vector<int64_t>> {
            const auto at = std::find_if(cycles.begin(), cycles.end(), [&](const auto& c) { return endOf(c) > due; });
            if (at == cycles.end() || !sound(size_t(at - cycles.begin()))) {
                return std::nullopt;
            }
            if (at->start > due) {
                return std::vector<int64_t>{at->start};
            }
            if (endOf(*at) - due > int64_t(nanosPerFrame) || !sound(size_t(at - cycles.begin()) + 1)) {
                return std::vector<int64_t>{due};
            }
            return std::vector<int64_t>{due, (at + 1)->start};
        };
        // A message that came in a cycle that is not sound may lie anywhere in
        // it: the sender may have mapped the cycle's frames to other times.
        const auto cameInASoundCycle = [&](const MidiSystem::test::JackMidiPeer::Event& r) {
            const auto at = std::find_if(cycles.begin(), cycles.end(),
                                         [&](const auto& c) { return c.frame == r.frame - r.offset; });
            return at != cycles.end() && sound(size_t(at - cycles.begin()));
        };
        // The peer's cycles about `frame`, for a failure's message.
        const auto cyclesAbout = [&](uint64_t frame, int64_t due) {
            std::string text;
            for (const auto& c : cycles) {
                if (c.frame + 2048 > frame && c.frame < frame + 2048) {
                    text += "\n  cycle at frame " + std::to_string(c.frame) + ", " +
                            std::to_string(std::llround(double(c.start - due) / nanosPerFrame)) +
                            " frames from the time" + (c.whole ? "" : ", not whole") + (c.exact ? "" : ", not exact") +
                            (c.frame <= frame && frame < c.frame + c.frames ? " <-" : "");
                }
            }
            return text;
        };
        ASSERT_FALSE(received.empty()) << "nothing of round " << round << " came (the peer has run "
                                        << peer.cycles() << " cycles)";
        // The message sent at once goes out in the sender's first cycle after
        // the send: the one running then or the next. Where either is not
        // sound it may be lost like any other; never late.
        size_t next = 0;
        if (received[0].bytes == std::vector<uint8_t>{0xB0, 123, 0}) {
            EXPECT_LT(received[0].time, times[0]);
            next = 1;
        } else {
            const auto at =
                std::find_if(cycles.begin(), cycles.end(), [&](const auto& c) { return endOf(c) > sentAtOnce; });
            const size_t i = size_t(at - cycles.begin());
            EXPECT_FALSE(at != cycles.end() && sound(i) && sound(i + 1))
                << "the message sent at once did not come first, though the cycles after its send were sound:"
                << cyclesAbout(at->frame, sentAtOnce);
        }
        for (int i = 0; i < count; ++i) {
            const int64_t due = times[size_t(i)];
            const auto arrivals = arrivalsOf(due);
            if (next == received.size() || received[next].bytes[1] != i) {
                EXPECT_FALSE(arrivals) << "message " << i << " lost, though the cycles about its time were sound";
                checked += arrivals ? 1 : 0;
                continue;
            }
            const auto& r = received[next++];
            if (arrivals && cameInASoundCycle(r)) {
                ++checked;
                EXPECT_TRUE(std::any_of(arrivals->begin(), arrivals->end(),
                                        [&](int64_t t) { return std::abs(double(r.time - t)) <= nanosPerFrame; }))
                    << "message " << i << " " << double(r.time - due) / nanosPerFrame
                    << " frames off its time, at frame " << r.offset
                    << ", though the cycles about its time and its arrival were sound:" << cyclesAbout(r.frame, due);
            }
        }
        EXPECT_EQ(next, received.size()) << "in order, nothing else; came:" << [&] {
            std::string text;
            for (const auto& r : received) {
                const bool stamped = r.bytes.size() == 3 && r.bytes[0] == 0x90;
                const bool atOnce = r.bytes == std::vector<uint8_t>{0xB0, 123, 0};
                text += "\n  " +
                        (stamped ? "message " + std::to_string(r.bytes[1])
                                 : atOnce ? std::string("the one sent at once")
                                          : "status " + std::to_string(r.bytes.empty() ? -1 : int(r.bytes[0]))) +
                        " at frame " + std::to_string(r.frame) + (cameInASoundCycle(r) ? "" : ", cycle not sound");
            }
            return text;
        }();
    }
}

// A message sent at once overtakes one stamped ahead that is already handed
// to the port: it leaves first, not after the stamped one's time. (Their
// frame times are not compared: a late server can take both in one cycle.)
TEST_F(JackMidiTest, AMessageSentAtOnceOvertakesOneStampedAhead)
{
    const std::string sink = peer.portName("in");
    await(3, [&](const MidiWireMessage& m) { return lists(m, false, sink); });
    openMidiOutputPort(String(sink.c_str()), 6);
    ASSERT_TRUE(wakeUntil([] { return midiOutput(6) && midiOutput(6)->isOpen(); }));

    // Stamped inside the queue's hand-over window (two cycles and 50 ms),
    // so it sits in the port's ring when the second one comes.
    const auto now = [] { return int64_t(base::core::System::currentTimeNanos(true)); };
    const int64_t sent = now();
    const int64_t stamped = sent + 55'000'000;
    sendMidiShortMessage(6, 0x90 | 60 << 8 | 1 << 16, stamped);
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
    sendMidiShortMessage(6, 0xB0 | 123 << 8, 0);
    // Both are due once the peer runs a cycle a second past the stamped
    // one's time: on the server's clock, since a loaded server may run no
    // cycle at all for longer than that.
    const auto peerRanPast = [&](int64_t time) {
        const auto cycles = peer.ranCycles();
        return !cycles.empty() && cycles.back().start > time;
    };
    ASSERT_TRUE(wakeUntil([&] { return peer.taken().size() >= 2 || peerRanPast(stamped + 1'000'000'000); }));

    const auto received = peer.taken();
    if (received.size() < 2) {
        // A peer that misses a cycle loses that cycle's MIDI, as in the test
        // above; the server reports it as an xrun, through the peer's
        // notification thread, which may come after the next cycles. Then
        // the order is unknown.
        const auto xrunSinceSent = [&] { return peer.xrunSince(sent); };
        EXPECT_TRUE(wakeUntil(xrunSinceSent))
            << received.size() << " of the two messages arrived, and the server reported no xrun";
        return;
    }
    ASSERT_EQ(received.size(), 2u);
    EXPECT_EQ(received[0].bytes, (std::vector<uint8_t>{0xB0, 123, 0}));
    EXPECT_EQ(received[1].bytes, (std::vector<uint8_t>{0x90, 60, 1}));
}

// A peer's MIDI clock on a dummy server with a long period: a short one
// falls behind the wall clock on a loaded machine (a cycle that ends late
// restarts the server's schedule), and a clock of 1000 frames is then slower
// than 120 BPM in wall-clock time.
class JackMidiClockTest : public JackMidiTest {
protected:
    JackMidiClockTest() : JackMidiTest(4096) {}
};

// The peer's Start, then a Clock every 1000 frames: each tick reaches the
// clock queue stamped with the time the server gives its frame (as the peer
// maps it), and a follower reading the queue chunk by chunk, like the audio
// thread, follows at 120 BPM. The wall clock enters only where the server
// loses time: a receiver that ran after the server had begun the next cycle
// stamps what it read with that cycle's start, and the tempo follows the
// peer's clock in the wall-clock time of its frames, 120 BPM but where a
// cycle began late.
TEST_F(JackMidiClockTest, TicksAreStampedAtTheTimesOfTheirFramesAndFollowedAtTheirTempo)
{
    const std::string source = peer.portName("out");
    await(3, [&](const MidiWireMessage& m) { return lists(m, true, source); });
    send(MidiWireWriter().openInput(4, source));
    ASSERT_TRUE(wakeUntil([] { return midiInput(4) && midiInput(4)->isOpen(); }));
    MidiSystem::MidiInputDispatch& dispatch = midiInput(4)->dispatch;
    dispatch.clockSlaveEnabled.store(true);
    // The Start goes once.
    ASSERT_TRUE(awaitPeerOutputConnected());
    // The engine's client runs every cycle from here on.
    const uint64_t joined = uint64_t(jack_last_frame_time(peer.jackClient()));
    peer.playClock(1000);

    // Chunks of 256 frames, each run once a tick stamped at or after its
    // end has arrived: the input delivers in order, so every tick due in it
    // is queued by then. Every tick the follower took is kept with its stamp.
    constexpr int64_t chunkNanos = 256 * 1'000'000'000LL / 48000;
    const auto now = [] { return int64_t(base::core::System::currentTimeNanos(true)); };
    auto& ticks = dispatch.tickQueue;
    const auto arrivedUntil = [&] {
        const uint64_t w = ticks.write.load(std::memory_order_acquire);
        return w == 0 ? INT64_MIN : ticks.entries[(w - 1) & 255].time;
    };
    tmo::core::MidiClockFollower follower(48000);
    engine::Context context{};
    context.realtime = true;
    context.sampleRate = 48000;
    context.inverseSampleRate = 1.0 / 48000;
    context.chunkLength = 256;
    context.blockTime = now() - 400'000'000; // before the Start
    struct Chunk {
        int64_t time;
        int32_t ticks;
        double tempo;
    };
    std::vector<Chunk> chunks;
    std::vector<int64_t> stamps;
    // Each stamp is the time of its clock's frame (within 20 us: the two
    // clients read the wall clock apart), or the frame's offset from the
    // start of a later cycle the peer ran: read by a receiver that ran after
    // the server had begun that cycle. A tick may be lost there. Where the
    // peer's record shows the server's estimate of that cycle's start off,
    // the engine may have begun it elsewhere, within twice the cycle clock's
    // tolerance of the peer.
    std::vector<std::pair<int64_t, uint64_t>> sent;
    std::vector<MidiSystem::test::JackMidiPeer::Cycle> cycles;
    constexpr double nanosPerFrame = 1e9 / 48000;
    struct Fed {
        int64_t stamp;
        size_t clock; // the index of its clock in `sent`
        bool exact;
    };
    std::vector<Fed> fed;
    constexpr int64_t offTheEstimate = 2 * MidiSystem::JackCycleClock::tolerance + int64_t(nanosPerFrame) + 1;
    // The record's judgement holds for the engine's client where it rests
    // on cycles that client ran (seen otherwise: the first tick, a few
    // cycles after the client joined, 0.6 and 2.2 ms off in cycles judged
    // exact).
    const auto allowance = [&](const MidiSystem::test::JackMidiPeer::Cycle& c) {
        const bool ran = c.anchor > joined;
        return c.exact && ran ? 20'000 : c.toAFrame && ran ? 20'000 + int64_t(nanosPerFrame) : offTheEstimate;
    };
    // Exact: as close as the record shows every client begins the cycle.
    const auto exactIn = [&](int64_t stamp, int64_t time, std::vector<MidiSystem::test::JackMidiPeer::Cycle>::const_iterator c) {
        const int64_t off = std::llabs(stamp - time);
        return off <= 20'000 || (c != cycles.end() && c->toAFrame && c->anchor > joined && off <= allowance(*c));
    };
    // Pairs the stamps so far with the peer's clocks and record as they are
    // now: the number stamped exactly, or -1 (with the stamp's failure
    // reported if `report`) where one matches no clock.
    const auto match = [&](bool report) -> std::ptrdiff_t {
        sent = peer.sentClocks();
        cycles = peer.ranCycles();
        fed.clear();
        size_t k = 0;
        for (const int64_t stamp : stamps) {
            bool matched = false;
            // The next clock, or one after a few lost.
            for (size_t candidate = k; candidate < sent.size() && candidate < k + 8 && !matched; ++candidate) {
                const int64_t time = sent[candidate].first;
                const uint64_t frame = sent[candidate].second;
                // The cycle that held the frame, then a later one whose start
                // plus the frame's offset gives the stamp.
                const auto held = std::find_if(cycles.begin(), cycles.end(), [&](const auto& c) {
                    return c.frame <= frame && frame < c.frame + c.frames;
                });
                if (std::llabs(stamp - time) <= 20'000 ||
                    (held != cycles.end() && std::llabs(stamp - time) <= allowance(*held))) {
                    fed.push_back({stamp, candidate, exactIn(stamp, time, held)});
                    matched = true;
                    k = candidate + 1;
                    continue;
                }
                if (held == cycles.end()) {
                    continue;
                }
                const double offset = double(frame - held->frame) * nanosPerFrame;
                for (auto later = held + 1; later != cycles.end() && !matched; ++later) {
                    if (later->frame > held->frame &&
                        std::llabs(stamp - (later->start + std::llround(offset))) <= allowance(*later)) {
                        fed.push_back({stamp, candidate, false});
                        matched = true;
                        k = candidate + 1;
                    }
                }
            }
            if (!matched) {
                EXPECT_FALSE(report) << "tick " << fed.size() << " stamped "
                                     << stamp - (k < sent.size() ? sent[k].first : 0)
                                     << " ns from its clock's time and from every later cycle's time of its frame";
                return -1;
            }
        }
        return std::count_if(fed.begin(), fed.end(), [](const Fed& f) { return f.exact; });
    };
    // 240 ticks, and on until 200 of them were stamped exactly: a loaded
    // machine leaves the server's estimate off for many cycles, whose ticks
    // the record cannot judge to the microsecond.
    const int64_t until = now() + 60'000'000'000;
    int32_t matchedAt = 0;
    while (now() < until) {
        while (arrivedUntil() >= context.blockTime + chunkNanos) {
            const uint64_t from = ticks.read.load();
            follower.follow(dispatch.transportQueue, ticks, context);
            for (uint64_t r = from; r != ticks.read.load(); ++r) {
                stamps.push_back(ticks.entries[r & 255].time);
            }
            chunks.push_back({context.blockTime, follower.tickCount, follower.tempo});
            context.blockTime += chunkNanos;
        }
        if (follower.tickCount >= 240 && follower.tickCount >= matchedAt + 24) {
            matchedAt = follower.tickCount;
            if (match(false) >= 200) {
                break;
            }
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    peer.playClock(0);
    ASSERT_GE(follower.tickCount, 240);
    EXPECT_EQ(follower.clockState, tmo::core::MidiClockFollower::running);
    const std::ptrdiff_t exact = match(true);
    if (exact < 0) {
        return;
    }
    EXPECT_GE(exact, 200);

    // The range of the tempos of the peer's clock intervals, in the
    // wall-clock time of their frames, over the filter's memory before
    // `end`: the last 72 intervals (1.5 s at 120 BPM, where what came before
    // has faded to nothing), and any more that end within 1.5 s of it. The
    // memory is counted in intervals, not time: each weighs in by its own
    // length, so a pause of the server's a second long still holds the
    // tempo down 28 ticks after it, though the last 1.5 s saw none. The
    // follower's smoothing weighs each interval's tempo with a share of its
    // own, so its output lies within that range: on a loaded machine a
    // cycle that begins late lengthens or shortens one interval, which the
    // filter shows for a moment (seen: 118.98 and 122.7 BPM), while a mean
    // over the whole memory hardly moves.
    struct Range {
        double low = 1e9;
        double high = -1e9;
    };
    // The first clock of the memory before `end`.
    const auto memoryFrom = [&](int64_t end) {
        const auto until = std::lower_bound(sent.begin(), sent.end(), end,
                                            [](const auto& clock, int64_t t) { return clock.first < t; });
        const auto byTime = std::lower_bound(sent.begin(), sent.end(), end - 1'500'000'000,
                                             [](const auto& clock, int64_t t) { return clock.first < t; });
        const auto byCount = until - sent.begin() > 73 ? until - 73 : sent.begin();
        return std::min(byTime, byCount);
    };
    const auto rangeBefore = [&](int64_t end) {
        Range range;
        for (auto clock = memoryFrom(end); clock != sent.end() && clock + 1 != sent.end() && (clock + 1)->first < end;
             ++clock) {
            const double tempo = 2.5e9 / double((clock + 1)->first - clock->first);
            range.low = std::min(range.low, tempo);
            range.high = std::max(range.high, tempo);
        }
        return range;
    };
    // The follower was fed the peer's own intervals over its memory: every
    // tick it took there was stamped exactly and none was lost in between.
    const auto fedThePeersIntervals = [&](int64_t end) {
        const auto from = memoryFrom(end);
        const int64_t since = (from == sent.end() ? end : from->first) - 50'000'000;
        for (size_t i = 0; i < fed.size() && fed[i].stamp < end; ++i) {
            if (fed[i].stamp >= since &&
                (!fed[i].exact || (i > 0 && fed[i].clock != fed[i - 1].clock + 1) || (i > 0 && !fed[i - 1].exact))) {
                return false;
            }
        }
        return true;
    };
    int followed = 0;
    for (const Chunk& chunk : chunks) {
        // Settled after two beats. The ticks this chunk took are those
        // stamped before its end, a stamp within 20 us of the peer's.
        const int64_t end = chunk.time + chunkNanos + 20'000;
        if (chunk.ticks >= 48 && fedThePeersIntervals(end)) {
            const Range range = rangeBefore(end);
            ++followed;
            EXPECT_GE(chunk.tempo, range.low - 1.0) << "at tick " << chunk.ticks;
            EXPECT_LE(chunk.tempo, range.high + 1.0) << "at tick " << chunk.ticks;
        }
    }
    EXPECT_GE(followed, 100);
}

} // namespace
