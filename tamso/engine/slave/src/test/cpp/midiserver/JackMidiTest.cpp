// JACK MIDI as the system MIDI API, on a private jackd dummy server with a
// peer client of the test's own: its MIDI output is listed and opened as an
// input, an opened output reaches its MIDI input, and a port it removes is
// dropped at the next update.

#include <gtest/gtest.h>

#include <jack/jack.h>
#include <jack/midiport.h>

#include <atomic>
#include <chrono>
#include <future>
#include <mutex>
#include <thread>
#include <vector>

#include "base/core/Socket.h"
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
// that keeps what it receives.
struct Peer {
    jack_client_t* client = nullptr;
    jack_port_t* out = nullptr;
    jack_port_t* in = nullptr;
    std::atomic<bool> playNote{false};
    std::atomic<bool> useOut{true};
    std::mutex mutex;
    std::vector<std::vector<uint8_t>> received;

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
        void* inBuffer = jack_port_get_buffer(peer->in, frames);
        const uint32_t count = jack_midi_get_event_count(inBuffer);
        for (uint32_t i = 0; i < count; ++i) {
            jack_midi_event_t event;
            if (jack_midi_event_get(&event, inBuffer, i) == 0) {
                std::lock_guard<std::mutex> lock(peer->mutex);
                peer->received.emplace_back(event.buffer, event.buffer + event.size);
            }
        }
        return 0;
    }

    std::vector<std::vector<uint8_t>> taken()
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
    EXPECT_EQ(received[0], (std::vector<uint8_t>{0x80, 61, 0}));
    EXPECT_EQ(received[1], (std::vector<uint8_t>{0xF0, 0x7D, 0x01, 0xF7}));

    // The peer removes its output: the next update drops it.
    peer.useOut.store(false);
    std::this_thread::sleep_for(std::chrono::milliseconds(50)); // the callback lets go of it
    jack_port_unregister(peer.client, peer.out);
    await(4, [&](const MidiWireMessage& m) { return lists(m, true, source); });
}

} // namespace
