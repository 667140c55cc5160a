// The JACK host API and device against a private JACK server (dummy backend):
// loading and its failures, the report of clients and ports, engine ports
// registered and connected, audio through the engine end to end, the
// device's death when the buffer size changes or the server goes, and MIDI
// peers of the server driving a project and the configuration's controls.

#include <gtest/gtest.h>

#include <jack/jack.h>

#include <algorithm>
#include <functional>
#include <optional>
#include <array>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <set>
#include <string>
#include <thread>
#include <type_traits>
#include <unistd.h>
#include <vector>

#include "base/core/Exception.h"
#include "engine/core/Context.h"
#include "engine/core/Engine.h"
#include "engine/core/EngineNode.h"
#include "engine/event/EventBuffer.h"
#include "engine/event/Events.h"
#include "engine/port/Outport.h"
#include "engine/core/IoDevice.h"
#include "engine/vector/AudioBuffer.h"
#include "engine/vector/ModulationMapping.h"
#include "modrix/core/BoolAttributeDefinition.h"
#include "modrix/core/Int32AttributeDefinition.h"
#include "support/FreshProgram.h"
#include "support/GuardedJackClient.h"
#include "support/JackServer.h"
#include "support/LastBlockLook.h"
#include "support/TestEngine.h"
#include "tmo/preferences/AudioIoDeviceConnectionState.h"
#include "tmo/hardware/EngineAudioPort.h"
#include "tmo/hardware/JackAudioHostApi.h"
#include "tmo/preferences/JackAudioIoDevice.h"
#include "tmo/hardware/JackDynamicLibrary.h"
#include "tmo/hardware/JackIoDevice.h"
#include "configuration/ConfigurationSession.h"
#include "tmo/test/RequiredTargets.h"
#include "tmo/master/MidiClockMasterComponent.h"
#include "tmo/master/MidiClockMasterComponentNode.h"
#include "tmo/master/MidiClockSlaveComponent.h"
#include "tmo/master/MidiTimecodeComponent.h"
#include "tmo/routing/SelectableNoteSource.h"
#include "tmo/core/MidiTimecodeRate.h"
#include "tmo/core/TempoValueAtom.h"
#include "tmo/routing/DirectMidiNoteDestination.h"
#include "tmo/core/SourceIoBus.h"
#include "modrix/core/DoubleAttributeDefinition.h"
#include "modrix/core/StringAttributeDefinition.h"
#include "modrix/protocol/SetPointerValueToObjectChangeRequest.h"
#include "modrix/protocol/DoubleProtocolValue.h"
#include "modrix/protocol/InsertItemFromJSONDataChangeRequest.h"
#include "modrix/core/ArrayAttributeDefinition.h"
#include "modrix/core/Int64AttributeDefinition.h"
#include "modrix/core/OperationDefinition.h"
#include "modrix/core/RelationshipDefinition.h"
#include "tmo/control/DecimalValueAtom.h"
#include "tmo/control/DecimalValueType.h"
#include "tmo/track/TrackMixerModule.h"
#include "tmo/core/VolumeValueAtom.h"
#include "tmo/hardware/HardwareController.h"
#include "tmo/engine_configuration/AbsoluteHardwareControl.h"
#include "tmo/hardware/HardwareButton.h"
#include "tmo/engine_configuration/RelativeHardwareControl.h"
#include "tmo/hardware/SingleMidiEventValueMatcher.h"
#include "tmo/hardware/SequencedMidiEventValueMatcher.h"
#include "tmo/hardware/DirectMidiRelativeHardwareControl2sComplementAdjustmentMapping.h"
#include "tmo/hardware/DirectMidiAbsoluteHardwareControlAdjustmentMapping.h"
#include "tmo/hardware/DirectMidiButtonPressedOrReleasedMapping.h"
#include "tmo/hardware/DirectMidiHardwareControlTouchOrReleaseMapping.h"
#include "tmo/hardware/AbsoluteHardwareControlParameterMapping.h"
#include "tmo/hardware/AbsoluteHardwareControlMappings.h"
#include "tmo/hardware/HardwareControllerMappings.h"
#include "tmo/hardware/DirectMidiInputMapping.h"
#include "tmo/hardware/DirectMidiInputMappings.h"
#include "tmo/test/JsonText.h"
#include "tmo/test/MidiEventExpressions.h"
#include "modrix/testserver/TestServer.h"
#include "midiserver/JackMidiApi.h"
#include "hardware/WhileCyclesCome.h"
#include "midi/JackMidiPeer.h"
#include "midi/ControlSurfaceService.h"
#include "midiserver/MidiProvider.h"
#include "midiserver/MidiWire.h"
#include "engine/core/Engine.h"
#include "base/core/Socket.h"
#include <future>
#include <mutex>
#include "tmo/test/TrackDocument.h"
#include "document/LiveProject.h"
#include "tmo/core/TamsoCoreModule.h"
#include "tmo/document/TamsoDocument.h"
#include "tmo/track/Track.h"
#include "tmo/track/TrackGroup.h"
#include "tmo/master/Transport.h"

namespace tmo::preferences {
namespace {

using base::core::SmartPtr;
using base::core::String;
using Lines = std::vector<std::string>;
using base::core::test::JackServer;
using modrix::testserver::test::eventually;
using tmo::test::ConfigurationSession;

// Object ids of the JACK part of the tree.
constexpr int jackApiId = 20;
constexpr int jackDeviceId = 21;
constexpr int inPortId = 22;
constexpr int outPortId = 23;

SmartPtr<modrix::core::ModelObject> enginePort(uint32_t id, bool input, const char* name, const char* target)
{
    auto* p = TamsoPreferencesModule::instance;
    SmartPtr<modrix::core::ModelObject> made = test::makeObject(p->engineAudioPortClass.get(), id);
    modrix::core::ClassDefinition* c = made->getClassDefinition();
    dynamic_cast<modrix::core::BoolAttributeDefinition*>(c->getMember(String("is_input")))->storeValue(made.get(), input);
    dynamic_cast<modrix::core::Int32AttributeDefinition*>(c->getMember(String("port_index")))->storeValue(made.get(), 0);
    auto* port = static_cast<EngineAudioPort*>(made.get());
    port->setPortName(String(name));
    port->setPortIdToConnectTo(String(target));
    return made;
}

// The configuration tree with a JACK host API (20) selected, its device (21)
// with one input port (22, "in_1") and one output port (23, "out_1").
SmartPtr<modrix::core::ModelObject> jackTree(const char* inTarget, const char* outTarget)
{
    SmartPtr<modrix::core::ModelObject> config = test::configurationTree(false);
    auto* p = TamsoPreferencesModule::instance;
    auto* audio =
        static_cast<engine_configuration::EngineConfiguration*>(config.get())->getPreferences()->getAudioPreferences();
    SmartPtr<modrix::core::ModelObject> api = test::makeObject(p->jackAudioHostApiClass.get(), jackApiId);
    SmartPtr<modrix::core::ModelObject> device = test::makeObject(p->jackAudioIoDeviceClass.get(), jackDeviceId);
    auto* connectable = static_cast<JackAudioIoDevice*>(device.get());
    connectable->insertIntoEngineAudioInPorts(
        static_cast<EngineAudioPort*>(enginePort(inPortId, true, "in_1", inTarget).get()), 0);
    connectable->insertIntoEngineAudioOutPorts(
        static_cast<EngineAudioPort*>(enginePort(outPortId, false, "out_1", outTarget).get()), 0);
    test::storeReadTarget(api.get(), "audio_device", device.get());
    static_cast<JackAudioHostApi*>(api.get())->setName(String("JACK"));
    audio->insertIntoConfiguredAudioHostApis(static_cast<AudioHostApi*>(api.get()),
                                             audio->getConfiguredAudioHostApisCount());
    test::storeReadTarget(audio, "selected_audio_host_api", api.get());
    return config;
}

struct JackSession : ConfigurationSession {
    explicit JackSession(const char* inTarget = "", const char* outTarget = "")
        : ConfigurationSession(jackTree(inTarget, outTarget))
    {
    }
    // A session on a JACK tree the test extended.
    explicit JackSession(SmartPtr<modrix::core::ModelObject> tree) : ConfigurationSession(std::move(tree)) {}
    ~JackSession()
    {
        run([&] {
            config()->closeAudioDevice();
            jack()->unloadApi();
        });
    }
    JackAudioHostApi* jack() { return static_cast<JackAudioHostApi*>(hostApi(5)); }
    JackAudioIoDevice* jackDevice() { return static_cast<JackAudioIoDevice*>(jack()->getAudioDevice()); }
    EngineAudioPort* inPort() { return jackDevice()->getEngineAudioInPortsAt(0); }
    EngineAudioPort* outPort() { return jackDevice()->getEngineAudioOutPortsAt(0); }
    // Opens the device through the engine configuration; the failure text, or empty.
    std::string open()
    {
        std::string error;
        run([&] {
            try {
                config()->start();
                config()->setActiveDocumentServiceId(-1);
            } catch (const base::core::IOException& e) {
                error = e.getMessage().toStdString();
            }
        });
        return error;
    }
    JackIoDevice* current()
    {
        JackIoDevice* device = nullptr;
        run([&] { device = dynamic_cast<JackIoDevice*>(config()->getCurrentDevice()); });
        return device;
    }
    // What was sent until `done` holds for it (or a few seconds passed).
    Lines sentUntil(const std::function<bool(const Lines&)>& done)
    {
        Lines all;
        eventually([&] {
            for (std::string& line : sent()) {
                all.push_back(std::move(line));
            }
            return done(all);
        });
        return all;
    }
};

// A private server, the engine configuration's session on it and the JACK
// device it opened, current: where the device tests start.
struct OpenJackDevice {
    // Empty once the device is current, else what failed.
    std::string open()
    {
        if (!server.running()) {
            return "the server did not start";
        }
        const std::string failed = session.open();
        if (!failed.empty()) {
            return failed;
        }
        device = session.current();
        return device != nullptr ? "" : "no current JACK device";
    }

    base::core::test::JackServer server;
    JackSession session;
    JackIoDevice* device = nullptr;
};

// Lines other than the listing calls of the host API (a port-change notice comes whenever).
bool isNotListing(const std::string& line)
{
    return line.rfind("call 20 ", 0) != 0 || line.rfind("call 20 5815", 0) == 0;
}

bool has(const Lines& lines, const std::string& line)
{
    return std::find(lines.begin(), lines.end(), line) != lines.end();
}

TEST(JackAudioHostApi, StatusTextsNameTheFirstKnownFailureBit)
{
    const std::pair<int, const char*> rows[] = {
        {0x11, "Unable to connect to the JACK server"},
        {0x21, "Communication error with the JACK server"},
        {0x05, "Overall operation failed"},
        {0x04, "Client name is not unique"},
        {0x208, "Jack Server Started"},
        {0x200, "Jack SHM failure"},
        {0, "Unknown Jack status"},
        {0x4000, "Unknown Jack status"},
    };
    for (const auto& [status, text] : rows) {
        EXPECT_STREQ(JackAudioHostApi::statusText(status), text) << status;
    }
}

TEST(JackAudioHostApi, AMissingLibraryOrServerFailsTheLoadWithItsReason)
{
    // No server under this name, and none is started for it.
    JackServer::cleanUpAtExit();
    ::setenv("JACK_DEFAULT_SERVER", "quonta-test-no-such-server", 1);
    ::setenv("JACK_NO_START_SERVER", "1", 1);
    JackSession session;
    std::string error;
    bool installed = true;
    session.run([&] {
        JackDynamicLibrary::replaceGlobalForTest(String("libjack-not-installed.so.0"));
        try {
            session.jack()->loadApi();
        } catch (const base::core::DynamicLibraryNotFoundException& e) {
            error = e.getMessage().toStdString();
        }
        installed = session.jack()->getIsJackInstalled();
        JackDynamicLibrary::replaceGlobalForTest(String(JackDynamicLibrary::defaultFileName));
    });
    EXPECT_NE(error.find("libjack-not-installed.so.0"), std::string::npos) << error;
    EXPECT_FALSE(installed);

    EXPECT_EQ(session.open(), "Unable to connect to the JACK server");
    session.run([&] {
        EXPECT_TRUE(session.jack()->getIsJackInstalled());
        EXPECT_FALSE(session.jack()->getIsConnectedToJack());
        EXPECT_FALSE(session.jack()->isLoaded());
    });
    const Lines sent = session.sent();
    EXPECT_TRUE(has(sent, "set 20 5801 \"Unable to connect to the JACK server\"")) << ::testing::PrintToString(sent);
}

TEST(JackAudioHostApi, ReportsTheServersOtherClientsAndTheirPorts)
{
    JackServer server;
    ASSERT_TRUE(server.running());
    JackSession session;
    session.run([&] {
        session.jack()->loadApi();
        EXPECT_TRUE(session.jack()->isLoaded());
        EXPECT_TRUE(session.jack()->getIsConnectedToJack());
    });
    const Lines expected{
        "call 20 5789",
        "call 20 13482 \"Jack\" \"Jack\"",
        "call 20 13460 \"system\" \"system\" \"\" false false",
        "call 20 5799 \"playback_1\" \"system:playback_1\" true true",
        "call 20 5799 \"playback_2\" \"system:playback_2\" true true",
        "call 20 5799 \"capture_1\" \"system:capture_1\" true false",
        "call 20 5799 \"capture_2\" \"system:capture_2\" true false",
        "call 20 5791",
    };
    Lines sent = session.sent();
    sent.erase(std::remove_if(sent.begin(), sent.end(),
                              isNotListing),
               sent.end());
    EXPECT_EQ(sent, expected);

    // With the engine's own ports registered the report stays the same.
    ASSERT_EQ(session.open(), "");
    session.sent();
    session.run([&] { session.jack()->updateClientsAndPorts(); });
    sent = session.sent();
    sent.erase(std::remove_if(sent.begin(), sent.end(),
                              isNotListing),
               sent.end());
    EXPECT_EQ(sent, expected);
}

using tmo::test::whileCyclesCome;

// A JACK client of the test itself: plays a known signal from "src" and
// records what reaches "rec".
//
// JACK orders the two clients' cycles through futexes in shared memory,
// which ThreadSanitizer cannot see; a port with one connection hands the
// peer's own buffer over, so each side would touch memory the other thread
// writes. Once `mixThroughOwnBuffers` has added a silent second source to
// both ends, the server's library mixes each peer's buffer into the
// reading port's own: each thread then reads and writes only buffers that
// its own cycle fills, and adding silence keeps every sample exact.
class SignalClient {
public:
    static constexpr size_t capacity = 48000 * 3;

    static const std::string& name()
    {
        static const std::string unique = JackServer::clientName("quonta-test-signal");
        return unique;
    }

    SignalClient()
    {
        client = engine::test::openGuardedJackClient(name().c_str(), JackNoStartServer, nullptr);
        if (!client) {
            return;
        }
        src = jack_port_register(client, "src", JACK_DEFAULT_AUDIO_TYPE, JackPortIsOutput, 0);
        rec = jack_port_register(client, "rec", JACK_DEFAULT_AUDIO_TYPE, JackPortIsInput, 0);
        silence = jack_port_register(client, "silence", JACK_DEFAULT_AUDIO_TYPE, JackPortIsOutput, 0);
        recorded.assign(capacity, 0.0f);
        jack_set_process_callback(client, &SignalClient::process, this);
        jack_set_xrun_callback(client, &SignalClient::xrun, this);
        jack_activate(client);
    }
    ~SignalClient()
    {
        if (client) {
            engine::test::closeGuardedJackClient(client);
        }
    }
    bool ok() const { return client && src && rec && silence; }

    // Connects "silence" to "rec" and to every port "src" feeds; whether all
    // of them were made.
    bool mixThroughOwnBuffers()
    {
        const char* own = jack_port_name(silence);
        bool made = jack_connect(client, own, jack_port_name(rec)) == 0;
        const char** peers = jack_port_get_all_connections(client, src);
        if (peers == nullptr) {
            return false;
        }
        for (const char** peer = peers; *peer != nullptr; ++peer) {
            made = jack_connect(client, own, *peer) == 0 && made;
        }
        jack_free(static_cast<void*>(peers));
        mixingFromCycle.store(cycleCount.load() + 3, std::memory_order_release);
        return made;
    }

    // Never zero, so a delayed copy cannot be mistaken for silence.
    static float signal(size_t n) { return float((n * 7919) % 1000 + 1) / 1001.0f; }
    size_t recordedFrames() const { return std::min(written.load(), capacity); }
    uint64_t cycles() const { return cycleCount.load(); }
    int xruns() const { return xrunCount.load(); }

    std::vector<float> recorded;

    jack_client_t* client = nullptr;

private:
    static int process(jack_nframes_t frames, void* arg)
    {
        auto* self = static_cast<SignalClient*>(arg);
        auto* out = static_cast<float*>(jack_port_get_buffer(self->src, frames));
        auto* quiet = static_cast<float*>(jack_port_get_buffer(self->silence, frames));
        std::fill(quiet, quiet + frames, 0.0f);
        self->cycleCount.fetch_add(1);
        // A cycle begun before the connections were made still hands the
        // peers' buffers over: play and record only from a few cycles later.
        const uint64_t mixingFrom = self->mixingFromCycle.load(std::memory_order_acquire);
        if (mixingFrom == 0 || self->cycleCount.load() < mixingFrom) {
            return 0;
        }
        const auto* in = static_cast<const float*>(jack_port_get_buffer(self->rec, frames));
        const size_t start = self->written.load();
        for (jack_nframes_t f = 0; f < frames; ++f) {
            out[f] = signal(start + f);
            if (start + f < capacity) {
                self->recorded[start + f] = in[f];
            }
        }
        self->written.store(start + frames);
        return 0;
    }
    static int xrun(void* arg)
    {
        static_cast<SignalClient*>(arg)->xrunCount.fetch_add(1);
        return 0;
    }

    jack_port_t* src = nullptr;
    jack_port_t* rec = nullptr;
    jack_port_t* silence = nullptr;
    std::atomic<size_t> written{0};
    std::atomic<uint64_t> cycleCount{0};
    // The first cycle that plays and records (0: none yet).
    std::atomic<uint64_t> mixingFromCycle{0};
    std::atomic<int> xrunCount{0};
};

// An engine root that copies the device's input channel 0 to its output channel 0.
class CopyRoot : public engine::EngineNode {
public:
    explicit CopyRoot(engine::test::TestEngine& engine) : engine(engine), buffer(engine::AudioBuffer::create(1024, 1))
    {
    }
    ~CopyRoot() override { engine::AudioBuffer::destroy(buffer); }
    engine::ProcessableAndProcessFunc chooseProcessFunc(engine::ProcessableOptions*) override
    {
        return engine::ProcessableAndProcessFunc::of(this, &CopyRoot::process);
    }
    void process(const engine::Context* context)
    {
        static const int32_t channels[1] = {0};
        if (engine._audioIoDevice) {
            engine._audioIoDevice->readInput(buffer, channels, 1, context->chunkLength, context->chunkOffset);
            engine._audioIoDevice->writeEngineOutput(buffer, channels, 1, context->chunkLength, context->chunkOffset);
        }
    }

private:
    engine::test::TestEngine& engine;
    engine::AudioBuffer* buffer;
};

// An engine on a root of kind `Root` running on the device; it lets go of
// the device even when a failed assertion returns early, or the device's
// process thread calls into the engine being destroyed and ends the program.
template <class Root>
struct EngineOnRoot {
    explicit EngineOnRoot(JackIoDevice* device) : engine(48000, 256, device)
    {
        engine.init();
        if constexpr (std::is_constructible_v<Root, engine::test::TestEngine&>) {
            root = new Root(engine);
        } else {
            root = new Root;
        }
        engine._root = root;
        root->setParent(nullptr);
        engine.setAudioIoDevice(device);
    }
    ~EngineOnRoot() { engine.detachAudioIoDevice(); }

    engine::test::TestEngine engine;
    Root* root = nullptr;
};

TEST(JackIoDevice, CopiesTheServersSignalThroughTheEngineAtAFixedDelay)
{
    JackServer server;
    ASSERT_TRUE(server.running());
    SignalClient signal;
    ASSERT_TRUE(signal.ok());
    JackSession session((SignalClient::name() + ":src").c_str(), (SignalClient::name() + ":rec").c_str());
    ASSERT_EQ(session.open(), "");
    Lines sent = session.sent();
    EXPECT_TRUE(has(sent, "call 1 9669 object 21 object 21 48000 256")) << ::testing::PrintToString(sent);
    session.run([&] {
        EXPECT_EQ(session.inPort()->getConnectionState(), AudioIoDeviceConnectionState::connected_to_virtual_port);
        EXPECT_EQ(session.outPort()->getConnectionState(), AudioIoDeviceConnectionState::connected_to_virtual_port);
    });
    ASSERT_TRUE(signal.mixThroughOwnBuffers());

    JackIoDevice* device = session.current();
    ASSERT_NE(device, nullptr);
    {
        EngineOnRoot<CopyRoot> running(device);
        ASSERT_TRUE(whileCyclesCome([&] { return signal.recordedFrames() >= SignalClient::capacity; },
                                    [&] { return signal.cycles(); }))
            << signal.recordedFrames() << " frames recorded in " << signal.cycles() << " cycles, "
            << signal.xruns() << " xruns reported";
    }
    // The copy arrives whole at one fixed delay: find it from the first
    // recorded signal sample and check every later frame against it.
    const std::vector<float>& r = signal.recorded;
    size_t first = 0;
    while (first < r.size() && r[first] == 0.0f) {
        ++first;
    }
    ASSERT_LT(first, r.size() - 24000) << "less than half a second of the copy was recorded";
    size_t delay = 0;
    while (delay <= first && SignalClient::signal(first - delay) != r[first]) {
        ++delay;
    }
    ASSERT_LE(delay, first);
    size_t mismatches = 0;
    for (size_t n = first; n < r.size(); ++n) {
        mismatches += r[n] != SignalClient::signal(n - delay);
    }
    // Sample-exact except for cycles the server's timer skips on a heavily
    // loaded machine (the dummy backend runs without real-time scheduling).
    const size_t compared = r.size() - first;
    EXPECT_LE(mismatches, compared / 10) << "delay " << delay;
    EXPECT_EQ(delay % 256, 0u) << delay;
}

// An engine root whose next block, once asked for, outlasts many of the
// server's cycles; it counts the blocks it began and ended.
class SlowBlockRoot : public engine::EngineNode {
public:
    engine::ProcessableAndProcessFunc chooseProcessFunc(engine::ProcessableOptions*) override
    {
        return engine::ProcessableAndProcessFunc::of(this, &SlowBlockRoot::process);
    }
    void process(const engine::Context*)
    {
        ++blocks;
        if (!slowNext.exchange(false)) {
            return;
        }
        ++slowBegun;
        // Busy, not asleep: nothing in the block gives the thread a cancellation point.
        const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(300);
        while (std::chrono::steady_clock::now() < until) {
        }
        ++slowEnded;
    }

    std::atomic<bool> slowNext{false};
    std::atomic<int> slowBegun{0};
    std::atomic<int> slowEnded{0};
    std::atomic<int> blocks{0};
};

// The server stops waiting for a client's cycle long before a slow block
// ends, and deactivating a client ends its process thread at once: a stop
// while the engine processes must still let the block run to its end (an
// engine cut off mid-block leaves its locks and state behind; under load
// this crashed the program while the device closed). Started again, the
// device runs the engine as before.
TEST(JackIoDevice, AStopWhileTheEngineProcessesLetsTheBlockEnd)
{
    OpenJackDevice jack;
    ASSERT_EQ(jack.open(), "");
    JackSession& session = jack.session;
    JackIoDevice* device = jack.device;
    EngineOnRoot<SlowBlockRoot> running(device);
    SlowBlockRoot* root = running.root;

    ASSERT_TRUE(eventually([&] { return root->blocks.load() > 0; }));
    root->slowNext = true;
    ASSERT_TRUE(eventually([&] { return root->slowBegun.load() == 1; }));
    session.run([&] { device->stop(); });
    EXPECT_EQ(root->slowEnded.load(), 1) << "the block in progress was cut off";

    const int before = root->blocks.load();
    session.run([&] { device->start(); });
    EXPECT_TRUE(whileCyclesCome([&] { return root->blocks.load() > before + 10; },
                                [&] { return uint64_t(root->blocks.load()); }))
        << root->blocks.load() - before << " blocks since the start";
}

// The process callback reaches the device only through its host API: a
// deactivation does not end the client's process thread on a server without
// real-time scheduling, and a thread woken for a cycle before the stop may
// call in after it (under load this called into a device already deleted).
// A stop waits for a callback inside the device; one after it finds none.
TEST(JackIoDevice, AfterAStopTheProcessThreadReachesNoDeviceAndTheStopWaitsForOneInside)
{
    OpenJackDevice jack;
    ASSERT_EQ(jack.open(), "");
    JackSession& session = jack.session;
    JackIoDevice* device = jack.device;
    tmo::preferences::JackAudioHostApi* api = session.jack();

    // A late callback, held inside the device while the stop runs.
    std::atomic<bool> inside{false};
    std::atomic<bool> release{false};
    std::atomic<bool> stopped{false};
    std::thread callback([&] {
        EXPECT_EQ(api->enterProcess(), device);
        inside = true;
        while (!release.load()) {
            std::this_thread::yield();
        }
        EXPECT_FALSE(stopped.load()) << "the stop returned while a callback was inside the device";
        api->leaveProcess();
    });
    ASSERT_TRUE(eventually([&] { return inside.load(); }));
    std::thread stopper([&] {
        session.run([&] { device->stop(); });
        stopped = true;
    });
    release = true;
    callback.join();
    stopper.join();
    EXPECT_EQ(api->enterProcess(), nullptr) << "a callback after the stop";
    api->leaveProcess();

    session.run([&] { device->start(); });
    EXPECT_EQ(api->enterProcess(), device);
    api->leaveProcess();
}

// jack_activate returns once the client's new process thread has begun its
// setup, not once it has ended it, and libjack starts a process thread again
// for a transport callback registered while none has ended its setup. That
// second thread is not the one a deactivation ends: it went on waiting for
// cycles after the close, and crashed the program once libjack unmapped its
// shared memory. Here the thread is held in its setup while the device
// starts, as a loaded machine holds it: the start must begin one thread.
TEST(JackIoDevice, AStartBeginsOneProcessThreadWhileTheFirstIsStillSettingUp)
{
    OpenJackDevice jack;
    ASSERT_EQ(jack.open(), "");
    JackSession& session = jack.session;
    JackIoDevice* device = jack.device;
    ASSERT_TRUE(device->isTransportMaster()) << "the timebase callback too is registered at the start";
    EngineOnRoot<SlowBlockRoot> running(device);
    SlowBlockRoot* root = running.root;

    // libjack runs the thread init callback on each thread it begins for the
    // client, on its notification thread at each activation, and on its
    // message thread once as the callback is set.
    static std::mutex setUpMutex;
    static std::set<std::thread::id> threadsSetUp;
    static std::atomic<bool> armed;
    static std::atomic<bool> released;
    auto setUpCount = [] {
        std::lock_guard<std::mutex> lock(setUpMutex);
        return threadsSetUp.size();
    };
    threadsSetUp.clear();
    armed = false;
    released = false;
    session.run([&] { device->stop(); });
    jack_set_thread_init_callback(
        device->getClient(),
        [](void*) {
            engine::ModulationScratch::threadStarted();
            if (!armed.load()) {
                return;
            }
            {
                std::lock_guard<std::mutex> lock(setUpMutex);
                threadsSetUp.insert(std::this_thread::get_id());
            }
            while (!released.load()) {
                std::this_thread::yield();
            }
        },
        nullptr);
    armed = true;
    session.run([&] { device->start(); });
    released = true;
    const int before = root->blocks.load();
    ASSERT_TRUE(eventually([&] { return root->blocks.load() > before && setUpCount() >= 2; }));
    // A further thread would have been begun before the start returned; it
    // sets itself up within a moment of the first running cycles.
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(1);
    while (setUpCount() < 3 && std::chrono::steady_clock::now() < until) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    EXPECT_EQ(setUpCount(), 2u) << "the process thread and the notification thread";
}

TEST(JackIoDevice, ConnectsToPhysicalPortsWithTheirLatencyAndReportsMissingTargets)
{
    JackServer server;
    ASSERT_TRUE(server.running());
    JackSession session("system:capture_1", "");
    ASSERT_EQ(session.open(), "");
    session.run([&] {
        JackIoDevice* device = dynamic_cast<JackIoDevice*>(session.config()->getCurrentDevice());
        ASSERT_NE(device, nullptr);
        EXPECT_EQ(session.inPort()->getConnectionState(), AudioIoDeviceConnectionState::connected_to_physical_port);
        jack_client_t* client = device->getClient();
        jack_port_t* own = jack_port_by_name(client, "Quonta Studio:in_1");
        ASSERT_NE(own, nullptr);
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
        const int32_t reported = int32_t(jack_port_get_total_latency(client, own));
#pragma GCC diagnostic pop
        EXPECT_GE(session.jackDevice()->getActiveInputLatency(), reported);
        EXPECT_GE(session.jackDevice()->getActiveInputLatency(), 256);

        // Connecting again meets "already connected": still connected.
        session.jack()->updateClientsAndPorts();
        EXPECT_EQ(session.inPort()->getConnectionState(), AudioIoDeviceConnectionState::connected_to_physical_port);

        session.inPort()->setPortIdToConnectTo(String("nobody:nothing"));
        EXPECT_EQ(session.inPort()->getConnectionState(), AudioIoDeviceConnectionState::not_connected);
        // The output port is registered under its name and connects later.
        session.outPort()->setPortIdToConnectTo(String("system:playback_2"));
        EXPECT_EQ(session.outPort()->getConnectionState(), AudioIoDeviceConnectionState::connected_to_physical_port);
    });
}

TEST(JackIoDevice, DiesOnceWhenTheBufferSizeChangesAndWhenTheServerGoes)
{
    JackServer server;
    ASSERT_TRUE(server.running());
    {
        JackSession session;
        ASSERT_EQ(session.open(), "");
        session.sent();
        EXPECT_EQ(server.runTool({"jack_bufsize", "256"}), 0);
        EXPECT_EQ(server.runTool({"jack_bufsize", "512"}), 0);
        // Told by the server, or (when the server's notice came late on a
        // loaded machine) seen by the first cycle of the new size: either
        // way once, and asking to be reopened.
        const std::vector<std::string> reasons = {"call 1 11515 \"Buffer size changed\" true",
                                                  "call 1 11515 \"Block size changed from 256 to 512\" true"};
        const auto deaths = [](const Lines& l) {
            return std::count_if(l.begin(), l.end(), [](const std::string& line) {
                return line.rfind("call 1 11515 ", 0) == 0;
            });
        };
        const Lines sent = session.sentUntil([&](const Lines& l) { return deaths(l) > 0; });
        EXPECT_EQ(deaths(sent), 1) << ::testing::PrintToString(sent);
        EXPECT_TRUE(has(sent, reasons[0]) || has(sent, reasons[1])) << ::testing::PrintToString(sent);
    }
    {
        JackSession session;
        ASSERT_EQ(session.open(), "");
        session.sent();
        server.stop();
        const std::string died = "call 1 11515 \"Jack client was shutdown\" false";
        const Lines sent = session.sentUntil([&](const Lines& l) { return has(l, died); });
        EXPECT_TRUE(has(sent, died)) << ::testing::PrintToString(sent);
        EXPECT_TRUE(has(sent, "set 20 5801 \"Jack client was shutdown\"")) << ::testing::PrintToString(sent);
        session.run([&] { EXPECT_FALSE(session.jack()->getIsConnectedToJack()); });
    }
}

// The JACK MIDI API's output to `sink` (a MIDI input of the server), listed
// and opened; closed when the API's client could not open or list it.
std::unique_ptr<MidiSystem::MidiOutput> jackMidiOutputTo(const std::string& sink)
{
    MidiSystem::JackMidiApi& midi = MidiSystem::jackMidiApi();
    MidiSystem::PortList removed;
    MidiSystem::PortList added;
    midi.updatePorts(removed, added);
    std::unique_ptr<MidiSystem::MidiOutput> output(midi.createOutput(String(sink.c_str()), 0, nullptr));
    output->open();
    return output;
}

// The server fails (killed) under an engine holding both of its JACK
// clients, the audio device's and the MIDI API's, and comes back under its
// name: each owner closes its dead client on its own, both open anew as they
// do (the MIDI API at its next use, the host API at a reload of the device),
// and both work and close. libjack frees every client a process still holds
// once another opens after a failure, so a client reopened before the other
// owner closed its dead one leaves that owner a freed client. Run in a
// program of its own, so a crash or a hang fails the test.
TEST(JackIoDevice, BothEngineClientsOpenAnewAndWorkAfterTheServerFailedAndCameBack)
{
    base::core::test::inAFreshProgram([] {
        JackServer server;
        ASSERT_TRUE(server.running());
        // A hang (a close of a freed client) ends the program, failing the test.
        ::alarm(180);
        MidiSystem::JackMidiApi& midi = MidiSystem::jackMidiApi();
        {
            JackSession session;
            ASSERT_EQ(session.open(), "");
            auto peer = std::make_unique<MidiSystem::test::JackMidiPeer>();
            ASSERT_TRUE(peer->ok()) << peer->status();
            std::unique_ptr<MidiSystem::MidiOutput> output = jackMidiOutputTo(peer->portName("in"));
            ASSERT_TRUE(output->isOpen());
            session.sent();

            server.kill();
            const std::string died = "call 1 11515 \"Jack client was shutdown\" false";
            const Lines sent = session.sentUntil([&](const Lines& l) { return has(l, died); });
            EXPECT_TRUE(has(sent, died)) << ::testing::PrintToString(sent);
            EXPECT_TRUE(eventually([&] { return !output->isOpen(); }))
                << "the MIDI API kept the client of the server that went";
            peer = nullptr;
            // Until every dead client is closed, no client of the process opens.
            EXPECT_TRUE(eventually([] { return !engine::JackClientGuard::holdsAClientOfAGoneServer(); }))
                << "a client of the server that went stayed open";

            server.restart();
            ASSERT_TRUE(server.running());
            // The user interface's way back: the device reloaded, then switched to.
            session.run([&] { session.config()->askEngineToReloadAudioDevice(); });
            session.run([&] { session.config()->askEngineToSwitchToReloadedAudioDevice(); });
            JackIoDevice* device = session.current();
            ASSERT_NE(device, nullptr);
            EXPECT_TRUE(device->isActive());
            const uint64_t firstBlock = device->lastProcessCallTime.load();
            EXPECT_TRUE(eventually([&] { return device->lastProcessCallTime.load() > firstBlock; }))
                << "the reopened device ran no block";
            session.run([&] {
                EXPECT_TRUE(session.jack()->getIsConnectedToJack());
                session.jack()->updateClientsAndPorts();
            });
            EXPECT_TRUE(has(session.sent(), "call 20 13460 \"system\" \"system\" \"\" false false"));

            // The MIDI API opens anew at its next use (at most once a second).
            peer = std::make_unique<MidiSystem::test::JackMidiPeer>();
            ASSERT_TRUE(peer->ok()) << peer->status();
            EXPECT_TRUE(eventually([&] {
                output = jackMidiOutputTo(peer->portName("in"));
                return output->isOpen();
            })) << "the MIDI API did not open its output anew";
            output->sendShortMessage(0x643C90, 0);
            EXPECT_TRUE(eventually([&] { return !peer->taken().empty(); })) << "the peer heard nothing";
            output = nullptr;
        }
        midi.close();
    });
}

// The engine's transport node and timebase node, as far as the device uses them.
struct TransportDouble final : TransportNodeHooks, TimebaseNodeHooks {
    int32_t getSyncMode() const override { return syncMode; }
    bool hasSyncSource() const override { return syncMode == followsSyncSource; }
    int32_t getSyncSourceState() const override { return syncSourceState; }
    void setSyncSourceState(int32_t state) override { syncSourceState = state; }
    void setStartPending() override { startPending = true; }
    void immediateStart() override {}
    void immediateStop() override { stopped = true; }
    void resyncPositions() override { ++resyncs; }
    bool isNotReporting() const override { return false; }
    // The device calls it under its own mutex, from JACK's threads; the
    // test reads what was sent while it runs: a message is counted only
    // once it is written.
    void sendToModel(int32_t message) override
    {
        const size_t n = count.load(std::memory_order_relaxed);
        if (n < messages.size()) {
            messages[n] = message;
            count.store(n + 1, std::memory_order_release);
        }
    }
    int64_t getPlayPosition() const override { return playPosition; }
    double getTempo() const override { return 120.0; }
    bool getTimeSignature(int64_t& start, uint32_t& packed, int32_t& barOffset) const override
    {
        start = 0;
        packed = 32 | (4u << 8); // 4/4: denominator exponent 2, numerator 4
        barOffset = 0;
        return true;
    }
    std::vector<int32_t> sent() const
    {
        return std::vector<int32_t>(messages.begin(),
                                    messages.begin() + std::ptrdiff_t(count.load(std::memory_order_acquire)));
    }

    std::atomic<int32_t> syncMode{0};
    std::atomic<int32_t> syncSourceState{0};
    std::atomic<bool> startPending{false};
    std::atomic<bool> stopped{false};
    std::atomic<int> resyncs{0};
    std::atomic<int64_t> playPosition{int64_t(5) << 31}; // 2.5 quarter notes
    std::array<int32_t, 16> messages{};
    std::atomic<size_t> count{0};
};

TransportDouble* theTransport = nullptr;

TEST(JackIoDevice, FollowsTheServersTransportAndReportsBarBeatAndTickAsMaster)
{
    JackServer server;
    ASSERT_TRUE(server.running());
    SignalClient other;
    ASSERT_TRUE(other.ok());
    JackSession session;
    ASSERT_EQ(session.open(), "");
    JackIoDevice* device = session.current();
    ASSERT_NE(device, nullptr);
    EXPECT_TRUE(device->isTransportMaster());
    TransportDouble transport;
    theTransport = &transport;
    JackIoDevice::transportNodeFinder = [](engine::Engine*) -> TransportNodeHooks* { return theTransport; };
    engine::test::TestEngine engine(48000, 256, device);
    engine.init();
    auto* root = new CopyRoot(engine);
    engine._root = root;
    root->setParent(nullptr);
    engine.setAudioIoDevice(device);
    device->setTimebaseNode(&transport);
    // A failed assertion returns early: the engine must still let go of the
    // running device, or its threads outlive it and end the whole program.
    struct Detach {
        engine::test::TestEngine& engine;
        ~Detach()
        {
            engine.detachAudioIoDevice();
            JackIoDevice::transportNodeFinder = nullptr;
        }
    } detach{engine};

    // A start waits for the node: announced once (6), confirmed, then rolling (7).
    jack_transport_start(other.client);
    ASSERT_TRUE(eventually([&] { return transport.count >= 1; }));
    EXPECT_EQ(transport.sent(), std::vector<int32_t>{6});
    device->startTransport(transport);
    ASSERT_TRUE(eventually([&] { return transport.count >= 2; }));
    EXPECT_EQ(transport.sent(), (std::vector<int32_t>{6, 7}));
    EXPECT_EQ(transport.resyncs, 1);
    jack_position_t position;
    ASSERT_TRUE(eventually([&] {
        return jack_transport_query(other.client, &position) == JackTransportRolling && (position.valid & JackPositionBBT);
    }));
    EXPECT_EQ(position.bar, 1);
    EXPECT_EQ(position.beat, 3);
    EXPECT_EQ(position.tick, 480);
    EXPECT_EQ(position.beats_per_minute, 120.0);

    // Stopped by the server: the node stops (8).
    jack_transport_stop(other.client);
    ASSERT_TRUE(eventually([&] { return transport.count >= 3; }));
    EXPECT_EQ(transport.sent(), (std::vector<int32_t>{6, 7, 8}));
    EXPECT_TRUE(transport.stopped);

    // Following a sync source, a rolling server arms it instead of starting.
    transport.syncMode = TransportNodeHooks::followsSyncSource;
    jack_transport_start(other.client);
    ASSERT_TRUE(eventually([&] { return transport.count >= 4; }));
    device->startTransport(transport);
    ASSERT_TRUE(eventually([&] { return transport.startPending.load(); }));
    EXPECT_EQ(transport.syncSourceState, TransportNodeHooks::syncSourceStartRequested);
    EXPECT_EQ(transport.sent(), (std::vector<int32_t>{6, 7, 8, 6}));
    EXPECT_EQ(transport.resyncs, 1);

    // No longer master: the timebase is released at once while running.
    auto hasBarBeatTick = [&] {
        jack_transport_query(other.client, &position);
        return (position.valid & JackPositionBBT) != 0;
    };
    session.run([&] { session.jack()->setShouldBeTransportSyncMaster(false); });
    EXPECT_FALSE(device->isTransportMaster());
    EXPECT_TRUE(eventually([&] { return !hasBarBeatTick(); }));
    // Master again while the device is stopped: taken at the next start only.
    session.run([&] {
        device->stop();
        session.jack()->setShouldBeTransportSyncMaster(true);
    });
    EXPECT_TRUE(device->isTransportMaster());
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_FALSE(hasBarBeatTick());
    session.run([&] { device->start(); });
    EXPECT_TRUE(eventually(hasBarBeatTick));
}

// libjack stores a transport callback and its argument one after the other
// while the device's process thread may call it: the sync and timebase
// callbacks it registers come with a null argument in between, and must
// answer as if no callback were set, not read through it.
TEST(JackIoDevice, TransportCallbacksWithoutTheirArgumentAnswerAsNoCallback)
{
    OpenJackDevice jack;
    ASSERT_EQ(jack.open(), "");
    JackSession& session = jack.session;
    JackIoDevice* device = jack.device;
    ASSERT_TRUE(device->isTransportMaster());

    // The callbacks are caught as the device registers them at a restart.
    static decltype(&::jack_set_sync_callback) realSetSync;
    static decltype(&::jack_set_timebase_callback) realSetTimebase;
    static JackSyncCallback sync;
    static JackTimebaseCallback timebase;
    JackDynamicLibrary& library = JackDynamicLibrary::global();
    realSetSync = library.jack_set_sync_callback;
    realSetTimebase = library.jack_set_timebase_callback;
    sync = nullptr;
    timebase = nullptr;
    struct Restore {
        JackDynamicLibrary& library;
        ~Restore()
        {
            library.jack_set_sync_callback = realSetSync;
            library.jack_set_timebase_callback = realSetTimebase;
        }
    } restore{library};
    library.jack_set_sync_callback = [](jack_client_t* client, JackSyncCallback callback, void* arg) {
        sync = callback != nullptr ? callback : sync;
        return realSetSync(client, callback, arg);
    };
    library.jack_set_timebase_callback = [](jack_client_t* client, int conditional, JackTimebaseCallback callback,
                                            void* arg) {
        timebase = callback;
        return realSetTimebase(client, conditional, callback, arg);
    };
    session.run([&] {
        device->stop();
        device->start();
    });
    ASSERT_NE(sync, nullptr);
    ASSERT_NE(timebase, nullptr);

    jack_position_t position{};
    position.valid = JackPositionBBT;
    position.bar = 7;
    EXPECT_EQ(sync(JackTransportStarting, &position, nullptr), 1) << "ready, as without a sync callback";
    timebase(JackTransportRolling, 256, &position, 1, nullptr);
    EXPECT_EQ(position.valid, JackPositionBBT);
    EXPECT_EQ(position.bar, 7);
}

// A JACK client of the test that watches the server's transport: each of its
// cycles records the cycle's first frame (jack_last_frame_time) beside the
// transport state and frame that cycle shows. While rolling, the two advance
// together; where a cycle's transport frame lags its first frame by more than
// it did when rolling began, the server's transport has lost that many
// frames (whole periods) since. The record is preallocated and published by
// a count, so the process callback neither allocates nor locks.
class TransportWatcher {
public:
    struct Cycle {
        jack_nframes_t start;
        jack_nframes_t frame;
        jack_transport_state_t state;
    };
    static constexpr size_t capacity = 1 << 16; // about six minutes of 256-frame cycles at 48 kHz

    TransportWatcher()
    {
        cycles.resize(capacity);
        client = engine::test::openGuardedJackClient(JackServer::clientName("quonta-test-transport-watch").c_str(),
                                  jack_options_t(JackNoStartServer | JackUseExactName), nullptr);
        if (!client) {
            return;
        }
        period = jack_get_buffer_size(client);
        jack_set_process_callback(client, &TransportWatcher::process, this);
        active = jack_activate(client) == 0;
    }
    ~TransportWatcher()
    {
        if (client) {
            engine::test::closeGuardedJackClient(client);
        }
    }
    TransportWatcher(const TransportWatcher&) = delete;
    TransportWatcher& operator=(const TransportWatcher&) = delete;
    bool ok() const { return client && active; }

    // The frames the transport had lost since rolling began by the last
    // cycle that showed `frame` (a look at `frame` may come from any cycle
    // that showed it), or by the first recorded cycle past it when none was
    // recorded (a late watcher's cycle can go unseen); nothing when the
    // record has not yet got past `frame`. Test thread.
    std::optional<int64_t> framesLostBy(jack_nframes_t frame) const
    {
        const size_t recorded = count.load(std::memory_order_acquire);
        std::optional<int64_t> rollingBegan;
        std::optional<int64_t> lastAtFrame;
        for (size_t n = 0; n < recorded; ++n) {
            const Cycle& c = cycles[n];
            if (c.state != JackTransportRolling) {
                continue;
            }
            const int64_t lag = int64_t(c.start) - int64_t(c.frame);
            if (!rollingBegan) {
                rollingBegan = lag;
            }
            if (c.frame == frame) {
                lastAtFrame = lag - *rollingBegan;
            } else if (c.frame > frame) {
                return lastAtFrame ? lastAtFrame : lag - *rollingBegan;
            }
        }
        return std::nullopt;
    }

    // The cycles the server ran this client in so far.
    uint64_t cyclesRun() const { return cycleCount.load(std::memory_order_relaxed); }

    jack_client_t* client = nullptr;
    jack_nframes_t period = 0;

private:
    // Real-time: no allocation, no lock.
    static int process(jack_nframes_t, void* arg)
    {
        auto* self = static_cast<TransportWatcher*>(arg);
        self->cycleCount.fetch_add(1, std::memory_order_relaxed);
        const size_t n = self->count.load(std::memory_order_relaxed);
        if (n >= capacity) {
            return 0;
        }
        jack_position_t position;
        const jack_nframes_t start = jack_last_frame_time(self->client);
        const jack_transport_state_t state = jack_transport_query(self->client, &position);
        // A cycle begun between the two reads would pair one cycle's start
        // with another's transport: such a read is left out.
        if (jack_last_frame_time(self->client) != start) {
            return 0;
        }
        self->cycles[n] = {start, position.frame, state};
        self->count.store(n + 1, std::memory_order_release);
        return 0;
    }

    std::vector<Cycle> cycles;
    std::atomic<size_t> count{0};
    std::atomic<uint64_t> cycleCount{0};
    bool active = false;
};

// The project's own transport on the JACK device: a project served by the
// stand-in user interface runs on the device, its transport node the
// server's timebase master, watched by another client of the server.
TEST(JackIoDevice, RunsTheProjectsTransportWithTheServersAsItsMaster)
{
    JackServer server;
    ASSERT_TRUE(server.running());
    TransportWatcher other;
    ASSERT_TRUE(other.ok());
    JackSession session;
    ASSERT_EQ(session.open(), "");
    JackIoDevice* device = session.current();
    ASSERT_NE(device, nullptr);

    // Operation ids of "transport".
    constexpr int32_t requestTransportStart = 5807;
    constexpr int32_t transportStarting = 5808;
    constexpr int32_t transportStarted = 5811;
    constexpr int32_t transportStopped = 5810;
    constexpr int32_t transportReadyToStart = 5812;
    // The document as the user interface serves it: the master track owns
    // the transport (the document only shares it).
    uint32_t nextId = 1;
    SmartPtr<modrix::core::ModelObject> served =
        test::makeWithRequiredTargets(core::TamsoCoreModule::instance->tamsoDocumentClass.get(), nextId);
    auto* document = static_cast<core::TamsoDocument*>(served.get());
    test::storeRelationship(document->getTrackGroup()->getMasterTrack(), "transport", document->getTransport());
    const int32_t transportId = int32_t(document->getTransport()->getObjectId());
    const auto call = [&](int32_t operation) {
        return "call " + std::to_string(transportId) + " " + std::to_string(operation);
    };
    jack_position_t position;
    const auto query = [&] { return jack_transport_query(other.client, &position); };
    {
        test::LiveProject project(session.config(), served.get());
        ASSERT_TRUE(project.connected());

        // The user interface's start rolls the server's transport once the
        // node is ready; the other client sees it roll.
        project.call(transportId, requestTransportStart);
        ASSERT_TRUE(project.awaitSent(test::LiveProject::has(call(transportStarting))));
        EXPECT_NE(query(), JackTransportRolling) << "the server waits for the node";
        project.call(transportId, transportReadyToStart);
        ASSERT_TRUE(project.awaitSent(test::LiveProject::has(call(transportStarted))));
        EXPECT_TRUE(eventually([&] { return query() == JackTransportRolling; }));
        EXPECT_EQ(project.count(call(transportStarting)), 1u);

        // As the timebase master the node gives bar, beat and tick of its
        // position at 120 BPM in 4/4 (one beat per 24,000 frames). Node and
        // server start rolling together at frame 0, and the node's position
        // advances with the server's cycles. The server's transport frame
        // does not always: a loaded server can lose a period of it, and the
        // frame then lags the cycles (and the node) by that period from there
        // on. So a look's bar, beat and tick never lie ahead of its frame by
        // more than the frames the watcher's record shows lost by then and a
        // tick's rounding. They may lie behind: a look at a cycle the node's
        // callback was late for shows the bar, beat and tick last published
        // with the frame of this one, and a loaded machine can hold the
        // callback back for many cycles. So no look is compared with an
        // earlier one (which may itself be behind), and "moves on" asks only
        // that the furthest ahead of sixteen looks a second later has covered
        // most of that second.
        ASSERT_TRUE(eventually([&] { return query() == JackTransportRolling && (position.valid & JackPositionBBT); }));
        const auto beats = [](const jack_position_t& p) {
            return (p.bar - 1) * double(p.beats_per_bar) + (p.beat - 1) + p.tick / p.ticks_per_beat;
        };
        const auto ahead = [&](const jack_position_t& p) { return beats(p) - double(p.frame) / 24000.0; };
        int64_t mostFramesLost = 0;
        int looksAheadByLostFrames = 0;
        const auto furthestOfSixteenLooks = [&] {
            jack_position_t furthest = position;
            for (int look = 0; look < 16; ++look) {
                const jack_nframes_t seen = position.frame;
                EXPECT_TRUE(eventually([&] { return query() == JackTransportRolling && position.frame != seen; }));
                const jack_position_t looked = position;
                EXPECT_TRUE(looked.valid & JackPositionBBT);
                std::optional<int64_t> lost;
                EXPECT_TRUE(eventually([&] { return (lost = other.framesLostBy(looked.frame)).has_value(); }));
                const int64_t lostFrames = lost.value_or(0);
                EXPECT_EQ(lostFrames % int64_t(other.period), 0) << "frame " << looked.frame;
                const double rounding = 1.0 / looked.ticks_per_beat;
                EXPECT_LE(ahead(looked), double(lostFrames) / 24000.0 + rounding)
                    << "frame " << looked.frame << ": " << looked.bar << "|" << looked.beat << "|" << looked.tick
                    << ", " << lostFrames << " frames lost by then";
                mostFramesLost = std::max(mostFramesLost, lostFrames);
                looksAheadByLostFrames += ahead(looked) > rounding;
                if (ahead(looked) > ahead(furthest)) {
                    furthest = looked;
                }
            }
            return furthest;
        };
        const jack_position_t first = furthestOfSixteenLooks();
        // A second of the server's frames, however long a starved server takes to run them.
        ASSERT_TRUE(whileCyclesCome(
            [&] { return query() == JackTransportRolling && position.frame >= first.frame + 48000; },
            [&] { return other.cyclesRun(); }))
            << "the transport at frame " << position.frame << " after " << first.frame << ", "
            << other.cyclesRun() << " cycles run";
        const jack_position_t last = furthestOfSixteenLooks();
        ASSERT_TRUE(last.valid & JackPositionBBT);
        EXPECT_EQ(last.beats_per_minute, 120.0);
        EXPECT_EQ(last.beats_per_bar, 4.0f);
        EXPECT_EQ(last.beat_type, 4.0f);
        const double frames = double(last.frame - first.frame) / 24000.0;
        EXPECT_GT(beats(last) - beats(first), frames / 2)
            << first.bar << "|" << first.beat << "|" << first.tick << " -> " << last.bar << "|" << last.beat << "|"
            << last.tick;
        // What a run under load met (in the XML report).
        ::testing::Test::RecordProperty("transport_frames_lost", int(mostFramesLost));
        ::testing::Test::RecordProperty("looks_ahead_by_lost_frames", looksAheadByLostFrames);

        // The other client stops the server: the transport stops with it.
        jack_transport_stop(other.client);
        EXPECT_TRUE(project.awaitSent(test::LiveProject::has(call(transportStopped))));
        project.onManagerThread([&] { EXPECT_FALSE(project.document()->getTransport()->getIsPlaying()); });
    }
}

// A JACK client of the test that notes each block the engine ran: the
// server's first frame of the cycle, the engine's callback time for the
// block and the block's first frame in the engine's own count, read together
// under the device's lock once the engine has let it go. Its input takes the
// engine's output, so the server runs it after the engine in every cycle. The
// engine counts only the blocks it ran: a cycle the server ran without it
// leaves no frames. Once asked, it also notes the engine's frame of each
// Clock a MIDI clock master wrote into its outport in the block's last chunk
// (the outport holds a chunk's events until the next).
class EngineBlockWatch {
public:
    struct Block {
        uint64_t frame;
        int64_t time;
        uint64_t engineFrame;
    };
    static constexpr size_t capacity = 1 << 16;

    static const std::string& name()
    {
        static const std::string unique = JackServer::clientName("quonta-test-block-watch");
        return unique;
    }

    EngineBlockWatch() : blocks(capacity)
    {
        client = engine::test::openGuardedJackClient(name().c_str(), jack_options_t(JackNoStartServer | JackUseExactName), nullptr);
        if (client == nullptr) {
            return;
        }
        if (jack_port_register(client, "rec", JACK_DEFAULT_AUDIO_TYPE, JackPortIsInput, 0) == nullptr ||
            jack_set_process_callback(client, &EngineBlockWatch::process, this) != 0 || jack_activate(client) != 0) {
            engine::test::closeGuardedJackClient(client);
            client = nullptr;
        }
    }
    ~EngineBlockWatch()
    {
        if (client != nullptr) {
            engine::test::closeGuardedJackClient(client);
        }
    }
    EngineBlockWatch(const EngineBlockWatch&) = delete;
    EngineBlockWatch& operator=(const EngineBlockWatch&) = delete;
    bool ok() const { return client != nullptr; }
    // The engine's device, from its start on (it must outlive this client).
    void follow(engine::IoDevice* device) { watched.store(device); }
    // The Clocks of `master` (null: no longer), changed under the device's
    // lock, so no look is under way once this returns: call it with null
    // before the node goes.
    void followClocks(engine::IoDevice* device, tmo::core::MidiClockMasterComponentNode* master)
    {
        std::lock_guard<base::core::Mutex> lock(device->deviceMutex);
        clocksOf.store(master != nullptr ? &master->outport : nullptr);
    }
    uint64_t count() const { return recorded.load(std::memory_order_acquire); }
    std::vector<Block> taken() const
    {
        return std::vector<Block>(blocks.begin(), blocks.begin() + std::ptrdiff_t(count()));
    }
    // The engine's frames of the Clocks noted, in order.
    std::vector<uint64_t> clocks() const
    {
        return std::vector<uint64_t>(clockFrames.begin(), clockFrames.begin() + std::ptrdiff_t(clockCount.load()));
    }

    // Where the engine placed a message that reached a peer at `time` (the
    // peer's wall-clock time of its frame), in the engine's own frames: the
    // engine's frame of the last block whose stamp (its callback time and a
    // period of `period` frames) is not after the arrival, and the distance
    // from that stamp; nothing before the first block, or where that
    // distance is a period or more (the block that stamped the message went
    // unrecorded: its time need not lie a period after the one before).
    static std::optional<double> engineFrameOf(const std::vector<Block>& watched, int64_t time, uint32_t period)
    {
        constexpr double nanosPerFrame = 1e9 / 48000.0;
        const auto stampOf = [&](int64_t blockTime) { return blockTime + int64_t(period) * 1'000'000'000 / 48000; };
        const auto block = std::find_if(watched.rbegin(), watched.rend(), [&](const Block& b) {
            return double(stampOf(b.time) - time) <= nanosPerFrame;
        });
        if (block == watched.rend()) {
            return std::nullopt;
        }
        const double offset = double(time - stampOf(block->time)) / nanosPerFrame;
        if (offset >= double(period) + 1.0) {
            return std::nullopt;
        }
        // Where the smoothed block times came closer than a period, the end
        // of the block before reaches past this block's stamp: a message
        // there may be either block's, so it is placed by neither.
        const auto before = std::next(block);
        if (before != watched.rend() &&
            double(time - stampOf(before->time)) / nanosPerFrame < double(period) - 1.0) {
            return std::nullopt;
        }
        return double(block->engineFrame) + offset;
    }

    // The engine's frames per 48,000 of wall-clock time over the blocks it
    // ran from the server's frame `from` to `to` (by its callback times): 1
    // where it kept up with the wall clock, 0 where it ran fewer than two.
    static double pace(const std::vector<Block>& watched, uint64_t from, uint64_t to)
    {
        const auto first = std::find_if(watched.begin(), watched.end(), [&](const Block& b) { return b.frame >= from; });
        const auto last = std::find_if(watched.rbegin(), watched.rend(), [&](const Block& b) { return b.frame <= to; });
        if (first == watched.end() || last == watched.rend() || last->frame <= first->frame) {
            return 0.0;
        }
        return double(last->engineFrame - first->engineFrame) / (double(last->time - first->time) * 48000.0 / 1e9);
    }

private:
    // Real-time: no allocation; the device's lock only tried.
    static int process(jack_nframes_t, void* arg)
    {
        auto* self = static_cast<EngineBlockWatch*>(arg);
        engine::IoDevice* device = self->watched.load();
        std::array<uint64_t, 8> chunkClocks{};
        size_t chunkClockCount = 0;
        const std::optional<engine::test::LastBlock> look = engine::test::lookAtLastBlock(device, [&] {
            const engine::EventOutport* port = self->clocksOf.load();
            if (port == nullptr || device->_engine == nullptr) {
                return;
            }
            const engine::Context& context = *device->_engine->_context;
            const uint64_t chunkStart = context.processedFrames - context.chunkLength;
            const engine::EventBufferBase* events = port->getBuffer();
            for (uint32_t i = 0; i < events->count && chunkClockCount < chunkClocks.size(); ++i) {
                const auto event = events->event<engine::NoteEvent>(i);
                if (event.type == engine::NoteEvent::midiMessage && (event.noteId & 0xFF) == 0xF8) {
                    chunkClocks[chunkClockCount++] = chunkStart + uint64_t(event.time / 256);
                }
            }
        });
        if (!look) {
            return 0;
        }
        const auto [time, processed, length] = *look;
        const size_t n = self->recorded.load(std::memory_order_relaxed);
        // A time unchanged since the last cycle: the engine did not run in this one.
        if (time != self->last && processed >= length && n < capacity) {
            self->blocks[n] = {uint64_t(jack_last_frame_time(self->client)), time, processed - length};
            self->recorded.store(n + 1, std::memory_order_release);
            const size_t c = self->clockCount.load(std::memory_order_relaxed);
            const size_t room = std::min(chunkClockCount, self->clockFrames.size() - c);
            std::copy_n(chunkClocks.begin(), room, self->clockFrames.begin() + std::ptrdiff_t(c));
            self->clockCount.store(c + room, std::memory_order_release);
        }
        self->last = time;
        return 0;
    }

    jack_client_t* client = nullptr;
    std::atomic<engine::IoDevice*> watched{nullptr};
    std::atomic<const engine::EventOutport*> clocksOf{nullptr};
    std::vector<Block> blocks;
    std::atomic<size_t> recorded{0};
    std::array<uint64_t, 4096> clockFrames{};
    std::atomic<size_t> clockCount{0};
    int64_t last = 0;
};

// The mean distance of `frames` (at least two).
double meanInterval(const std::vector<uint64_t>& frames)
{
    return double(frames.back() - frames.front()) / double(frames.size() - 1);
}

// The project's MIDI clock master, time code and clock slave on the JACK
// device, talking to a MIDI peer through the engine's JACK MIDI ports: at 100
// BPM and 48 kHz a Clock goes out every 1200 frames, Start at the start and
// Stop at the stop, a quarter frame every 480 frames at 25 frames a second
// while playing; the peer's Start and Clock every 1000 frames start the
// transport, which then plays (and clocks) at 120 BPM.
TEST(JackIoDevice, ClockTimeCodeAndClockFollowingOfAProjectReachAndComeFromAMidiPeer)
{
    // A long period: with a short one the loaded dummy server and the
    // engine's own client miss cycles so often that the engine's clock
    // spreads over far more server frames than it counts.
    JackServer server(48000, 2048);
    ASSERT_TRUE(server.running());
    MidiSystem::test::JackMidiPeer peer;
    ASSERT_TRUE(peer.ok());
    JackSession session("", (EngineBlockWatch::name() + ":rec").c_str());
    EngineBlockWatch blocks;
    ASSERT_TRUE(blocks.ok());
    ASSERT_EQ(session.open(), "");
    blocks.follow(session.current());

    // The engine's MIDI side, with a user interface that takes what it sends.
    MidiSystem::setSystemMidiApiForTest(nullptr);
    modrix::testserver::TestServer tcp;
    SmartPtr<base::core::Socket> socket;
    std::unique_ptr<modrix::testserver::TestServerConnection> ui = MidiSystem::test::acceptControlSurfaceService(tcp, socket);
    SmartPtr<MidiProvider> provider(new MidiProvider(socket.get()));
    provider->start();
    // What the provider sends the user interface is read and dropped. The
    // project names the peer's ports before they are listed: they open once
    // the provider lists them.
    std::atomic<bool> draining{true};
    std::thread drain([&] {
        while (draining.load()) {
            if (!ui->waitRawReadable(20)) {
                continue;
            }
            try {
                MidiSystem::test::readMidiWireMessage([&](size_t n) { return ui->readRawBytes(n); });
            } catch (const base::core::Exception&) {
                return;
            }
        }
    });
    // Also when a check ends the test early: the MIDI side's threads and
    // JACK client end before the server does.
    struct Ending {
        std::function<void()> run;
        ~Ending() { run(); }
    } ending{[&] {
        draining.store(false);
        drain.join();
        provider->shutdown();
        provider = nullptr;
        resetMidiStateForTest();
        MidiSystem::jackMidiApi().close();
    }};

    // Operation and member ids of "transport".
    constexpr int32_t requestTransportStart = 5807;
    constexpr int32_t transportStarting = 5808;
    constexpr int32_t requestTransportStop = 5809;
    constexpr int32_t transportStopped = 5810;
    constexpr int32_t transportStarted = 5811;
    constexpr int32_t transportReadyToStart = 5812;
    constexpr int32_t requestSynchronizeToMidiClockBeat = 6914;
    constexpr int32_t midiClockSlaveComponent = 13307;
    // The document as the user interface serves it, at 100 BPM: the master
    // track owns the transport; a clock master and the time code at 25
    // frames a second play to the peer's input, the clock slave listens to
    // its output.
    auto& module = *core::TamsoCoreModule::instance;
    uint32_t nextId = 1;
    SmartPtr<modrix::core::ModelObject> served = test::makeWithRequiredTargets(module.tamsoDocumentClass.get(), nextId);
    auto* document = static_cast<core::TamsoDocument*>(served.get());
    core::Transport* transport = document->getTransport();
    test::storeRelationship(document->getTrackGroup()->getMasterTrack(), "transport", transport);
    const auto schemaClass = [](const char* name) {
        return test::engineModel().findClass(String((std::string("tamso_core.") + name).c_str()));
    };
    const auto member = [](modrix::core::ModelObject* object, const char* name) {
        return object->getClassDefinition()->getMember(String(name));
    };
    dynamic_cast<modrix::core::DoubleAttributeDefinition*>(member(transport->getTempo(), "value"))
        ->storeValue(transport->getTempo(), 100.0);
    SmartPtr<modrix::core::ModelObject> master =
        test::makeWithRequiredTargets(schemaClass("midi_clock_master_component"), nextId);
    test::storeRelationship(document, "midi_clock_master_components", master.get());
    core::MidiTimecodeComponent* timecode = document->getMidiTimecodeComponent();
    ASSERT_NE(timecode, nullptr);
    timecode->MidiTimecodeComponentBase::setMidiTimecodeRate(core::MidiTimecodeRate::fps25);
    SmartPtr<modrix::core::ModelObject> destination =
        test::makeWithRequiredTargets(schemaClass("direct_midi_note_destination"), nextId);
    dynamic_cast<modrix::core::StringAttributeDefinition*>(member(destination.get(), "midi_device_name"))
        ->storeValue(destination.get(), String(peer.portName("in").c_str()));
    dynamic_cast<modrix::core::Int32AttributeDefinition*>(member(destination.get(), "midi_device_index"))
        ->storeValue(destination.get(), 3);
    // The master's own destination (weak) is the one of the document it plays to.
    test::storeRelationship(master.get(), "selected_engine_destination", destination.get());
    test::storeRelationship(destination.get(), "sources", static_cast<core::MidiClockMasterComponent*>(master.get())->getSourceToPull());
    test::storeRelationship(destination.get(), "sources", timecode->getSourceToPull());
    test::storeRelationship(document, "direct_midi_note_destinations", destination.get());
    SmartPtr<modrix::core::ModelObject> source =
        test::makeWithRequiredTargets(schemaClass("direct_midi_note_source"), nextId);
    dynamic_cast<modrix::core::StringAttributeDefinition*>(member(source.get(), "midi_device_name"))
        ->storeValue(source.get(), String(peer.portName("out").c_str()));
    dynamic_cast<modrix::core::Int32AttributeDefinition*>(member(source.get(), "midi_device_index"))
        ->storeValue(source.get(), 4);
    test::storeRelationship(document, "direct_midi_note_sources", source.get());
    core::MidiClockSlaveComponent* slave = document->getMidiClockSlaveComponent();
    ASSERT_NE(slave, nullptr);
    test::storeRelationship(slave, "selected_engine_source", source.get());
    const int32_t transportId = int32_t(transport->getObjectId());
    const auto call = [&](int32_t operation) {
        return "call " + std::to_string(transportId) + " " + std::to_string(operation);
    };
    {
        test::LiveProject project(session.config(), served.get());
        ASSERT_TRUE(project.connected());

        // The ports the project named open once the provider lists them,
        // one after the other, each once the server uses its new connection
        // (or five seconds have passed): a loaded dummy server runs its
        // cycles so late that this takes seconds (seen: the MIDI client's
        // activation 1.4 s, one port's open 5 s while the engine ran three
        // blocks, the pair 7 s). The provider's work moves with the engine's
        // blocks, so the wait counts them.
        ASSERT_TRUE(whileCyclesCome(
            [] { return midiOutput(3) && midiOutput(3)->isOpen() && midiInput(4) && midiInput(4)->isOpen(); },
            [&] { return blocks.count(); }, 1000))
            << "output " << (midiOutput(3) && midiOutput(3)->isOpen() ? "open" : "not open") << ", input "
            << (midiInput(4) && midiInput(4)->isOpen() ? "open" : "not open") << " after " << blocks.count()
            << " engine blocks";
        // The engine's MIDI client runs every cycle from here on.
        const uint64_t joined = uint64_t(jack_last_frame_time(peer.jackClient()));
        // The node of the engine's copy of the clock master, whose Clocks the
        // watch notes in the engine's own frames.
        const uint32_t masterId = master->getObjectId();
        tmo::core::MidiClockMasterComponentNode* masterNode = nullptr;
        ASSERT_TRUE(eventually([&] {
            project.onManagerThread([&] {
                auto* copy = dynamic_cast<core::MidiClockMasterComponent*>(
                    project.documentClient()->getObjectManager()->getObjectById(masterId));
                masterNode =
                    copy != nullptr ? dynamic_cast<tmo::core::MidiClockMasterComponentNode*>(copy->getNode()) : nullptr;
            });
            return masterNode != nullptr;
        }));
        engine::IoDevice* device = session.current();
        blocks.followClocks(device, masterNode);
        // Before the project, and the node with it, goes (also when a check
        // ends the test early).
        struct Unfollow {
            EngineBlockWatch& watch;
            engine::IoDevice* device;
            ~Unfollow() { watch.followClocks(device, nullptr); }
        } unfollow{blocks, device};

        // Started through the handshake: Start, then clocks at 100 BPM and
        // quarter frames; stopped: Stop.
        project.call(transportId, requestTransportStart);
        ASSERT_TRUE(project.awaitSent(test::LiveProject::has(call(transportStarting))));
        project.call(transportId, transportReadyToStart);
        ASSERT_TRUE(project.awaitSent(test::LiveProject::has(call(transportStarted))));
        // The peer's frame by then: the Start comes after it.
        const uint64_t requested = uint64_t(jack_last_frame_time(peer.jackClient()));
        // At 100 BPM 48 clocks take 29 of the engine's blocks. A cycle the
        // peer did not run, the loaded server skipped for the engine's
        // clients too, and what fell due there went first in the next (seen:
        // 5 such cycles in 30 loaded runs, a Start among what came late,
        // nothing lost). So the Start is waited for no longer than 48 clocks
        // after the start, and its absence fails as what it is.
        const auto clocksSince = [&](uint64_t from) { return peer.framesOf(0xF8, from).size(); };
        const auto heardCycles = [&] {
            const std::vector<MidiSystem::test::JackMidiPeer::Cycle> ran = peer.ranCycles();
            size_t missed = 0;
            for (size_t i = 1; i < ran.size(); ++i) {
                missed += ran[i].frame != ran[i - 1].frame + ran[i - 1].frames ? 1 : 0;
            }
            return std::to_string(ran.size()) + " cycles run by the peer, " + std::to_string(missed) +
                   " gaps between them";
        };
        ASSERT_TRUE(whileCyclesCome(
            [&] {
                const std::vector<uint64_t> starts = peer.framesOf(0xFA);
                return clocksSince(starts.empty() ? requested : starts.front()) >= 48;
            },
            [&] { return blocks.count(); }, 1000))
            << peer.framesOf(0xFA).size() << " Starts, " << clocksSince(requested) << " clocks since the start and "
            << peer.framesOf(0xF8).size() << " in all, in " << blocks.count() << " engine blocks; " << heardCycles();
        ASSERT_FALSE(peer.framesOf(0xFA).empty())
            << "no Start among " << clocksSince(requested) << " clocks since the start; " << heardCycles();
        project.call(transportId, requestTransportStop);
        ASSERT_TRUE(project.awaitSent(test::LiveProject::has(call(transportStopped))));
        ASSERT_TRUE(whileCyclesCome([&] { return !peer.framesOf(0xFC).empty(); }, [&] { return blocks.count(); }, 1000))
            << "no Stop; " << heardCycles();
        // Every Clock up to the Stop is noted; the node may go once the
        // following below rebuilds the project's graph.
        blocks.followClocks(device, nullptr);
        const uint64_t started = peer.framesOf(0xFA).front();
        const uint64_t stopped = peer.framesOf(0xFC).front();
        ASSERT_LT(started, stopped);
        const auto between = [&](uint8_t status) {
            std::vector<uint64_t> frames;
            for (uint64_t frame : peer.framesOf(status, started)) {
                if (frame <= stopped) {
                    frames.push_back(frame);
                }
            }
            return frames;
        };
        const std::vector<uint64_t> clocks = between(0xF8);
        const std::vector<uint64_t> quarters = between(0xF1);
        ASSERT_GE(clocks.size(), 48u);
        ASSERT_GE(quarters.size(), 100u);
        // Clock and time code count the same frames of the engine: two and
        // a half quarter frames to a clock (give or take the few that a late
        // cycle moves past the first or last clock).
        const auto within = [](const std::vector<uint64_t>& frames, uint64_t from, uint64_t to) {
            return std::count_if(frames.begin(), frames.end(), [&](uint64_t f) { return f >= from && f < to; });
        };
        EXPECT_NEAR(double(within(quarters, clocks.front(), clocks.back())), 2.5 * double(clocks.size() - 1), 6.0);
        // The master counts the frames the engine ran: a Clock every 1200 of
        // them. The server's frames count more on a loaded machine: cycles
        // the engine did not run in (the server skipped them, or ran them
        // without the engine's client), where its transport does not move
        // (seen: 1632 server frames apart on average). So the clocks are
        // judged in the engine's own frames, twice:
        //  - where the master wrote them: the frames the watch saw in its
        //    outport lie on one grid whose spacing is the tempo's to within
        //    100 ppm (a hundredth of a BPM at 100; a master at 100.1 BPM is
        //    1,000 ppm off), each within two frames of that grid. The master
        //    reaches each tick on the frame where the tempo's exact ratio
        //    puts it, and floating-point rounding there moves a clock by a
        //    frame now and then (seen: two such frames within 50 clocks, a
        //    fitted spacing 24 to 35 ppm long over 48);
        //  - where the peer heard them: each clock is placed in the engine's
        //    frames by the block that stamped it, and from the third on (after
        //    a start the clock takes up the block it trails the transport by
        //    at half the tempo: the first two distances are longer), counting
        //    every clock in between (none lost, none added), is the clock the
        //    master wrote there: within twice the cycle clock's tolerance of
        //    its frame, where the watch saw it (seen within 0.6 frames in 30
        //    loaded runs, but up to 12 frames plus a common 7.3 ms in others:
        //    the peer's time of a frame is not the engine's MIDI client's to
        //    two frames, even where the peer's record vouches for it), and on
        //    that clock of the grid elsewhere. The master's own frames carry
        //    the two-frame judgement.
        // Judged are the clocks the
        // engine's MIDI client wrote at the frames of their times: one that
        // came after its time had passed (the engine's block time trails for
        // a while after a cycle it missed, and the hand-over to the MIDI
        // client takes its time) goes first in its cycle, at frame 0 or at
        // the frame of the message before it. The peer takes the time of the
        // frame as the engine's MIDI client gave it, within two frames where
        // the peer's record shows a cycle every client began alike, else
        // within twice the cycle clock's tolerance (seen: 3.7 to 5 ms apart
        // where the record held both took the server's measure of the start).
        {
            const std::vector<MidiSystem::test::JackMidiPeer::Event> received = peer.taken();
            const std::vector<MidiSystem::test::JackMidiPeer::Cycle> ran = peer.ranCycles();
            const std::vector<EngineBlockWatch::Block> watched = blocks.taken();
            constexpr double nanosPerFrame = 1e9 / 48000.0;
            const double unvouched = 2.0 * double(MidiSystem::JackCycleClock::tolerance) / nanosPerFrame + 1.0;
            const auto slackOf = [&](const MidiSystem::test::JackMidiPeer::Event& event) {
                const auto c = std::find_if(ran.begin(), ran.end(), [&](const auto& cycle) {
                    return cycle.frame <= event.frame && event.frame < cycle.frame + cycle.frames;
                });
                if (c == ran.end() || !c->whole || c->anchor <= joined) {
                    return unvouched;
                }
                return c->exact ? 0.0 : unvouched;
            };
            struct Placed {
                size_t index; // among the clocks since the Start
                double frame; // the engine's
                double slack;
                uint64_t serverFrame;
            };
            std::vector<Placed> onTime;
            size_t index = 0;
            const MidiSystem::test::JackMidiPeer::Event* before = nullptr;
            for (const auto& event : received) {
                const bool late = event.offset == 0 || (before != nullptr && before->frame == event.frame);
                before = &event;
                // A clock sent before the Start can share its frame (written late).
                if (event.bytes.size() != 1 || event.bytes[0] != 0xF8 || event.frame <= started || event.frame > stopped) {
                    continue;
                }
                if (index >= 2 && !late) {
                    if (const std::optional<double> frame = EngineBlockWatch::engineFrameOf(watched, event.time, 2048)) {
                        onTime.push_back({index, *frame, slackOf(event), event.frame});
                    }
                }
                ++index;
            }
            ASSERT_GE(onTime.size(), (index - 2) / 4) << "of " << index << " clocks too few written at their frames";
            // The master's frame of a judged clock: the one the watch saw
            // nearest it, where that lies within half a clock.
            const std::vector<uint64_t> written = blocks.clocks();
            const auto writtenAt = [&](double frame) -> std::optional<uint64_t> {
                const auto next = std::lower_bound(written.begin(), written.end(), uint64_t(std::max(frame, 0.0)));
                std::optional<uint64_t> nearest;
                for (auto it = next == written.begin() ? next : std::prev(next); it != written.end() && it <= next; ++it) {
                    if (std::abs(double(*it) - frame) < 600.0 &&
                        (!nearest || std::abs(double(*it) - frame) < std::abs(double(*nearest) - frame))) {
                        nearest = *it;
                    }
                }
                return nearest;
            };
            // The grid's origin: the first judged clock the watch saw written,
            // one the peer's record vouches for where there is one.
            auto origin = std::find_if(onTime.begin(), onTime.end(), [&](const Placed& p) {
                return p.slack == 0.0 && writtenAt(p.frame).has_value();
            });
            if (origin == onTime.end()) {
                origin = std::find_if(onTime.begin(), onTime.end(),
                                      [&](const Placed& p) { return writtenAt(p.frame).has_value(); });
            }
            ASSERT_NE(origin, onTime.end()) << "the watch saw none of " << onTime.size()
                                            << " judged clocks in the master's outport (" << written.size()
                                            << " clocks seen there)";
            const uint64_t first = *writtenAt(origin->frame);
            // Where the peer's times place the clocks, against where the
            // master wrote them: the two clients' times of a cycle may differ
            // by up to twice the cycle clock's tolerance even where the peer's
            // record vouches for the cycle (seen under load: 7.3 ms common to a
            // run, and a difference growing by 12 frames over 44 clocks).
            const double last = onTime.back().frame + 600.0;
            // The master's grid, fitted (least squares) to the clocks it wrote
            // over the judged ones: from clock 2 on (the first two distances
            // after the Start are longer), counted back from the origin, to
            // the last judged clock. The origin need not come early: under
            // load the peer's record may vouch for no cycle until late in
            // the run.
            const double from = double(first) - double(origin->index - 2) * 1200.0 - 600.0;
            std::vector<std::pair<double, double>> points; // (number on the grid, frame from the origin's)
            for (uint64_t frame : written) {
                if (double(frame) >= from && double(frame) <= last) {
                    const double fromOrigin = double(frame) - double(first);
                    points.emplace_back(std::round(fromOrigin / 1200.0), fromOrigin);
                }
            }
            ASSERT_GE(points.size(), 8u) << "too few of the master's clocks seen: " << written.size()
                                         << " in all, from clock 2 to the last judged (clock " << onTime.back().index
                                         << "; the origin is judged clock " << (origin - onTime.begin()) << " of "
                                         << onTime.size() << ", clock " << origin->index << " since the Start)";
            ASSERT_GE(points.back().first - points.front().first, 24.0) << "the master's clocks seen span too few of them";
            double meanNumber = 0.0;
            double meanFrame = 0.0;
            for (const auto& [number, frame] : points) {
                meanNumber += number / double(points.size());
                meanFrame += frame / double(points.size());
            }
            double covariance = 0.0;
            double variance = 0.0;
            for (const auto& [number, frame] : points) {
                covariance += (number - meanNumber) * (frame - meanFrame);
                variance += (number - meanNumber) * (number - meanNumber);
            }
            const double spacing = covariance / variance;
            const double offset = meanFrame - spacing * meanNumber;
            const auto onGrid = [&](double number) { return double(first) + offset + spacing * number; };
            EXPECT_NEAR(spacing, 1200.0, 1200.0 * 100e-6)
                << "the master's clocks over " << points.back().first << " of them";
            for (const auto& [number, frame] : points) {
                EXPECT_NEAR(double(first) + frame, onGrid(number), 2.0)
                    << "the master wrote clock " << number << " after the origin at engine frame "
                    << uint64_t(first + frame) << ", its grid " << spacing << " frames apart";
            }
            // Across a cycle the peer did not run, its count of the clocks is
            // not taken for theirs: their number comes from the grid instead.
            const auto heardEveryCycle = [&](uint64_t from, uint64_t to) {
                auto c = std::find_if(ran.begin(), ran.end(), [&](const auto& cycle) {
                    return cycle.frame <= from && from < cycle.frame + cycle.frames;
                });
                for (; c != ran.end() && c->frame + c->frames <= to; ++c) {
                    if (c + 1 == ran.end() || (c + 1)->frame != c->frame + c->frames) {
                        return false;
                    }
                }
                return c != ran.end();
            };
            for (const Placed& clock : onTime) {
                const double counted = double(clock.index) - double(origin->index);
                const bool heard = clock.serverFrame < origin->serverFrame
                                       ? heardEveryCycle(clock.serverFrame, origin->serverFrame)
                                       : heardEveryCycle(origin->serverFrame, clock.serverFrame);
                const double placed = clock.frame;
                const double number = heard ? counted : std::round((placed - double(first)) / spacing);
                EXPECT_LE(std::abs(counted), std::abs(number)) << "clock " << clock.index << ": clocks added";
                const std::optional<uint64_t> writtenFrame = writtenAt(placed);
                // A clock the watch saw written is held to its frame, as far
                // as the two clients' times agree; one it did not see, to
                // being that clock of the grid.
                if (writtenFrame) {
                    EXPECT_EQ(std::round((double(*writtenFrame) - double(first)) / spacing), number)
                        << "clock " << clock.index << ": the master wrote another clock there";
                }
                EXPECT_NEAR(placed, writtenFrame ? double(*writtenFrame) : onGrid(number),
                            writtenFrame ? 2.0 + unvouched : 600.0)
                    << "clock " << clock.index << " at server frame " << clock.serverFrame << ", " << number
                    << " after clock " << origin->index << "; the master wrote it at engine frame "
                    << (writtenFrame ? std::to_string(*writtenFrame) : std::string("unseen"));
            }
        }
        // Quarter frames carry their pieces 0 to 7 in turn.
        int outOfTurn = 0;
        int piece = -1;
        for (const auto& event : peer.taken()) {
            if (event.bytes.size() == 2 && event.bytes[0] == 0xF1 && event.frame >= started && event.frame <= stopped) {
                const int next = event.bytes[1] >> 4;
                outOfTurn += piece >= 0 && next != (piece + 1) % 8 ? 1 : 0;
                piece = next;
            }
        }
        EXPECT_LE(outOfTurn, int(peer.xruns().size()));

        // Following the peer's clock: its Start starts the transport, which
        // then plays and clocks at the peer's 120 BPM.
        project.send(modrix::protocol::SetPointerValueToObjectChangeRequest::create(
                         transportId, midiClockSlaveComponent, int32_t(slave->getObjectId()))
                         .get());
        project.call(transportId, requestSynchronizeToMidiClockBeat);
        project.readFor(200);
        peer.playClock(1000);
        ASSERT_TRUE(project.awaitSent([&](const std::vector<std::string>&) {
            return project.count(call(transportStarted)) == 2;
        }));
        const uint64_t following = peer.taken().back().frame;
        // Once the tempo settled, the engine clocks at the peer's pace: its
        // clocks come as many of the server's frames apart as the peer's it
        // heard over them (as loosely as above). The follower takes that pace
        // in wall-clock time, and keeps to the peer's clock count by playing
        // up to about half as fast again while behind; so it keeps up only
        // while the engine runs at least two thirds of the wall clock's
        // frames, which a loaded server may not give it for seconds (seen:
        // 1503 frames apart where the peer's came 1212). The pace is judged
        // over 96 clocks in which, and in the 48 before which, the engine ran
        // at least four fifths of them; the peer plays on until such a stretch
        // came (ten stretches at most).
        constexpr size_t lead = 48;
        constexpr size_t stretch = 96;
        constexpr size_t stretches = 10;
        const auto engineClocks = [&] { return peer.framesOf(0xF8, following); };
        bool judged = false;
        std::string paces;
        for (size_t from = lead; !judged && from < lead + stretches * stretch; from += stretch) {
            // At the engine's slowest pace (20 BPM) a stretch takes 141 of its blocks.
            ASSERT_TRUE(whileCyclesCome([&] { return engineClocks().size() > from + stretch; },
                                        [&] { return blocks.count(); }, 1000))
                << engineClocks().size() << " clocks since the peer's Start, " << blocks.count() << " engine blocks";
            const std::vector<uint64_t> clocks = engineClocks();
            const std::vector<EngineBlockWatch::Block> watched = blocks.taken();
            const double before = EngineBlockWatch::pace(watched, clocks[from - lead], clocks[from]);
            const double during = EngineBlockWatch::pace(watched, clocks[from], clocks[from + stretch]);
            paces += " " + std::to_string(before) + "/" + std::to_string(during);
            if (before < 0.8 || during < 0.8) {
                continue;
            }
            judged = true;
            const std::vector<uint64_t> judgedClocks(clocks.begin() + std::ptrdiff_t(from),
                                                     clocks.begin() + std::ptrdiff_t(from + stretch + 1));
            std::vector<uint64_t> heard;
            for (const auto& clock : peer.sentClocks()) {
                if (clock.second >= judgedClocks.front() && clock.second <= judgedClocks.back()) {
                    heard.push_back(clock.second);
                }
            }
            ASSERT_GE(heard.size(), 2u);
            const double expected = meanInterval(heard);
            EXPECT_NEAR(meanInterval(judgedClocks), expected, expected * 0.25)
                << "the engine's clocks " << from << " to " << from + stretch << " at " << before << " and "
                << during << " of the wall clock's pace";
        }
        // Its Stop stops the transport.
        peer.playClock(0);
        EXPECT_TRUE(project.awaitSent([&](const std::vector<std::string>&) {
            return project.count(call(transportStopped)) == 2;
        }));
        // A server this starved cannot show the pace: not judged, and said so.
        if (!judged) {
            GTEST_SKIP() << "the pace of the clock following was not judged: the engine never ran four fifths "
                         << "of the wall clock's frames over " << lead + stretch << " clocks (before/during:" << paces
                         << ")";
        }
    }
}

// An attribute of `object` by name, stored as a reader stores it.
template <class Definition, class T>
void store(modrix::core::ModelObject* object, const char* name, T value)
{
    test::member<Definition>(object, name)->storeValue(object, value);
}

// The user interface inserts `object` into the list `relationship` of
// `owner`: as JSON text, its "hardware_control" (when it has one) named by
// the id of the control the engine already holds.
SmartPtr<modrix::core::ModelObject> insertion(int32_t owner, int32_t relationship, int32_t index,
                                              modrix::core::ModelObject* object)
{
    std::string text = test::writeJsonText(object);
    const std::string key = "\"hardware_control(10786)\" : ";
    if (const size_t at = text.find(key); at != std::string::npos) {
        auto* control = test::member<modrix::core::RelationshipDefinition>(object, "hardware_control")
                            ->getValueAt(object, 0);
        // The control's object, written in full, up to its closing brace.
        const size_t from = text.find('{', at + key.size());
        size_t to = from;
        for (int depth = 0; to < text.size(); ++to) {
            depth += text[to] == '{' ? 1 : text[to] == '}' ? -1 : 0;
            if (depth == 0) {
                break;
            }
        }
        text.replace(from, to + 1 - from,
                     "{ ext_object_ref : \"" + std::to_string(control->getObjectId()) + "\" }");
    }
    SmartPtr<modrix::protocol::InsertItemFromJSONDataChangeRequest> request(
        new modrix::protocol::InsertItemFromJSONDataChangeRequest());
    request->initRelationships();
    request->setTargetObjectId(owner);
    request->setRelationshipId(relationship);
    request->setInsertIndex(index);
    request->setObjectData(String(text.c_str()));
    return request;
}

// A control surface on a MIDI peer of the server, through the direct MIDI
// mappings the user interface inserts into the engine configuration: in one
// cycle, an encoder's three movements (two's complement, 24 steps a turn)
// reach the user interface as one adjustment per direction, a 14-bit fader's
// pair of messages as its value, a button's press and release and the
// fader's touch and release with the times of their frames; three values of
// the fader in one cycle reach it once, the last. The project maps the fader
// onto the master's volume: the volume takes each value and reports it.
TEST(JackIoDevice, AControlSurfaceOnAMidiPeerReachesTheUserInterfaceAndTheProjectThroughDirectMappings)
{
    JackServer server(48000, 2048);
    ASSERT_TRUE(server.running());
    MidiSystem::test::JackMidiPeer peer;
    ASSERT_TRUE(peer.ok());

    // The configuration's controller 30: the fader 31 (control 0, its
    // values set at once), the button 32 (control 1) and the manually mapped
    // encoder 33.
    constexpr int32_t controllerId = 30;
    constexpr int32_t faderId = 31;
    constexpr int32_t buttonId = 32;
    constexpr int32_t encoderId = 33;
    constexpr int32_t inputSourceId = 42;
    SmartPtr<modrix::core::ModelObject> tree = jackTree("", "");
    auto& configuration = *engine_configuration::TamsoEngineConfigurationModule::instance;
    SmartPtr<modrix::core::ModelObject> controller =
        test::makeObject(configuration.hardwareControllerClass.get(), controllerId);
    SmartPtr<modrix::core::ModelObject> fader = test::makeObject(configuration.absoluteHardwareControlClass.get(), faderId);
    store<modrix::core::BoolAttributeDefinition>(fader.get(), "should_set_value_immediately_from_midi", true);
    SmartPtr<modrix::core::ModelObject> button = test::makeObject(configuration.hardwareButtonClass.get(), buttonId);
    store<modrix::core::Int64AttributeDefinition>(button.get(), "control_id", int64_t(1));
    SmartPtr<modrix::core::ModelObject> encoder =
        test::makeObject(configuration.relativeHardwareControlClass.get(), encoderId);
    store<modrix::core::Int64AttributeDefinition>(encoder.get(), "control_id", int64_t(1) << 56);
    test::storeRelationship(controller.get(), "hardware_controls", fader.get());
    test::storeRelationship(controller.get(), "hardware_controls", button.get());
    test::storeRelationship(controller.get(), "manually_mapped_hardware_controls", encoder.get());
    test::storeRelationship(tree.get(), "hardware_controllers", controller.get());
    JackSession session(tree);
    ASSERT_EQ(session.open(), "");

    // The engine's MIDI side, with a user interface that notes the ports
    // listed and the notes forwarded to it (the peer's markers).
    MidiSystem::setSystemMidiApiForTest(nullptr);
    modrix::testserver::TestServer tcp;
    SmartPtr<base::core::Socket> socket;
    std::unique_ptr<modrix::testserver::TestServerConnection> ui = MidiSystem::test::acceptControlSurfaceService(tcp, socket);
    SmartPtr<MidiProvider> provider(new MidiProvider(socket.get()));
    provider->start();
    const std::string source = peer.portName("out");
    std::atomic<bool> listed{false};
    std::atomic<int> markers{0};
    std::atomic<bool> draining{true};
    std::thread drain([&] {
        while (draining.load()) {
            // Until the project's engine runs, nothing else wakes the provider.
            engine::midiOutputSemaphore().release();
            engine::midiInputSemaphore().release();
            if (!ui->waitRawReadable(20)) {
                continue;
            }
            try {
                const MidiSystem::test::MidiWireMessage m =
                    MidiSystem::test::readMidiWireMessage([&](size_t n) { return ui->readRawBytes(n); });
                for (const auto& port : m.ports) {
                    listed.store(listed.load() || (port.input && port.name == source));
                }
                markers.fetch_add(m.type == 1 && (m.word & 0xF0) == 0x90 ? 1 : 0);
            } catch (const base::core::Exception&) {
                return;
            }
        }
    });
    // Also when a check ends the test early: the mappings leave their input,
    // and the MIDI side's threads and JACK client end, before the server does.
    struct Ending {
        std::function<void()> run;
        ~Ending() { run(); }
    } ending{[&] {
        session.run([&] { session.config()->clearDirectMidiInputMappings(); });
        draining.store(false);
        drain.join();
        provider->shutdown();
        provider = nullptr;
        resetMidiStateForTest();
        MidiSystem::jackMidiApi().close();
    }};
    ASSERT_TRUE(eventually([&] { return listed.load(); }));
    ui->sendBytes(MidiSystem::test::MidiWireWriter().openInput(4, source).bytes);
    ASSERT_TRUE(eventually([] { return midiInput(4) && midiInput(4)->isOpen(); }));

    // The user interface inserts the mappings of input 4, then each mapping.
    SmartPtr<modrix::core::ModelObject> mappings =
        test::makeObject(configuration.directMidiInputMappingsClass.get(), 40);
    store<modrix::core::Int32AttributeDefinition>(mappings.get(), "midi_input_id", 4);
    session.connection->send(insertion(1, 10675, 0, mappings.get()).get());
    uint32_t nextId = 41;
    const auto matcher = [&](int32_t number) {
        SmartPtr<modrix::core::ModelObject> made =
            test::makeObject(configuration.singleMidiEventValueMatcherClass.get(), nextId++);
        test::member<modrix::core::ByteArrayAttributeDefinition>(made.get(), "event_matcher_expression_data")
            ->getValueReference(made.get()) = test::controllerNumberExpression(number);
        test::member<modrix::core::ByteArrayAttributeDefinition>(made.get(), "value_expression_data")
            ->getValueReference(made.get()) = test::secondDataByteExpression();
        store<modrix::core::Int32AttributeDefinition>(made.get(), "value_bit_count", 7);
        return made;
    };
    const auto mapping = [&](modrix::core::ClassDefinition* c, modrix::core::ModelObject* control) {
        SmartPtr<modrix::core::ModelObject> made = test::makeObject(c, nextId++);
        test::storeRelationship(made.get(), "hardware_control", control);
        store<modrix::core::Int32AttributeDefinition>(made.get(), "midi_hardware_input_source_id", inputSourceId);
        return made;
    };
    // On controller numbers 64 to 67.
    const auto onEvent = [&](modrix::core::ClassDefinition* c, modrix::core::ModelObject* control, int32_t number,
                             const char* flag, bool value) {
        SmartPtr<modrix::core::ModelObject> made = mapping(c, control);
        test::member<modrix::core::ByteArrayAttributeDefinition>(made.get(), "expression_data")
            ->getValueReference(made.get()) = test::controllerNumberExpression(number);
        store<modrix::core::BoolAttributeDefinition>(made.get(), flag, value);
        return made;
    };
    // The encoder on controller number 16.
    SmartPtr<modrix::core::ModelObject> turns =
        mapping(configuration.directMidiRelativeHardwareControl2sComplementAdjustmentMappingClass.get(), encoder.get());
    test::storeRelationship(turns.get(), "midi_event_value_matcher", matcher(16).get());
    store<modrix::core::Int32AttributeDefinition>(turns.get(), "num_steps_for_one_rotation", 24);
    // The fader on 7 (high part, first) and 39.
    SmartPtr<modrix::core::ModelObject> moves =
        mapping(configuration.directMidiAbsoluteHardwareControlAdjustmentMappingClass.get(), fader.get());
    SmartPtr<modrix::core::ModelObject> pair =
        test::makeObject(configuration.sequencedMidiEventValueMatcherClass.get(), nextId++);
    test::storeRelationship(pair.get(), "first_value_matcher", matcher(7).get());
    test::storeRelationship(pair.get(), "second_value_matcher", matcher(39).get());
    store<modrix::core::BoolAttributeDefinition>(pair.get(), "are_most_significant_bit_in_first_event", true);
    test::storeRelationship(moves.get(), "midi_event_value_matcher", pair.get());
    const SmartPtr<modrix::core::ModelObject> inserted[] = {
        turns,
        moves,
        onEvent(configuration.directMidiButtonPressedOrReleasedMappingClass.get(), button.get(), 64, "is_press", true),
        onEvent(configuration.directMidiButtonPressedOrReleasedMappingClass.get(), button.get(), 65, "is_press", false),
        onEvent(configuration.directMidiHardwareControlTouchOrReleaseMappingClass.get(), fader.get(), 66, "is_touch",
                true),
        onEvent(configuration.directMidiHardwareControlTouchOrReleaseMappingClass.get(), fader.get(), 67, "is_touch",
                false),
    };
    for (size_t i = 0; i < std::size(inserted); ++i) {
        session.connection->send(insertion(40, 10671, int32_t(i), inserted[i].get()).get());
    }
    ASSERT_TRUE(eventually([&] {
        bool registered = false;
        session.run([&] {
            auto* list = session.config()->getDirectMidiInputMappingsCount() == 1
                             ? session.config()->getDirectMidiInputMappingsAt(0)
                             : nullptr;
            registered = list && list->getMappingsCount() == std::size(inserted);
            for (uint64_t i = 0; registered && i < list->getMappingsCount(); ++i) {
                registered = list->getMappingsAt(i)->registeredOn != nullptr;
            }
        });
        return registered;
    }));

    // The project: the master's volume (0 to 1, at 0.2) under control 0 of
    // the controller.
    auto& core = *core::TamsoCoreModule::instance;
    uint32_t projectIds = 1;
    SmartPtr<modrix::core::ModelObject> served = test::makeWithRequiredTargets(core.tamsoDocumentClass.get(), projectIds);
    auto* document = static_cast<core::TamsoDocument*>(served.get());
    core::Track* master = document->getTrackGroup()->getMasterTrack();
    test::storeRelationship(master, "transport", document->getTransport());
    document->getTrackGroup()->setActive(true);
    master->setActive(true);
    core::DecimalValueAtom* volume = master->getMixer()->getVolume();
    auto* range = static_cast<core::DecimalValueType*>(volume->getValueType());
    range->setMin(0.0);
    range->setMax(1.0);
    volume->setValue(0.2);
    SmartPtr<modrix::core::ModelObject> onto =
        test::makeObject(core.absoluteHardwareControlParameterMappingClass.get(), projectIds++);
    test::storeRelationship(onto.get(), "parameter", volume);
    store<modrix::core::DoubleAttributeDefinition>(onto.get(), "max_normalized_value", 1.0);
    SmartPtr<modrix::core::ModelObject> control =
        test::makeWithRequiredTargets(core.absoluteHardwareControlMappingsClass.get(), projectIds);
    test::storeRelationship(control.get(), "parameter_mappings", onto.get());
    SmartPtr<modrix::core::ModelObject> controllerMappings =
        test::makeWithRequiredTargets(core.hardwareControllerMappingsClass.get(), projectIds);
    store<modrix::core::Int32AttributeDefinition>(controllerMappings.get(), "hardware_controller_id", controllerId);
    test::storeRelationship(controllerMappings.get(), "hardware_controls", control.get());
    test::storeRelationship(document, "hardware_controllers", controllerMappings.get());
    const int32_t volumeId = int32_t(volume->getObjectId());
    const std::string volumeReport =
        "call " + std::to_string(volumeId) + " " +
        std::to_string(test::member<modrix::core::OperationDefinition>(volume, "set_document_value_from_engine")
                           ->getMemberId()) +
        " " + std::to_string(inputSourceId) + " ";
    // A double as the lines give it.
    const auto text = [](double value) {
        return test::describeValue(modrix::protocol::DoubleProtocolValue::create(value).get());
    };
    // The volume reported `value` (and the control's mappings, last).
    const auto reported = [&](double value) {
        const std::string prefix = volumeReport + text(value) + " ";
        return [prefix](const Lines& lines) {
            return std::any_of(lines.begin(), lines.end(),
                               [&](const std::string& line) { return line.rfind(prefix, 0) == 0; });
        };
    };

    test::LiveProject project(session.config(), served.get());
    ASSERT_TRUE(project.connected());

    // Plays `messages` and a note to mark their end (no mapping takes it, so
    // the user interface gets it, after the rest was handled); then the
    // configuration's tick, and what the user interface got.
    const auto play = [&](std::vector<std::vector<uint8_t>> messages) {
        messages.push_back({0x90, 60, 100});
        const int marked = markers.load();
        peer.playMessages(std::move(messages));
        EXPECT_TRUE(eventually([&] { return markers.load() > marked; }));
        session.run([&] { session.config()->tick(); });
        return session.sent();
    };
    const auto cc = [](uint8_t number, uint8_t value) { return std::vector<uint8_t>{0xB0, number, value}; };
    const auto call = [](int32_t object, int32_t operation) {
        return "call " + std::to_string(object) + " " + std::to_string(operation) + " ";
    };
    // The lines that begin with `prefix`, without it.
    const auto after = [](const Lines& lines, const std::string& prefix) {
        Lines found;
        for (const std::string& line : lines) {
            if (line.rfind(prefix, 0) == 0) {
                found.push_back(line.substr(prefix.size()));
            }
        }
        return found;
    };
    const std::string source42 = " " + std::to_string(inputSourceId);
    const double value = 8192.0 / 16383.0;
    Lines sent = play({cc(16, 0x03), cc(16, 0x03), cc(16, 0x7D), cc(7, 0x40), cc(39, 0x00), cc(64, 0x7F), cc(65, 0),
                       cc(66, 0x7F), cc(67, 0)});
    const std::vector<int64_t> times = peer.played();
    ASSERT_EQ(times.size(), 10u);
    EXPECT_EQ(after(sent, call(encoderId, 10793)), (Lines{"0.25" + source42, "-0.125" + source42}));
    EXPECT_EQ(after(sent, call(faderId, 12203)), (Lines{text(value) + source42}));
    // Each with the time of its frame (the engine maps the server's frames
    // as the peer does; where the peer's record shows the server's estimate
    // of the cycle's start off, the engine may have begun the cycle within
    // twice the cycle clock's tolerance of the peer).
    const auto timeOf = [&](int32_t object, int32_t operation, const char* pressure) {
        const Lines found = after(sent, call(object, operation) + pressure);
        return found.size() == 1 ? std::stoll(found[0]) : int64_t(0);
    };
    const std::vector<MidiSystem::test::JackMidiPeer::Cycle> cycles = peer.ranCycles();
    const auto played = std::find_if(cycles.rbegin(), cycles.rend(), [&](const auto& c) { return c.start <= times[5]; });
    const double allowance =
        2e6 + (played != cycles.rend() && played->exact ? 0.0 : 2.0 * MidiSystem::JackCycleClock::tolerance + 1e9 / 48000);
    EXPECT_NEAR(double(timeOf(buttonId, 10788, "-1 ")), double(times[5]), allowance);
    EXPECT_NEAR(double(timeOf(buttonId, 10789, "-1 ")), double(times[6]), allowance);
    EXPECT_NEAR(double(timeOf(faderId, 10766, "")), double(times[7]), allowance);
    EXPECT_NEAR(double(timeOf(faderId, 10767, "")), double(times[8]), allowance);
    // The project's volume took the value and reported it.
    EXPECT_TRUE(project.awaitSent(reported(double(float(value)))));

    // Three values of the fader in one cycle: the last.
    sent = play({cc(7, 0x10), cc(39, 0), cc(7, 0x20), cc(39, 0), cc(7, 0x7F), cc(39, 0x7F)});
    EXPECT_EQ(after(sent, call(faderId, 12203)), (Lines{"1" + source42}));
    EXPECT_TRUE(project.awaitSent(reported(1.0)));
    project.onManagerThread([&] {
        EXPECT_EQ(project.document()->getTrackGroup()->getMasterTrack()->getMixer()->getVolume()->getValue(), 1.0);
    });
}

} // namespace
} // namespace tmo::preferences
