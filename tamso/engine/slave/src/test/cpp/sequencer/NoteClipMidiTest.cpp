// A note clip's notes to a hardware MIDI output in process: the note lane
// chain plays the clip, a direct MIDI destination on a port of the fake
// system MIDI API sends its notes, and the MIDI provider's sender thread
// hands them to the fake output.

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <future>
#include <memory>
#include <thread>
#include <vector>

#include "ClipNodeFixtures.h"
#include "base/core/Socket.h"
#include "engine/core/Arguments.h"
#include "engine/core/Engine.h"
#include "midiserver/FakeMidiApi.h"
#include "midiserver/MidiOutputQueue.h"
#include "midi/ControlSurfaceService.h"
#include "midiserver/MidiProvider.h"
#include "modrix/testserver/TestServer.h"
#include "tmo/routing/DirectMidiNoteDestinationNode.h"
#include "tmo/sequencer/NoteLaneSequencerChain.h"
#include "tmo/routing/SelectableNoteSourceNode.h"
#include "tmo/test/ScriptedContext.h"

namespace tmo::core {
namespace {

using base::core::SmartPtr;
using base::core::String;
using MidiSystem::test::FakeMidiApi;
using MidiSystem::test::FakeMidiOutput;

// A note on (velocity > 0) or off record of a note clip's playback events.
PlaybackRecord note(double beats, bool on, int key, float velocity)
{
    PlaybackRecord r = test::playbackRecord(beats, on ? 1 : 2);
    r.bytes[10] = uint8_t(key);
    test::put(r, 11, velocity);
    return r;
}

// The MIDI provider against the stand-in server, over the fake system API.
class FakeMidiSystem {
public:
    FakeMidiSystem()
    {
        MidiSystem::setSystemMidiApiForTest(&api);
        SmartPtr<base::core::Socket> socket;
        ui = MidiSystem::test::acceptControlSurfaceService(server, socket);
        // The provider starts from a clean MIDI state; the port is listed after.
        provider = new MidiProvider(socket.get());
        api.setPorts({{"Out", false}});
        MidiSystem::PortList removed;
        MidiSystem::PortList added;
        api.updatePorts(removed, added);
        provider->start();
    }
    ~FakeMidiSystem()
    {
        provider->shutdown();
        provider = nullptr;
        resetMidiStateForTest();
        MidiSystem::setSystemMidiApiForTest(nullptr);
    }

    FakeMidiApi api;
    modrix::testserver::TestServer server;
    std::unique_ptr<modrix::testserver::TestServerConnection> ui;
    SmartPtr<MidiProvider> provider;
};

TEST(NoteClipMidi, TheClipsNotesReachTheFakeOutputOnceInOrder)
{
    FakeMidiSystem midi;
    test::ClipShape shape;
    shape.audio = false;
    shape.looping = false;
    std::unique_ptr<ClipEventNode> clip = test::makeClip(shape);
    static_cast<NoteClipContentTimelineNode*>(clip->contentNode)->playbackEvents = new PlaybackEventList{
        note(0, true, 60, 0.8f), note(1, false, 60, 0), note(2, true, 64, 0.8f), note(3, false, 64, 0)};

    NoteLaneSequencerChain chain;
    engine::EventOutport clipEvents(NoteLaneSequencerChain::CLIP_EVENTS, 4);
    chain.connectInport(0, &clipEvents);
    SelectableNoteSourceNode source(nullptr);
    source.setSourceOutport(&chain.notes);
    // The destination as the model makes it for port 0, "Out".
    struct OnPort : DirectMidiNoteDestinationNode {
        OnPort() : DirectMidiNoteDestinationNode(nullptr)
        {
            portIndex = 0;
            ::openMidiOutputPort(String("Out"), 0);
            opened = true;
        }
    };
    auto destination = std::make_unique<OnPort>();
    engine::ArgumentsToNode arguments;
    arguments.addInt(0);
    arguments.addSenderPointer(&source);
    destination->processMessage(DestinationIoBusNode::INSERT_SOURCE_MESSAGE, &arguments);
    destination->updateProcessFunc();

    engine::ClipEvent start{};
    start.kind = engine::ClipEvent::startClip;
    start.node = clip.get();
    clipEvents.getBuffer()->append(start);
    test::ScriptedContext transport;
    transport.playing = true;
    for (int frames = 0; frames < 4 * 24000; frames += 512) {
        const engine::Context* context = transport.next(512);
        chain.process(context);
        clipEvents.getBuffer()->clear();
        destination->processFunc.call(context);
        engine::midiOutputSemaphore().release();
    }

    auto* output = static_cast<FakeMidiOutput*>(
        &static_cast<MidiSystem::MidiOutputQueue*>(midiOutput(0))->getTarget());
    const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (output->taken().size() < 4 && std::chrono::steady_clock::now() < limit) {
        engine::midiOutputSemaphore().release();
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    std::vector<uint32_t> messages;
    for (const auto& sent : output->taken()) {
        messages.push_back(sent.message);
    }
    // Velocity 0.8 is 102; each note on, then off, once.
    EXPECT_EQ(messages, (std::vector<uint32_t>{0x90u | 60u << 8 | 102u << 16, 0x80u | 60u << 8,
                                               0x90u | 64u << 8 | 102u << 16, 0x80u | 64u << 8}));
    destination.reset();
}

} // namespace
} // namespace tmo::core
