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
#include "engine/core/Engine.h"
#include "midiserver/JackMidiApi.h"
#include "midiserver/MidiProvider.h"
#include "midiserver/MidiWire.h"
#include "modrix/testserver/TestServer.h"
#include "support/JackServer.h"

namespace {

using base::core::SmartPtr;
using base::core::String;
using MidiSystem::test::MidiWireMessage;
using MidiSystem::test::MidiWireWriter;

// The peer: one MIDI output that plays a note when asked, one MIDI input
// that keeps what it receives with the wall-clock time of its frame (the
// cycle's start mapped as the engine maps it, plus the frame's offset).
struct Peer {
    struct Received {
        std::vector<uint8_t> bytes;
        int64_t time;          // ns, wall clock
        uint32_t frame;        // within its cycle
    };

    jack_client_t* client = nullptr;
    jack_port_t* out = nullptr;
    jack_port_t* in = nullptr;
    std::atomic<bool> playNote{false};
    std::atomic<bool> useOut{true};
    std::atomic<uint64_t> cycles{0};
    std::mutex mutex;
    std::vector<Received> received;
    std::vector<int64_t> xruns; // ns, wall clock when reported

    static int xrun(void* self)
    {
        auto* peer = static_cast<Peer*>(self);
        std::lock_guard<std::mutex> lock(peer->mutex);
        peer->xruns.push_back(int64_t(base::core::System::currentTimeNanos(true)));
        return 0;
    }

    static int process(jack_nframes_t frames, void* self)
    {
        auto* peer = static_cast<Peer*>(self);
        if (peer->useOut.load()) {
            void* outBuffer = jack_port_get_buffer(peer->out, frames);
            jack_midi_clear_buffer(outBuffer);
            if (peer->playNote.exchange(false)) {
                const jack_midi_data_t note[3] = {0x90, 60, 100};
                jack_midi_event_write(outBuffer, 3, note, 3);
            }
        }
        int64_t wallNow = 0;
        jack_time_t jackNow = 0;
        for (int attempt = 0; attempt < 4; ++attempt) { // the clocks read together
            const auto before = int64_t(base::core::System::currentTimeNanos(true));
            jackNow = jack_get_time();
            const auto after = int64_t(base::core::System::currentTimeNanos(true));
            wallNow = before + (after - before) / 2;
            if (after - before <= 5'000) {
                break;
            }
        }
        const int64_t startWall =
            wallNow - int64_t(jackNow - jack_frames_to_time(peer->client, jack_last_frame_time(peer->client))) * 1000;
        const double nanosPerFrame = 1e9 / jack_get_sample_rate(peer->client);
        void* inBuffer = jack_port_get_buffer(peer->in, frames);
        const uint32_t count = jack_midi_get_event_count(inBuffer);
        for (uint32_t i = 0; i < count; ++i) {
            jack_midi_event_t event;
            if (jack_midi_event_get(&event, inBuffer, i) == 0) {
                std::lock_guard<std::mutex> lock(peer->mutex);
                peer->received.push_back({{event.buffer, event.buffer + event.size},
                                          startWall + int64_t(std::llround(event.time * nanosPerFrame)),
                                          event.time});
            }
        }
        peer->cycles.fetch_add(1);
        return 0;
    }

    std::vector<Received> taken()
    {
        std::lock_guard<std::mutex> lock(mutex);
        return received;
    }
};

class JackMidiTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!server.running()) {
            GTEST_SKIP() << "jackd could not start here";
        }
        peer.client = jack_client_open("quonta-midi-peer", JackNoStartServer, nullptr);
        ASSERT_NE(peer.client, nullptr);
        peer.out = jack_port_register(peer.client, "out", JACK_DEFAULT_MIDI_TYPE, JackPortIsOutput, 0);
        peer.in = jack_port_register(peer.client, "in", JACK_DEFAULT_MIDI_TYPE, JackPortIsInput, 0);
        jack_set_process_callback(peer.client, &Peer::process, &peer);
        jack_set_xrun_callback(peer.client, &Peer::xrun, &peer);
        ASSERT_EQ(jack_activate(peer.client), 0);

        MidiSystem::setSystemMidiApiForTest(nullptr);
        SmartPtr<base::core::Socket> socket = base::core::Socket::connect(String(), tcp.getPort());
        auto handshake = std::async(std::launch::async, [&] {
            socket->requestService(String("ControlSurfaceService"), String("ControlSurfaceService"));
        });
        ui = tcp.accept();
        ui->readServiceRequest();
        ui->acceptService();
        handshake.get();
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
        if (peer.client != nullptr) {
            jack_client_close(peer.client);
        }
    }

    void send(const MidiWireWriter& writer) { ui->sendBytes(writer.bytes); }

    static void wake()
    {
        engine::midiOutputSemaphore().release();
        engine::midiInputSemaphore().release();
    }

    // Wakes the provider until a message of `type` satisfying `accept`
    // arrives (at most 15 s).
    template <class F>
    MidiWireMessage await(int32_t type, F accept)
    {
        const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(15);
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
        const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(15);
        while (!condition()) {
            if (std::chrono::steady_clock::now() > limit) {
                return false;
            }
            wake();
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return true;
    }

    base::core::test::JackServer server;
    Peer peer;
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
    peer.playNote.store(true);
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
    peer.useOut.store(false);
    const uint64_t cycle = peer.cycles.load();
    ASSERT_TRUE(wakeUntil([&] { return peer.cycles.load() >= cycle + 2; }));
    jack_port_unregister(peer.client, peer.out);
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
    const int64_t first = int64_t(base::core::System::currentTimeNanos(true)) + 300'000'000;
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
    std::vector<int64_t> xruns;
    {
        std::lock_guard<std::mutex> lock(peer.mutex);
        xruns = peer.xruns;
    }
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
        const Peer::Received& r = received[next++];
        const double error = double(r.time - due) / nanosPerFrame;
        // A cycle's start is an estimate that follows the server's wake-ups:
        // where the next one begins after the last one ended, what fell due
        // in between goes first in the next.
        const bool betweenCycles = r.frame == 0 && error > 0 && error <= 257;
        if (std::abs(error) <= 1.0) {
            ++exact;
        } else {
            EXPECT_TRUE(betweenCycles || nearAnXrun(due))
                << "message " << i << " " << error << " frames off, at frame " << r.frame;
        }
    }
    EXPECT_EQ(next, received.size()) << "in order, nothing else";
    EXPECT_GE(exact, count / 4); // sent at a cycle's start, one in 256 would be
}

} // namespace
