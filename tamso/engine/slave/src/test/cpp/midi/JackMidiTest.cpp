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
#include <thread>
#include <vector>

#include "base/core/Socket.h"
#include "base/core/System.h"
#include "engine/core/Context.h"
#include "engine/core/Engine.h"
#include "midiserver/JackMidiApi.h"
#include "JackMidiPeer.h"
#include "ControlSurfaceService.h"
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
        ASSERT_TRUE(peer.ok());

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
    // arrives (the bound only ends a test that would hang).
    template <class F>
    MidiWireMessage await(int32_t type, F accept)
    {
        const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (std::chrono::steady_clock::now() < limit) {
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
    const std::string source = "quonta-midi-peer:out";
    const std::string sink = "quonta-midi-peer:in";
    MidiWireMessage listed = await(3, [&](const MidiWireMessage& m) { return lists(m, true, source); });
    EXPECT_TRUE(lists(listed, false, sink));
    for (const auto& port : listed.ports) {
        EXPECT_EQ(port.name.rfind(MidiSystem::JackMidiApi::clientName, 0), std::string::npos) << "own port listed";
    }

    // The peer's output, opened as an input: its note arrives as message 1.
    send(MidiWireWriter().openInput(4, source));
    ASSERT_TRUE(wakeUntil([] { return midiInput(4) && midiInput(4)->isOpen(); }));
    ASSERT_TRUE(awaitPeerOutputConnected());
    peer.playNote();
    MidiWireMessage note = await(1, [](const MidiWireMessage&) { return true; });
    EXPECT_EQ(note.port, 4);
    EXPECT_EQ(note.word, 0x90u | 60 << 8 | 100 << 16);

    // An opened output reaches the peer's input.
    send(MidiWireWriter().openOutput(6, sink).sendShort(6, 0x80 | 61 << 8).sendBytes(6, {0xF0, 0x7D, 0x01, 0xF7}));
    ASSERT_TRUE(wakeUntil([&] { return peer.taken().size() >= 2; }));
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

// Stamped messages leave at the frames their times give, a cycle or more
// after the sender stamped them; one to be sent at once goes before them.
// The wall clock enters only where the loaded server runs late: messages
// due between two cycles go first in the next, and about an xrun they may
// be lost or lie off their frames.
TEST_F(JackMidiTest, StampedMessagesReachThePeerAtTheFramesOfTheirTimes)
{
    const std::string sink = "quonta-midi-peer:in";
    await(3, [&](const MidiWireMessage& m) { return lists(m, false, sink); });
    openMidiOutputPort(String(sink.c_str()), 6);
    ASSERT_TRUE(wakeUntil([] { return midiOutput(6) && midiOutput(6)->isOpen(); }));

    constexpr int count = 40;
    constexpr double nanosPerFrame = 1e9 / 48000;
    // The one sent at once goes first only if it is queued before the first
    // stamped one is handed to JACK (a few cycles before its time): a
    // second ahead leaves room for a loaded machine holding this thread.
    const int64_t first = int64_t(base::core::System::currentTimeNanos(true)) + 1'000'000'000;
    std::vector<int64_t> times;
    for (int i = 0; i < count; ++i) {
        // 1000 frames apart, and a little off the frame grid.
        times.push_back(first + int64_t(std::llround((1000.0 * i + 0.25 * (i % 3)) * nanosPerFrame)));
        sendMidiShortMessage(6, 0x90 | uint32_t(i) << 8 | 1 << 16, times.back());
    }
    sendMidiShortMessage(6, 0xB0 | 123 << 8, 0);
    const int64_t last = times.back();
    ASSERT_TRUE(wakeUntil([&] {
        return peer.taken().size() == count + 1 ||
               int64_t(base::core::System::currentTimeNanos(true)) > last + 1'000'000'000;
    }));

    const auto received = peer.taken();
    const std::vector<int64_t> xruns = peer.xruns();
    // The report comes after the late cycle, from another thread.
    const auto nearAnXrun = [&](int64_t due) {
        return std::any_of(xruns.begin(), xruns.end(),
                           [&](int64_t xrun) { return due > xrun - 250'000'000 && due < xrun + 50'000'000; });
    };
    ASSERT_FALSE(received.empty());
    EXPECT_EQ(received[0].bytes, (std::vector<uint8_t>{0xB0, 123, 0}));
    EXPECT_LT(received[0].time, times[0]);
    int exact = 0;
    size_t next = 1;
    for (int i = 0; i < count; ++i) {
        const int64_t due = times[size_t(i)];
        if (next == received.size() || received[next].bytes[1] != i) {
            EXPECT_TRUE(nearAnXrun(due)) << "message " << i << " lost";
            continue;
        }
        const auto& r = received[next++];
        const double error = double(r.time - due) / nanosPerFrame;
        // A cycle's start is an estimate that follows the server's wake-ups:
        // where the next one begins after the last one ended, what fell due
        // in between goes first in the next.
        const bool betweenCycles = r.offset == 0 && error > 0 && error <= 257;
        if (std::abs(error) <= 1.0) {
            ++exact;
        } else {
            EXPECT_TRUE(betweenCycles || nearAnXrun(due))
                << "message " << i << " " << error << " frames off, at frame " << r.offset;
        }
    }
    EXPECT_EQ(next, received.size()) << "in order, nothing else";
    // Each late one is explained above. Sent at a cycle's start, one in 256
    // would land exact, so three of forty are a stamp honoured; a loaded
    // server can begin most cycles late (seen: five of forty exact).
    EXPECT_GE(exact, 3);
}

// A message sent at once overtakes one stamped ahead that is already handed
// to the port: it leaves first, not after the stamped one's time. (Their
// frame times are not compared: a late server can take both in one cycle.)
TEST_F(JackMidiTest, AMessageSentAtOnceOvertakesOneStampedAhead)
{
    const std::string sink = "quonta-midi-peer:in";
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
    ASSERT_TRUE(wakeUntil([&] { return peer.taken().size() >= 2 || now() > stamped + 1'000'000'000; }));

    const auto received = peer.taken();
    if (received.size() < 2) {
        // A peer that misses a cycle loses that cycle's MIDI, as in the test
        // above; the server reports it as an xrun. Then the order is unknown.
        const std::vector<int64_t> xruns = peer.xruns();
        EXPECT_TRUE(std::any_of(xruns.begin(), xruns.end(),
                                [&](int64_t xrun) { return xrun > sent && xrun < stamped + 1'000'000'000; }))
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
// loses time: stamps may be off about an xrun the peer hears of, and the
// tempo follows the peer's clock in the wall-clock time of its frames,
// 120 BPM but where a cycle began late.
TEST_F(JackMidiClockTest, TicksAreStampedAtTheTimesOfTheirFramesAndFollowedAtTheirTempo)
{
    const std::string source = "quonta-midi-peer:out";
    await(3, [&](const MidiWireMessage& m) { return lists(m, true, source); });
    send(MidiWireWriter().openInput(4, source));
    ASSERT_TRUE(wakeUntil([] { return midiInput(4) && midiInput(4)->isOpen(); }));
    MidiSystem::MidiInputDispatch& dispatch = midiInput(4)->dispatch;
    dispatch.clockSlaveEnabled.store(true);
    // The Start goes once.
    ASSERT_TRUE(awaitPeerOutputConnected());
    peer.playClock(1000);

    // Chunks of 256 frames, each run once everything due in it has surely
    // arrived (a cycle of 4096 frames and the input thread's hand-over).
    constexpr int64_t chunkNanos = 256 * 1'000'000'000LL / 48000;
    constexpr int64_t arrival = 400'000'000;
    const auto now = [] { return int64_t(base::core::System::currentTimeNanos(true)); };
    tmo::core::MidiClockFollower follower(48000);
    engine::Context context{};
    context.realtime = true;
    context.sampleRate = 48000;
    context.inverseSampleRate = 1.0 / 48000;
    context.chunkLength = 256;
    context.blockTime = now() - arrival;
    struct Chunk {
        int64_t time;
        int32_t ticks;
        int64_t lastTick;
        double tempo;
    };
    std::vector<Chunk> chunks;
    const int64_t until = now() + 15'000'000'000;
    while (follower.tickCount < 240 && now() < until) {
        while (context.blockTime + chunkNanos + arrival <= now()) {
            follower.follow(dispatch.transportQueue, dispatch.tickQueue, context);
            chunks.push_back({context.blockTime, follower.tickCount, follower.lastTickTime, follower.tempo});
            context.blockTime += chunkNanos;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    peer.playClock(0);
    ASSERT_GE(follower.tickCount, 240);
    EXPECT_EQ(follower.clockState, tmo::core::MidiClockFollower::running);

    const auto sent = peer.sentClocks();
    const std::vector<int64_t> xruns = peer.xruns();
    const auto nearAnXrun = [&](int64_t time) {
        return std::any_of(xruns.begin(), xruns.end(),
                           [&](int64_t xrun) { return time > xrun - 250'000'000 && time < xrun + 50'000'000; });
    };
    // The range of the tempos of the peer's clock intervals, in the
    // wall-clock time of their frames, that end within the filter's memory
    // (1.5 s, where what came before has faded to nothing) before `end`.
    // The follower's smoothing weighs each interval's tempo with a share of
    // its own, so its output lies within that range: on a loaded machine a
    // cycle that begins late lengthens or shortens one interval, which the
    // filter shows for a moment (seen: 118.98 and 122.7 BPM), while a mean
    // over the whole memory hardly moves.
    struct Range {
        double low = 1e9;
        double high = -1e9;
    };
    const auto rangeBefore = [&](int64_t end) {
        Range range;
        const auto from = std::lower_bound(sent.begin(), sent.end(), end - 1'500'000'000,
                                           [](const auto& clock, int64_t t) { return clock.first < t; });
        for (auto clock = from; clock != sent.end() && clock + 1 != sent.end() && (clock + 1)->first < end; ++clock) {
            const double tempo = 2.5e9 / double((clock + 1)->first - clock->first);
            range.low = std::min(range.low, tempo);
            range.high = std::max(range.high, tempo);
        }
        return range;
    };
    // An xrun moves the follower's stamps off the peer's (above).
    const auto xrunWithin = [&](int64_t from, int64_t to) {
        return std::any_of(xruns.begin(), xruns.end(), [&](int64_t xrun) { return xrun > from && xrun < to; });
    };
    int exact = 0;
    int followed = 0;
    for (size_t i = 1; i < chunks.size(); ++i) {
        const Chunk& chunk = chunks[i];
        if (chunk.ticks == chunks[i - 1].ticks + 1) {
            const auto closest = std::min_element(sent.begin(), sent.end(), [&](const auto& a, const auto& b) {
                return std::llabs(a.first - chunk.lastTick) < std::llabs(b.first - chunk.lastTick);
            });
            ASSERT_NE(closest, sent.end());
            const int64_t error = chunk.lastTick - closest->first;
            if (std::llabs(error) <= 20'000) {
                ++exact;
            } else {
                EXPECT_TRUE(nearAnXrun(chunk.lastTick)) << "tick " << chunk.ticks << " " << error << " ns off";
            }
        }
        // Settled after two beats. The ticks this chunk took are those
        // stamped before its end, a stamp within 20 us of the peer's.
        const int64_t end = chunk.time + chunkNanos + 20'000;
        if (chunk.ticks >= 48 && !xrunWithin(end - 1'500'000'000 - 50'000'000, end + 250'000'000)) {
            const Range range = rangeBefore(end);
            ++followed;
            EXPECT_GE(chunk.tempo, range.low - 1.0) << "at tick " << chunk.ticks;
            EXPECT_LE(chunk.tempo, range.high + 1.0) << "at tick " << chunk.ticks;
        }
    }
    EXPECT_GE(exact, 200);
    EXPECT_GE(followed, 100);
}

} // namespace
