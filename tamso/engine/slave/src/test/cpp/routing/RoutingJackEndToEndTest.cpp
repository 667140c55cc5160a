// Audio routing end to end on a private JACK server (dummy backend): a
// project served by the stand-in user interface runs on the engine's JACK
// device. A test client plays two known signals into the engine's capture
// ports and records its playback ports. In between: hardware inputs, two
// tracks that monitor them, a send into an effect track, the master, and a
// stereo and a mono hardware output. The signals and gains are small
// multiples of powers of two and the expected output is computed in the
// engine's order of operations, so the recording is compared sample for
// sample. And notes: a track's previewed note reaches a JACK MIDI peer
// through direct MIDI destinations, at the frame of the time it was stamped;
// a note clip the transport plays reaches it through a native device's note
// effects (an arpeggiator atom, the note-to-MPE component).

#include <gtest/gtest.h>

#include <jack/jack.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cmath>
#include <chrono>
#include <future>
#include <memory>
#include <mutex>
#include <thread>
#include <cstdint>
#include <string>
#include <vector>

#include "base/core/Exception.h"
#include "base/core/SmartPtr.h"
#include "modrix/core/BoolAttributeDefinition.h"
#include "modrix/core/ArrayAttributeDefinition.h"
#include "modrix/core/Int32AttributeDefinition.h"
#include "engine/core/Context.h"
#include "engine/core/Engine.h"
#include "engine/core/IoDevice.h"
#include "engine/event/EventBuffer.h"
#include "engine/event/Events.h"
#include "engine/port/Outport.h"
#include "engine/processor/MixerModuleProcessor.h"
#include "engine/jack/JackBufferHandOver.h"
#include "support/GuardedJackClient.h"
#include "support/JackServer.h"
#include "support/LastBlockLook.h"
#include "base/core/PrimitiveValue.h"
#include "base/core/Socket.h"
#include "midiserver/JackMidiApi.h"
#include "base/core/System.h"
#include "hardware/WhileCyclesCome.h"
#include "midi/JackMidiPeer.h"
#include "midi/ControlSurfaceService.h"
#include "midiserver/MidiOutputQueue.h"
#include "midiserver/MidiProvider.h"
#include "midiserver/MidiWire.h"
#include "modrix/core/StringAttributeDefinition.h"
#include "modrix/protocol/BoolValueChangeRequest.h"
#include "modrix/protocol/InvokeOperationRequest.h"
#include "modrix/protocol/ProtocolValue.h"
#include "modrix/testserver/TestServer.h"
#include "tmo/core/DestinationIoBus.h"
#include "tmo/routing/DirectMidiNoteDestination.h"
#include "tmo/analysis/NoteLedAtom.h"
#include "tmo/routing/ControlScriptNoteSource.h"
#include "tmo/routing/NoteLatchComponent.h"
#include "tmo/routing/NoteSourceArpeggiatorComponent.h"
#include "tmo/core/TrackNoteSource.h"
#include "tmo/device/PreviewNotePlayer.h"
#include "tmo/device/PreviewNotePlayerNode.h"
#include "RenderSession.h"
#include "tmo/core/AudioBusType.h"
#include "tmo/core/AudioDestination.h"
#include "tmo/core/AudioSource.h"
#include "tmo/core/PanValueAtom.h"
#include "tmo/core/SendValueAtom.h"
#include "tmo/core/VolumeValueAtom.h"
#include "tmo/control/DecimalValueType.h"
#include "document/LiveProject.h"
#include "tmo/core/MonitorMode.h"
#include "tmo/device/SendModule.h"
#include "tmo/core/TamsoCoreModule.h"
#include "tmo/document/TamsoDocument.h"
#include "tmo/track/Track.h"
#include "tmo/track/TrackGroup.h"
#include "tmo/track/TrackMixerModule.h"
#include "tmo/master/Transport.h"
#include "tmo/routing/TrackAudioDestination.h"
#include "tmo/core/TrackPostFaderAudioSource.h"
#include "tmo/routing/SendAudioSource.h"
#include "tmo/routing/SourceSelector.h"
#include "tmo/routing/EngineHardwareAudioSource.h"
#include "tmo/routing/EngineHardwareAudioDestination.h"
#include "tmo/hardware/EngineAudioPort.h"
#include "tmo/hardware/JackAudioHostApi.h"
#include "tmo/preferences/JackAudioIoDevice.h"
#include "tmo/preferences/TamsoPreferencesModule.h"
#include "configuration/ConfigurationSession.h"
#include "tmo/test/RequiredTargets.h"
#include "tmo/test/TrackDocument.h"
#include "ConstantSources.h"
#include "DeviceBounce.h"
#include "RenderQueueSession.h"
#include "modrix/core/DoubleAttributeDefinition.h"
#include "modrix/core/OneToOneRelationshipDefinition.h"
#include "tmo/common_atoms/ArpeggiatorAtom.h"
#include "tmo/common_atoms/ConstantBooleanValueAtom.h"
#include "tmo/common_atoms/ConstantIntegerValueAtom.h"
#include "tmo/common_atoms/ConstantValueAtom.h"
#include "tmo/common_atoms/NoteToMpeMidiComponent.h"
#include "tmo/common_atoms/TamsoCommonAtomsModule.h"
#include "tmo/component/Component.h"
#include "tmo/device/DeviceChain.h"
#include "tmo/device/ProxyInPortComponent.h"
#include "tmo/timeline/InstrumentNoteClipEvent.h"
#include "tmo/timeline/NoteClipEventTimeline.h"
#include "tmo/timeline/TrackTimeline.h"

namespace tmo::core {
namespace {

using base::core::SmartPtr;
using base::core::String;
using base::core::test::JackServer;
using modrix::core::ModelObject;
using tmo::test::member;
using tmo::test::setRange;
using tmo::test::storeRelationship;
using tmo::test::whileCyclesCome;

// The test's own client (its name unique on the machine, see
// JackServer::clientName).
const std::string& testClientName()
{
    static const std::string name = JackServer::clientName("quonta-test-routing");
    return name;
}
constexpr std::size_t INPUTS = 2;
constexpr std::size_t OUTPUTS = 3;

// A JACK client of the test: plays left() and right() on its two outputs
// (frame n of its life) and, once asked, records its three inputs for
// `capacity` frames, with the wall-clock time of each recorded cycle. Xruns
// the server reports are kept with their wall-clock time.
class RoutingClient {
public:
    static constexpr std::size_t capacity = 48000 * 2;

    RoutingClient()
    {
        client = engine::test::openGuardedJackClient(testClientName().c_str(), JackNoStartServer, nullptr);
        if (client == nullptr) {
            return;
        }
        for (std::size_t i = 0; i < INPUTS; ++i) {
            sources[i] = jack_port_register(client, ("src_" + std::to_string(i + 1)).c_str(),
                                            JACK_DEFAULT_AUDIO_TYPE, JackPortIsOutput, 0);
        }
        for (std::size_t i = 0; i < OUTPUTS; ++i) {
            records[i] = jack_port_register(client, ("rec_" + std::to_string(i + 1)).c_str(),
                                            JACK_DEFAULT_AUDIO_TYPE, JackPortIsInput, 0);
            recorded[i].assign(capacity, 0.0f);
        }
        jack_set_process_callback(client, &RoutingClient::process, this);
        jack_set_xrun_callback(client, &RoutingClient::xrun, this);
        jack_activate(client);
    }
    ~RoutingClient()
    {
        if (client != nullptr) {
            engine::test::closeGuardedJackClient(client);
        }
    }
    bool ok() const
    {
        return client != nullptr && std::all_of(std::begin(sources), std::end(sources), [](auto* p) { return p; }) &&
               std::all_of(std::begin(records), std::end(records), [](auto* p) { return p; });
    }

    // k / 1024 with k in 1 ... 1000: never zero, exact in a float and
    // through the gains and sums of the project.
    static float left(std::size_t n) { return float((n * 7919) % 1000 + 1) / 1024.0f; }
    static float right(std::size_t n) { return float((n * 104729 + 500) % 997 + 1) / 1024.0f; }

    // Records from the next cycle on; waits until the recording is full (or
    // a minute passed). Frame k of a recording is the client's frame
    // start() + k.
    bool record()
    {
        recording.store(true);
        const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (done.load() < capacity) {
            if (std::chrono::steady_clock::now() > limit) {
                return false;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        return true;
    }
    std::size_t start() const { return from.load(); }
    // The wall-clock time at which recording frame k was taken (after record()).
    int64_t timeOf(std::size_t k) const
    {
        const auto at = std::upper_bound(cycleStarts.begin(), cycleStarts.begin() + std::ptrdiff_t(cycles.load()), k);
        return at == cycleStarts.begin() ? 0 : cycleTimes[std::size_t(at - cycleStarts.begin()) - 1];
    }
    std::vector<int64_t> xruns()
    {
        std::lock_guard<std::mutex> lock(xrunMutex);
        return reported;
    }

    // Waits until the engine's outputs have sounded in cycles of `frames`
    // in all (or a minute passed). The engine's fades count its own frames,
    // and a cycle it missed plays silence, so only cycles with sound count.
    bool awaitSounding(std::size_t frames)
    {
        const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (sounding.load() < frames) {
            if (std::chrono::steady_clock::now() > limit) {
                return false;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        return true;
    }

    std::vector<float> recorded[OUTPUTS];

private:
    static int xrun(void* arg)
    {
        auto* self = static_cast<RoutingClient*>(arg);
        std::lock_guard<std::mutex> lock(self->xrunMutex);
        self->reported.push_back(int64_t(base::core::System::currentTimeNanos(true)));
        return 0;
    }

    static int process(jack_nframes_t frames, void* arg)
    {
        auto* self = static_cast<RoutingClient*>(arg);
        float* out[INPUTS];
        for (std::size_t i = 0; i < INPUTS; ++i) {
            out[i] = static_cast<float*>(jack_port_get_buffer(self->sources[i], frames));
            engine::takeJackBuffer(out[i]);
        }
        float* in[OUTPUTS];
        for (std::size_t i = 0; i < OUTPUTS; ++i) {
            in[i] = static_cast<float*>(jack_port_get_buffer(self->records[i], frames));
            engine::takeJackBuffer(in[i]);
        }
        const std::size_t n = self->played;
        for (jack_nframes_t f = 0; f < frames; ++f) {
            out[0][f] = left(n + f);
            out[1][f] = right(n + f);
        }
        bool sounds = false;
        for (std::size_t i = 0; i < OUTPUTS && !sounds; ++i) {
            sounds = std::any_of(in[i], in[i] + frames, [](float x) { return x != 0.0f; });
        }
        if (sounds) {
            self->sounding.store(self->sounding.load() + frames);
        }
        if (self->recording.load() && self->done.load() < capacity) {
            if (self->done.load() == 0) {
                self->from.store(n);
            }
            const std::size_t k = self->done.load();
            const std::size_t count = std::min<std::size_t>(frames, capacity - k);
            const std::size_t cycle = self->cycles.load();
            if (cycle < maxCycles) {
                self->cycleStarts[cycle] = k;
                self->cycleTimes[cycle] = int64_t(base::core::System::currentTimeNanos(true));
                self->cycles.store(cycle + 1);
            }
            for (std::size_t i = 0; i < OUTPUTS; ++i) {
                std::copy(in[i], in[i] + count, self->recorded[i].begin() + std::ptrdiff_t(k));
            }
            self->done.store(k + count);
        }
        for (float* buffer : out) {
            engine::handOnJackBuffer(buffer);
        }
        for (float* buffer : in) {
            engine::handOnJackBuffer(buffer);
        }
        self->played = n + frames;
        return 0;
    }

    jack_client_t* client = nullptr;
    jack_port_t* sources[INPUTS] = {};
    jack_port_t* records[OUTPUTS] = {};
    std::size_t played = 0;
    std::atomic<bool> recording{false};
    std::atomic<std::size_t> from{0};
    std::atomic<std::size_t> done{0};
    std::atomic<std::size_t> sounding{0};
    static constexpr std::size_t maxCycles = capacity / 16;
    std::array<std::size_t, maxCycles> cycleStarts{};
    std::array<int64_t, maxCycles> cycleTimes{};
    std::atomic<std::size_t> cycles{0};
    std::mutex xrunMutex;
    std::vector<int64_t> reported;
};

SmartPtr<ModelObject> enginePort(uint32_t id, bool input, int32_t index, const std::string& target)
{
    auto* p = preferences::TamsoPreferencesModule::instance;
    SmartPtr<ModelObject> made = test::makeObject(p->engineAudioPortClass.get(), id);
    member<modrix::core::BoolAttributeDefinition>(made.get(), "is_input")->storeValue(made.get(), input);
    member<modrix::core::Int32AttributeDefinition>(made.get(), "port_index")->storeValue(made.get(), index);
    auto* port = static_cast<preferences::EngineAudioPort*>(made.get());
    const std::string name = (input ? "in_" : "out_") + std::to_string(index + 1);
    port->setPortName(String(name.c_str()));
    port->setPortIdToConnectTo(String(target.c_str()));
    return made;
}

// The configuration with the JACK host API selected; its device has the
// engine ports in_1, in_2 (fed by the client's src_1, src_2) and out_1 ...
// out_3 (recorded by its rec_1 ... rec_3).
SmartPtr<ModelObject> jackConfiguration()
{
    SmartPtr<ModelObject> config = test::configurationTree(false);
    auto* p = preferences::TamsoPreferencesModule::instance;
    auto* audio =
        static_cast<engine_configuration::EngineConfiguration*>(config.get())->getPreferences()->getAudioPreferences();
    SmartPtr<ModelObject> api = test::makeObject(p->jackAudioHostApiClass.get(), 20);
    SmartPtr<ModelObject> device = test::makeObject(p->jackAudioIoDeviceClass.get(), 21);
    auto* jack = static_cast<preferences::JackAudioIoDevice*>(device.get());
    uint32_t id = 22;
    const std::string& client = testClientName();
    for (std::size_t i = 0; i < INPUTS; ++i) {
        SmartPtr<ModelObject> port = enginePort(id++, true, int32_t(i), client + ":src_" + std::to_string(i + 1));
        jack->insertIntoEngineAudioInPorts(static_cast<preferences::EngineAudioPort*>(port.get()), i);
    }
    for (std::size_t i = 0; i < OUTPUTS; ++i) {
        SmartPtr<ModelObject> port = enginePort(id++, false, int32_t(i), client + ":rec_" + std::to_string(i + 1));
        jack->insertIntoEngineAudioOutPorts(static_cast<preferences::EngineAudioPort*>(port.get()), i);
    }
    test::storeReadTarget(api.get(), "audio_device", device.get());
    static_cast<preferences::JackAudioHostApi*>(api.get())->setName(String("JACK"));
    audio->insertIntoConfiguredAudioHostApis(static_cast<preferences::AudioHostApi*>(api.get()),
                                             audio->getConfiguredAudioHostApisCount());
    test::storeReadTarget(audio, "selected_audio_host_api", api.get());
    return config;
}

struct JackConfiguration : test::ConfigurationSession {
    JackConfiguration() : ConfigurationSession(jackConfiguration()) {}
    ~JackConfiguration()
    {
        run([&] {
            config()->closeAudioDevice();
            static_cast<preferences::JackAudioHostApi*>(hostApi(5))->unloadApi();
        });
    }
    // Opens the device; the failure text, or empty.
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
};

void setRouting(ModelObject* bus, std::vector<unsigned char> channels)
{
    member<modrix::core::ByteArrayAttributeDefinition>(bus, "channel_routing")->getValueReference(bus) =
        std::move(channels);
}

ModelObject* addBus(ModelObject* document, const char* list, modrix::core::ClassDefinition* c, uint32_t& nextId)
{
    SmartPtr<ModelObject> bus = test::makeWithRequiredTargets(c, nextId);
    storeRelationship(document, list, bus.get());
    return bus.get();
}

// Gains of the project.
constexpr float TRACK_A = 0.5f;
constexpr float TRACK_B = 0.25f;
constexpr float SEND = 0.5f;
constexpr float MASTER = 0.5f;

// The project as the user interface serves it, from the track document
// (master, tracks "audio" = A and "instrument" = B, effect track E, A's send
// into E). A monitors hardware input [0, 1], B input [1, 0]; both sum into
// the master with E; the master plays on hardware output [0, 1] and on the
// mono output [2].
test::TrackDocument routingProject()
{
    test::TrackDocument d = test::makeTrackDocument();
    TamsoCoreModule& module = *TamsoCoreModule::instance;
    uint32_t nextId = 50000;
    ModelObject* document = d.document;
    test::storeRelationship(d.master, "transport", d.document->getTransport());
    ModelObject* straight = addBus(document, "engine_hardware_audio_sources",
                                   module.engineHardwareAudioSourceClass.get(), nextId);
    ModelObject* crossed = addBus(document, "engine_hardware_audio_sources",
                                  module.engineHardwareAudioSourceClass.get(), nextId);
    ModelObject* stereoOut = addBus(document, "engine_hardware_audio_destinations",
                                    module.engineHardwareAudioDestinationClass.get(), nextId);
    ModelObject* monoOut = addBus(document, "engine_hardware_audio_destinations",
                                  module.engineHardwareAudioDestinationClass.get(), nextId);
    setRouting(straight, {0, 1});
    setRouting(crossed, {1, 0});
    setRouting(stereoOut, {0, 1});
    setRouting(monoOut, {2});
    for (ModelObject* source : {straight, crossed}) {
        static_cast<AudioSource*>(source)->setAudioBusType(AudioBusType::stereo);
    }
    static_cast<AudioDestination*>(stereoOut)->setAudioBusType(AudioBusType::stereo);
    static_cast<AudioDestination*>(monoOut)->setAudioBusType(AudioBusType::mono);

    // The track document's routing into the master is replaced by the
    // post-fader sources (no compensation delay).
    ModelObject* masterInput = d.master->getInputSummationPoint();
    static_cast<AudioDestination*>(masterInput)->clearSources();
    for (Track* track : {d.audio, d.instrument, d.effect}) {
        storeRelationship(masterInput, "sources", track->getPostFaderSource());
    }
    for (ModelObject* out : {stereoOut, monoOut}) {
        storeRelationship(out, "sources", d.master->getPostFaderSource());
    }
    // The order the user interface gives: E after A (its send), the
    // master after every track it sums.
    storeRelationship(d.effect, "prerequisite_tracks", d.audio);
    for (Track* track : {d.audio, d.instrument, d.effect}) {
        storeRelationship(d.master, "prerequisite_tracks", track);
    }
    storeRelationship(d.audio->getTrackSource(), "engine_source", straight);
    storeRelationship(d.instrument->getTrackSource(), "engine_source", crossed);
    for (Track* track : {d.master, d.audio, d.instrument, d.effect}) {
        test::monitorInStereo(track);
    }
    static_cast<TrackGroup*>(d.document->getTrackGroup())->setActive(true);
    setRange(d.audio->getMixer()->getVolume(), 0.0, 2.0, TRACK_A);
    setRange(d.instrument->getMixer()->getVolume(), 0.0, 2.0, TRACK_B);
    setRange(d.effect->getMixer()->getVolume(), 0.0, 2.0, 1.0);
    setRange(d.master->getMixer()->getVolume(), 0.0, 2.0, MASTER);
    setRange(d.send->getSendAmount(), 0.0, 1.0, SEND);
    static_cast<AudioSource*>(d.send->getSendOutput())->setAudioBusType(AudioBusType::stereo);
    member<modrix::core::BoolAttributeDefinition>(d.send, "is_active")->storeValue(d.send, true);
    return d;
}

// What the engine should play, in the engine's order of operations: each
// mixer applies its gain, then the pan law at the centre; the master's
// input adds A's post-fader, B's and E's (the send's half of A's, through
// E's mixer) in that order.
float expected(float a, float b)
{
    const float centre = engine::MixerModuleProcessor::panLaw(1.0f);
    const float trackA = centre * (TRACK_A * a);
    const float trackB = centre * (TRACK_B * b);
    const float effect = centre * (1.0f * (trackA * SEND));
    return centre * (MASTER * (trackA + trackB + effect));
}

float expectedLeft(std::size_t n)
{
    return expected(RoutingClient::left(n), RoutingClient::right(n));
}

float expectedRight(std::size_t n)
{
    return expected(RoutingClient::right(n), RoutingClient::left(n));
}

float expectedMono(std::size_t n)
{
    return 0.5f * (expectedLeft(n) + expectedRight(n));
}

// How a recording's periods compare with what should have been played.
struct Periods {
    std::size_t exact = 0;    // at the usual delay
    std::size_t shifted = 0;  // exact, a whole number of periods off it
    std::size_t silent = 0;   // a period the engine's client missed
    std::vector<std::size_t> wrong;
};

// True when the `period` frames from `k` on are what was played `delay`
// client frames earlier.
bool matchesAt(const std::vector<float>& recorded, std::size_t start, std::size_t k, std::size_t period,
               std::size_t delay, float (*expected)(std::size_t))
{
    for (std::size_t f = k; f < k + period; ++f) {
        if (start + f < delay || recorded[f] != expected(start + f - delay)) {
            return false;
        }
    }
    return true;
}

Periods comparePeriods(const std::vector<float>& recorded, std::size_t start, std::size_t period, std::size_t delay,
                       float (*expected)(std::size_t))
{
    Periods p;
    for (std::size_t k = 0; k + period <= recorded.size(); k += period) {
        if (matchesAt(recorded, start, k, period, delay, expected)) {
            ++p.exact;
        } else if (std::all_of(recorded.begin() + std::ptrdiff_t(k), recorded.begin() + std::ptrdiff_t(k + period),
                               [](float x) { return x == 0.0f; })) {
            ++p.silent;
        } else {
            bool found = false;
            for (std::size_t other = 0; other <= 32 * period && !found; other += period) {
                found = matchesAt(recorded, start, k, period, other, expected);
            }
            if (found) {
                ++p.shifted;
            } else {
                p.wrong.push_back(k);
            }
        }
    }
    return p;
}

TEST(RoutingJackEndToEnd, HardwareInputsThroughTracksASendAndTheMasterReachTheOutputsExactly)
{
    constexpr std::size_t PERIOD = 256;
    JackServer server(48000, int(PERIOD));
    ASSERT_TRUE(server.running());
    RoutingClient client;
    ASSERT_TRUE(client.ok());
    JackConfiguration session;
    ASSERT_EQ(session.open(), "");
    test::TrackDocument project = routingProject();
    {
        test::LiveProject live(session.config(), project.root.get());
        ASSERT_TRUE(live.connected());
        // Settled: the monitor switches have crossfaded to the inputs (a
        // fade of about 480 frames) in the engine's cycles that sounded.
        ASSERT_TRUE(client.awaitSounding(16 * PERIOD));
        ASSERT_TRUE(client.record());
    }
    // The usual delay, a whole number of periods: the one at which most
    // periods of the stereo output's left channel match.
    std::size_t delay = 0;
    std::size_t best = 0;
    for (std::size_t candidate = 0; candidate <= 32 * PERIOD; candidate += PERIOD) {
        const Periods p = comparePeriods(client.recorded[0], client.start(), PERIOD, candidate, expectedLeft);
        if (p.exact > best) {
            best = p.exact;
            delay = candidate;
        }
    }
    // Every period exact. A heavily loaded machine makes the dummy server
    // (no real-time scheduling) and the engine's client miss cycles: such a
    // period is silent, or a later one comes a period or more late; most
    // still come at the usual delay (a third at least). The engine's ports
    // and this client's form a loop, so in a cycle one of the two reads what
    // the other wrote in the cycle before: when that one was still writing
    // as the next cycle began (a late cycle, which the server reports as an
    // xrun), the period read is part old and part new, or half cleared.
    const std::vector<int64_t> xruns = client.xruns();
    const auto nearAnXrun = [&](std::size_t k) {
        const int64_t time = client.timeOf(k);
        return std::any_of(xruns.begin(), xruns.end(),
                           [&](int64_t xrun) { return time > xrun - 250'000'000 && time < xrun + 250'000'000; });
    };
    float (*const expected[OUTPUTS])(std::size_t) = {expectedLeft, expectedRight, expectedMono};
    const char* names[OUTPUTS] = {"left", "right", "mono"};
    for (std::size_t i = 0; i < OUTPUTS; ++i) {
        const std::vector<float>& recorded = client.recorded[i];
        const Periods p = comparePeriods(recorded, client.start(), PERIOD, delay, expected[i]);
        const std::size_t periods = recorded.size() / PERIOD;
        for (std::size_t k : p.wrong) {
            std::size_t from = k;
            while (from < k + PERIOD && recorded[from] == expected[i](client.start() + from - delay)) {
                ++from;
            }
            const auto zeros = std::count(recorded.begin() + std::ptrdiff_t(k),
                                          recorded.begin() + std::ptrdiff_t(k + PERIOD), 0.0f);
            EXPECT_TRUE(nearAnXrun(k)) << names[i] << ": the period from frame " << k << " differs from its frame "
                                       << from - k << " on (" << zeros << " zeros) with no xrun near ("
                                       << xruns.size() << " reported)";
        }
        EXPECT_GT(p.exact, periods / 3) << names[i] << " at delay " << delay << ": " << p.shifted << " shifted, "
                                        << p.silent << " silent, " << p.wrong.size() << " torn of " << periods;
    }
}

// A JACK client that records the engine's outputs, and so runs after the
// engine in every cycle: notes, for each cycle the engine ran in, the
// cycle's first frame, the engine's callback time for its last block and
// that block's first frame in the engine's own count (read together under
// the device's lock once the engine has let it go). The engine counts only
// the blocks it ran: a cycle the server ran without it leaves no frames.
// Once asked, it also notes the key of a note-on a preview note player
// emitted in the block (its outport holds a block's events until the next).
class EngineBlockWatch {
public:
    struct Block {
        uint64_t frame;
        int64_t time;
        uint64_t engineFrame;
        int32_t key; // -1: no note-on
    };
    static constexpr std::size_t capacity = 1 << 16;

    EngineBlockWatch() : blocks(capacity)
    {
        client = engine::test::openGuardedJackClient(testClientName().c_str(), JackNoStartServer, nullptr);
        if (client == nullptr) {
            return;
        }
        for (std::size_t i = 0; i < OUTPUTS; ++i) {
            if (jack_port_register(client, ("rec_" + std::to_string(i + 1)).c_str(), JACK_DEFAULT_AUDIO_TYPE,
                                   JackPortIsInput, 0) == nullptr) {
                engine::test::closeGuardedJackClient(client);
                client = nullptr;
                return;
            }
        }
        jack_set_process_callback(client, &EngineBlockWatch::process, this);
        if (jack_activate(client) != 0) {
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
    bool ok() const { return client != nullptr; }
    // The engine's device, from its start on (it must outlive this client).
    void follow(engine::IoDevice* device) { watched.store(device); }
    // The note-ons of `player` (null: no longer), changed under the device's
    // lock, so no look is under way once this returns: call it with null
    // before the node goes.
    void followNotes(engine::IoDevice* device, PreviewNotePlayerNode* player)
    {
        std::lock_guard<base::core::Mutex> lock(device->deviceMutex);
        notes.store(player != nullptr ? static_cast<engine::EventOutport*>(player->getOutport(0)) : nullptr);
    }
    std::vector<Block> taken() const
    {
        return std::vector<Block>(blocks.begin(), blocks.begin() + std::ptrdiff_t(count.load()));
    }
    // The blocks the engine ran that this client saw.
    uint64_t seen() const { return count.load(); }

private:
    static int process(jack_nframes_t, void* arg)
    {
        auto* self = static_cast<EngineBlockWatch*>(arg);
        int32_t key = -1;
        const std::optional<engine::test::LastBlock> look = engine::test::lookAtLastBlock(self->watched.load(), [&] {
            if (const engine::EventOutport* port = self->notes.load()) {
                const engine::EventBufferBase* events = port->getBuffer();
                for (uint32_t i = 0; i < events->count; ++i) {
                    const auto event = events->event<engine::NoteEvent>(i);
                    key = event.type == engine::NoteEvent::noteOn ? event.key : key;
                }
            }
        });
        if (!look) {
            return 0;
        }
        const auto [time, processed, length] = *look;
        const std::size_t n = self->count.load(std::memory_order_relaxed);
        // A time unchanged since the last cycle: the engine did not run in this one.
        if (time != self->last && n < capacity) {
            self->blocks[n] = {uint64_t(jack_last_frame_time(self->client)), time,
                               processed >= length ? processed - length : 0, key};
            self->count.store(n + 1, std::memory_order_release);
        }
        self->last = time;
        return 0;
    }

    jack_client_t* client = nullptr;
    std::atomic<engine::IoDevice*> watched{nullptr};
    std::atomic<const engine::EventOutport*> notes{nullptr};
    std::vector<Block> blocks;
    std::atomic<std::size_t> count{0};
    int64_t last = 0;
};

// The MIDI side of the engine against a JACK MIDI peer: a user interface
// that drops what the provider sends it; ended (threads, JACK client) before
// the server, also when a check ends the test early.
class MidiSide {
public:
    MidiSide()
    {
        MidiSystem::setSystemMidiApiForTest(nullptr);
        ui = MidiSystem::test::acceptControlSurfaceService(tcp, socket);
        provider = SmartPtr<::MidiProvider>(new ::MidiProvider(socket.get()));
        provider->start();
        drain = std::thread([this] {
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
    }
    ~MidiSide()
    {
        draining.store(false);
        drain.join();
        provider->shutdown();
        provider = nullptr;
        ::resetMidiStateForTest();
        MidiSystem::jackMidiApi().close();
    }

    // The user interface's controller support sends `writer`'s messages.
    void send(const MidiSystem::test::MidiWireWriter& writer) { ui->sendBytes(writer.bytes); }

private:
    modrix::testserver::TestServer tcp;
    SmartPtr<base::core::Socket> socket;
    std::unique_ptr<modrix::testserver::TestServerConnection> ui;
    SmartPtr<::MidiProvider> provider;
    std::atomic<bool> draining{true};
    std::thread drain;
};

// The frames by which the peer's time of `event` may differ from the time
// the engine's MIDI client gave its frame, beyond a frame either way for each
// of the two readings: none where the peer's record shows a cycle every
// client began at the same time, one where each took it from the server's
// measure of its start, and -1 where the record cannot tell: libjack's
// estimate was off there, and the two clients' starts may lie up to twice
// the cycle clock's tolerance apart (seen: 4 ms, 192 frames). The judgement
// holds for the engine's client only where it rests on cycles that client
// ran, from `joined` on (a frame of the server's after which it ran every
// cycle): a peer that had continued its starts from a late wake-up before
// the engine's client joined stayed 3.6 ms after the server's measure, and
// after the engine's, for seconds (seen: every note of a run).
int cycleSlack(const std::vector<MidiSystem::test::JackMidiPeer::Cycle>& cycles, uint64_t joined,
               const MidiSystem::test::JackMidiPeer::Event& event)
{
    const auto c = std::find_if(cycles.begin(), cycles.end(), [&](const auto& cycle) {
        return cycle.frame <= event.frame && event.frame < cycle.frame + cycle.frames;
    });
    if (c == cycles.end() || !c->whole || c->anchor <= joined) {
        return -1;
    }
    return c->exact ? 0 : c->toAFrame ? 1 : -1;
}

// A preview note played on a track from the user interface leaves the track
// as its post-FX notes and reaches a JACK MIDI peer through a direct MIDI
// destination, on the channel its source names. A second destination naming
// the same port shares the port: one connection, the note once. Each note
// leaves one callback after the block that played it, at its offset there:
// a preview starts its block (offset 0) and a period of 1024 frames is one
// chunk, so it is stamped the engine's callback time for that block plus
// 1024 frames, and the peer hears it at the frame of that time: to a frame
// where the peer's record vouches for both clients' time of the cycle, to
// twice the cycle clock's tolerance elsewhere.
TEST(RoutingJackEndToEnd, APreviewNoteOfATrackReachesAMidiPeerOnItsSourcesChannel)
{
    constexpr int32_t DO_START_PLAYING_NOTE = 1770;
    constexpr uint64_t PERIOD = 1024;
    constexpr int64_t RATE = 48000;
    constexpr std::size_t NOTES = 6;
    constexpr std::size_t MAX_NOTES = 40;
    JackServer server{int(RATE), int(PERIOD)};
    ASSERT_TRUE(server.running());
    MidiSystem::test::JackMidiPeer peer;
    ASSERT_TRUE(peer.ok());
    JackConfiguration session;
    EngineBlockWatch blocks;
    ASSERT_TRUE(blocks.ok());
    ASSERT_EQ(session.open(), "");
    session.run([&] { blocks.follow(session.config()->getCurrentDevice()); });
    MidiSide midi;

    test::TrackDocument d = test::makeTrackDocument();
    test::storeRelationship(d.master, "transport", d.document->getTransport());
    uint32_t nextId = 50000;
    ModelObject* first = d.document->getDirectMidiNoteDestinationsAt(0);
    static_cast<DestinationIoBus*>(first)->clearSources();
    ModelObject* second = addBus(d.document, "direct_midi_note_destinations",
                                 TamsoCoreModule::instance->directMidiNoteDestinationClass.get(), nextId);
    for (ModelObject* destination : {first, second}) {
        member<modrix::core::StringAttributeDefinition>(destination, "midi_device_name")
            ->storeValue(destination, String(peer.portName("in").c_str()));
        member<modrix::core::Int32AttributeDefinition>(destination, "midi_device_index")->storeValue(destination, 3);
    }
    ModelObject* notes = d.instrument->getPostFxNoteSource();
    member<modrix::core::Int32AttributeDefinition>(notes, "midi_channel")->storeValue(notes, 3);
    storeRelationship(first, "sources", notes);
    d.instrument->setActive(true);
    static_cast<TrackGroup*>(d.document->getTrackGroup())->setActive(true);
    const double nanosPerFrame = 1e9 / double(RATE);
    // The stamp of a note at offset 0 of the block that began at `time`.
    const auto stampOf = [&](int64_t time) { return time + int64_t(PERIOD) * 1'000'000'000 / RATE; };
    // Where the peer's record cannot tell, the engine's MIDI client and the
    // peer may date a cycle up to twice the cycle clock's tolerance apart: a
    // note off its stamp by a period still fails there.
    const double unvouched = 2.0 * double(MidiSystem::JackCycleClock::tolerance) / nanosPerFrame + 1.0;
    uint64_t joined = 0;
    // How long before its time the engine's JACK output wants a message.
    int64_t ahead = 0;
    struct Judged {
        bool found;    // the block that played the note was seen
        int64_t stamp; // ns, wall clock
        double error;  // frames from its stamp
        bool vouched; // the peer's record vouches for both clients' time of its frame
        bool within;  // a frame either way for the placing and the dating, and what the record allows
        int64_t framesLate; // the server's, from the start of the cycle after the block's to its arrival
    };
    // A note against the stamp of the block that played it (its key there).
    // The block's time is the engine's smoothed reading at its callback, a
    // little after the server's cycle start or, while the smoothing catches
    // up, before or after it by up to a period: the note's frame in its
    // cycle is that lag, the time exact. A block the watch missed (the
    // engine ran two before it looked) leaves its note unjudged.
    const auto judge = [&](const std::vector<EngineBlockWatch::Block>& watched,
                           const std::vector<MidiSystem::test::JackMidiPeer::Cycle>& cycles,
                           const MidiSystem::test::JackMidiPeer::Event& event) {
        const auto block = std::find_if(watched.begin(), watched.end(),
                                        [&](const auto& b) { return b.key == int32_t(event.bytes[1]); });
        if (block == watched.end()) {
            return Judged{false, 0, 0.0, false, false, 0};
        }
        const int64_t stamp = stampOf(block->time);
        const double error = double(event.time - stamp) / nanosPerFrame;
        const int slack = cycleSlack(cycles, joined, event);
        return Judged{true,
                      stamp,
                      error,
                      slack >= 0,
                      std::abs(error) <= (slack >= 0 ? 1.0 + slack : unvouched),
                      int64_t(event.frame) - int64_t(block->frame + PERIOD)};
    };
    {
        test::LiveProject live(session.config(), d.root.get());
        ASSERT_TRUE(live.connected());
        // The provider's work moves with the engine's blocks, and a loaded
        // dummy server takes the new connection seconds late (seen: 5 s).
        const auto engineBlocks = [&] { return blocks.seen(); };
        ASSERT_TRUE(whileCyclesCome([] { return ::midiOutput(3) != nullptr && ::midiOutput(3)->isOpen(); },
                                    engineBlocks, 1000))
            << blocks.seen() << " engine blocks seen";
        // The open ends once the server uses the new connection (two cycles
        // after it shows): a note sent meanwhile waits for it and leaves late.
        jack_port_t* in = jack_port_by_name(peer.jackClient(), peer.portName("in").c_str());
        ASSERT_NE(in, nullptr);
        ASSERT_TRUE(whileCyclesCome([&] { return jack_port_connected(in) > 0; }, engineBlocks, 1000))
            << blocks.seen() << " engine blocks seen";
        // The engine's MIDI client runs every cycle from here on.
        joined = uint64_t(jack_last_frame_time(peer.jackClient()));
        const uint64_t connectedAt = peer.cycles();
        const auto peerCycles = [&] { return peer.cycles(); };
        ASSERT_TRUE(whileCyclesCome([&] { return peer.cycles() >= connectedAt + 4; }, peerCycles));
        // The node of the engine's copy of the track's preview note player.
        const uint32_t playerId = d.instrument->getPreviewNotePlayer()->getObjectId();
        PreviewNotePlayerNode* playerNode = nullptr;
        ASSERT_TRUE(modrix::testserver::test::eventually([&] {
            live.onManagerThread([&] {
                auto* player = dynamic_cast<PreviewNotePlayer*>(
                    live.documentClient()->getObjectManager()->getObjectById(playerId));
                playerNode = player != nullptr ? dynamic_cast<PreviewNotePlayerNode*>(player->getNode()) : nullptr;
            });
            return playerNode != nullptr;
        }));
        engine::IoDevice* device = nullptr;
        session.run([&] { device = session.config()->getCurrentDevice(); });
        blocks.followNotes(device, playerNode);
        // Before the project, and the node with it, goes (also when a check
        // ends the test early).
        struct Unfollow {
            EngineBlockWatch& watch;
            engine::IoDevice* device;
            ~Unfollow() { watch.followNotes(device, nullptr); }
        } unfollow{blocks, device};

        const auto play = [&](int32_t key) {
            SmartPtr<ModelObject> call = test::operationCall(
                int32_t(d.instrument->getPreviewNotePlayer()->getObjectId()), DO_START_PLAYING_NOTE);
            auto* request = static_cast<modrix::protocol::InvokeOperationRequest*>(call.get());
            const SmartPtr<base::core::Object> arguments[] = {
                SmartPtr<base::core::Object>(new base::core::Int32(0)),
                SmartPtr<base::core::Object>(new base::core::Int32(key)),
                SmartPtr<base::core::Object>(new base::core::Float(0.8f))};
            for (uint64_t i = 0; i < 3; ++i) {
                request->insertIntoArguments(
                    modrix::protocol::ProtocolValue::createFromObject(arguments[i].get(), nullptr).get(), i);
            }
            live.send(call.get());
        };
        const auto received = [&] {
            std::string text;
            for (const auto& event : peer.taken()) {
                for (uint8_t byte : event.bytes) {
                    text += std::to_string(int(byte)) + " ";
                }
                text += "; ";
            }
            return text;
        };
        const auto noteOns = [&] {
            std::vector<MidiSystem::test::JackMidiPeer::Event> found;
            for (const auto& event : peer.taken()) {
                if (!event.bytes.empty() && (event.bytes[0] & 0xF0) == 0x90) {
                    found.push_back(event);
                }
            }
            return found;
        };
        // Each note in a block of its own, for their timing: the next is
        // played once the last has arrived, so after the block that played it.
        // Six at least, and on until one was placed by its stamp where the
        // peer's record vouches for its cycle: on a loaded machine the
        // hand-over to the JACK client can be late for every one of six
        // (seen), and after a late cycle of the server libjack's estimate is
        // off for seconds, the record vouching for none meanwhile (seen for
        // 40 notes); a note then waits until it vouches again (seen settling
        // within 15 s of the server's frames; a minute of them is allowed).
        // A note reaches the peer a block or two after the block that plays
        // it; 2,000 of the engine's blocks (43 s of its frames) without it is
        // a note lost, however slowly a loaded machine runs them.
        const auto placedByItsStamp = [&] {
            const auto watched = blocks.taken();
            const auto cycles = peer.ranCycles();
            const auto ons = noteOns();
            return std::any_of(ons.begin(), ons.end(), [&](const auto& event) {
                const Judged j = judge(watched, cycles, event);
                return j.found && j.vouched && j.within;
            });
        };
        const auto vouchesNow = [&] {
            const auto cycles = peer.ranCycles();
            return !cycles.empty() && cycles.back().whole && cycles.back().anchor > joined &&
                   (cycles.back().exact || cycles.back().toAFrame);
        };
        std::vector<std::vector<uint8_t>> expected;
        for (int32_t key = 60; key < 60 + int32_t(NOTES) || (!placedByItsStamp() && key < 60 + int32_t(MAX_NOTES));
             ++key) {
            if (key >= 60 + int32_t(NOTES) && !whileCyclesCome(vouchesNow, peerCycles, 3000)) {
                break; // the guard below names it
            }
            play(key);
            expected.push_back({0x93, uint8_t(key), 102});
            ASSERT_TRUE(whileCyclesCome([&] { return noteOns().size() >= expected.size(); },
                                        [&] { return blocks.seen(); }, 2000))
                << blocks.seen() << " engine blocks seen; received: " << received();
        }
        // A second destination's copy would leave in the cycle of the first,
        // before the next note was played: each note comes once, in order.
        std::vector<std::vector<uint8_t>> bytes;
        for (const auto& event : noteOns()) {
            bytes.push_back(event.bytes);
        }
        EXPECT_EQ(bytes, expected) << "received: " << received();
        EXPECT_EQ(jack_port_connected(in), 1);
        auto* queue = dynamic_cast<MidiSystem::MidiOutputQueue*>(::midiOutput(3));
        ASSERT_NE(queue, nullptr);
        ahead = queue->getTarget().aheadNanos();
    }

    const std::vector<EngineBlockWatch::Block> watched = blocks.taken();
    ASSERT_FALSE(watched.empty()) << "the engine's blocks were not seen";
    const std::vector<int64_t> xruns = peer.xruns();
    // The report comes after the late cycle, from another thread.
    const auto nearAnXrun = [&](int64_t due) {
        return std::any_of(xruns.begin(), xruns.end(),
                           [&](int64_t xrun) { return due > xrun - 250'000'000 && due < xrun + 50'000'000; });
    };
    const std::vector<MidiSystem::test::JackMidiPeer::Cycle> cycles = peer.ranCycles();
    std::size_t exact = 0;
    std::size_t judged = 0;
    std::size_t count = 0;
    for (const auto& event : peer.taken()) {
        if (event.bytes.size() < 2 || event.bytes[0] != 0x93) {
            continue;
        }
        ++count;
        const Judged j = judge(watched, cycles, event);
        if (!j.found) {
            continue;
        }
        ++judged;
        if (j.within) {
            exact += j.vouched ? 1 : 0;
            continue;
        }
        // Late: the engine's MIDI client sends a note that was already due
        // when it reached the client at the first frame of the cycle. That
        // happens where the server's next cycle began after its last one
        // ended, and where the "MIDI Output Queue" thread, which hands the
        // note over and runs without real-time priority, woke a cycle or
        // more after the block (seen on a loaded machine: 1,083 frames, no
        // xrun). Only a note placed by its stamp, inside a cycle, is held
        // to it, as in the arpeggiator tests; or the server missed cycles.
        // How late is bounded by what the output asks for: it wants each
        // message `ahead` of its time (two cycles, and time for the queue's
        // thread to wake on a loaded machine), and hands a note due sooner,
        // as this one is a period after its block, to the client at once.
        // So the note reaches the client within `ahead` of the cycle the
        // block ran in and leaves at the start of the client's next cycle.
        // Counted in the server's frames, which never run ahead of the wall
        // clock and owe nothing to either client's dating of a cycle: from
        // the cycle after the block's, within `ahead` and a period. A note
        // held longer (the queue handing it over late, the client keeping
        // back a due message) fails.
        const double lateBound = double(ahead) / nanosPerFrame + double(PERIOD);
        const bool sentLate = j.error > 0 && event.offset == 0 && double(j.framesLate) <= lateBound;
        const auto cycle = std::find_if(cycles.begin(), cycles.end(), [&](const auto& c) {
            return c.frame <= event.frame && event.frame < c.frame + c.frames;
        });
        EXPECT_TRUE(sentLate || nearAnXrun(j.stamp))
            << "key " << int(event.bytes[1]) << " arrived " << j.error << " frames off the stamp of the block that "
            << "played it, " << j.framesLate << " of the server's after the cycle after the block's (a late one "
            << "within " << lateBound << "), at frame " << event.offset
            << " of its cycle, which the peer's record "
            << (j.vouched ? "vouches for" : "cannot vouch for")
            << (cycle != cycles.end() ? " (case " + std::to_string(int(cycle->source) + 1) + " of the cycle clock)"
                                      : std::string(" (not in the record)"));
    }
    EXPECT_GE(count, NOTES);
    // Every late note is explained above by the server's lateness or the
    // hand-over's, which on a loaded machine can take all but one (seen:
    // one of six exact). A stamp that leaves out the callback's length
    // lands none exactly.
    EXPECT_GE(exact, 1u) << "of " << count << " notes, " << judged << " with their blocks seen";
}

// A note clip the transport plays, its chord 60, 64, 67 held for eight
// beats, on the instrument track, whose chain holds one native device:
// notes-in proxy -> `effect` (its inport i fed by the constant fed[i]) ->
// notes-out proxy. The track's post-FX notes reach the peer's input through
// a direct MIDI destination, on `channel` (-1: the channels the notes carry).
// Plays until `enough` holds for what the peer received; answers that.
class ClipThroughANoteEffect {
public:
    using Fed = std::vector<std::pair<uint32_t, core::Component*>>;
    using Received = std::vector<MidiSystem::test::JackMidiPeer::Event>;

    static constexpr uint64_t PERIOD = 1024;
    static constexpr int32_t REQUEST_TRANSPORT_START = 5807;
    static constexpr int32_t TRANSPORT_STARTING = 5808;
    static constexpr int32_t TRANSPORT_READY_TO_START = 5812;

    ClipThroughANoteEffect() : project(test::makeTrackDocument()), maker(nextId) {}

    void addEffect(core::Component* effect, const Fed& fed)
    {
        maker.withNotesIn = true;
        maker.notesFrom = effect;
        std::vector<core::Component*> middle;
        for (const auto& [inport, source] : fed) {
            middle.push_back(source);
        }
        middle.push_back(effect);
        maker.addDevice(
            project.instrument->getDeviceChain(), true, middle,
            [&](core::ProxyInPortComponent*) {
                std::vector<core::Component*> sources(1, maker.notesIn);
                for (const auto& [inport, source] : fed) {
                    sources.resize(std::max<std::size_t>(sources.size(), inport + 1), nullptr);
                    sources[inport] = source;
                    source->setSettings(maker.settingsFrom({}));
                }
                effect->setSettings(maker.settingsFrom(sources));
            },
            test::OutputFrom::audioIn);
    }

    // What the test does once the project runs and the engine's output
    // reaches the peer; the transport's start handshake unless given.
    using Drive = std::function<void(test::LiveProject&, MidiSystem::test::JackMidiPeer&, MidiSide&)>;

    Received play(int32_t channel, const std::function<bool(const Received&)>& enough, Drive drive = nullptr)
    {
        JackServer server{48000, int(PERIOD)};
        EXPECT_TRUE(server.running());
        MidiSystem::test::JackMidiPeer peer;
        EXPECT_TRUE(peer.ok());
        JackConfiguration session;
        EngineBlockWatch watch;
        EXPECT_TRUE(watch.ok());
        EXPECT_EQ(session.open(), "");
        session.run([&] { watch.follow(session.config()->getCurrentDevice()); });
        MidiSide midi;
        if (!server.running() || !peer.ok()) {
            return {};
        }
        // Listed before the engine names it, so that it opens at once.
        EXPECT_TRUE(modrix::testserver::test::eventually([&] {
            engine::midiInputSemaphore().release();
            return bool(MidiSystem::systemMidiApi().findPort(String(peer.portName("in").c_str()), false));
        }));

        test::TrackDocument& d = project;
        test::storeRelationship(d.master, "transport", d.document->getTransport());
        ModelObject* destination = d.document->getDirectMidiNoteDestinationsAt(0);
        static_cast<DestinationIoBus*>(destination)->clearSources();
        member<modrix::core::StringAttributeDefinition>(destination, "midi_device_name")
            ->storeValue(destination, String(peer.portName("in").c_str()));
        member<modrix::core::Int32AttributeDefinition>(destination, "midi_device_index")->storeValue(destination, 3);
        ModelObject* notes = d.instrument->getPostFxNoteSource();
        member<modrix::core::Int32AttributeDefinition>(notes, "midi_channel")->storeValue(notes, channel);
        storeRelationship(destination, "sources", notes);
        d.instrument->setActive(true);
        static_cast<TrackGroup*>(d.document->getTrackGroup())->setActive(true);

        SmartPtr<ModelObject> clip =
            test::makeWithRequiredTargets(TamsoCoreModule::instance->instrumentNoteClipEventClass.get(), nextId);
        member<modrix::core::DoubleAttributeDefinition>(clip.get(), "time")->storeValue(clip.get(), 0.0);
        member<modrix::core::DoubleAttributeDefinition>(clip.get(), "duration")->storeValue(clip.get(), 8.0);
        ModelObject* content = dynamic_cast<ModelObject*>(
            member<modrix::core::OneToOneRelationshipDefinition>(clip.get(), "content_timeline")
                ->getValueObject(clip.get())
                .get());
        EXPECT_NE(content, nullptr);
        if (content == nullptr) {
            return {};
        }
        std::vector<unsigned char> events;
        for (int key : {60, 64, 67}) {
            test::appendNote(events, 0.0, 1, key, 0.8f);
        }
        for (int key : {60, 64, 67}) {
            test::appendNote(events, 8.0, 2, key, 0.0f);
        }
        member<modrix::core::ByteArrayAttributeDefinition>(content, "engine_playback_events")
            ->getValueReference(content) = events;
        test::setContentStop(content, 8.0);
        storeRelationship(d.instrument->getTimeline()->getClipTimeline(), "events", clip.get());

        Received received;
        {
            test::LiveProject live(session.config(), d.root.get());
            EXPECT_TRUE(live.connected());
            jack_port_t* in = jack_port_by_name(peer.jackClient(), peer.portName("in").c_str());
            EXPECT_TRUE(modrix::testserver::test::eventually([&] { return in != nullptr && jack_port_connected(in) > 0; }));
            // The engine's MIDI client runs every cycle from here on.
            joined = uint64_t(jack_last_frame_time(peer.jackClient()));
            const uint64_t connectedAt = peer.cycles();
            EXPECT_TRUE(modrix::testserver::test::eventually([&] { return peer.cycles() >= connectedAt + 4; }));

            if (drive) {
                drive(live, peer, midi);
            } else {
                // The transport's start handshake, as the user interface answers it.
                const int32_t transport = int32_t(d.document->getTransport()->getObjectId());
                const std::string starting =
                    "call " + std::to_string(transport) + " " + std::to_string(TRANSPORT_STARTING);
                live.call(transport, REQUEST_TRANSPORT_START);
                EXPECT_TRUE(live.awaitSent([&](const std::vector<std::string>& lines) {
                    return std::any_of(lines.begin(), lines.end(),
                                       [&](const std::string& line) { return line.rfind(starting, 0) == 0; });
                })) << "no transport_starting";
                live.call(transport, TRANSPORT_READY_TO_START);
            }
            EXPECT_TRUE(modrix::testserver::test::eventually([&] { return enough(peer.taken()); }));
            received = peer.taken();
        }
        xruns = peer.xruns();
        blocks = watch.taken();
        peerCycles = peer.ranCycles();
        return received;
    }

    // Where the engine placed `event` in its own frames: the engine's frame
    // of the last block whose stamp (its callback time and a period) is not
    // after the arrival, and the distance from that stamp. The engine's MIDI
    // client and the peer map the stamp to a frame and back each by its own
    // reading of the clocks: a frame either way. The server's frames would
    // count a cycle the engine missed (seen without an xrun's report: a step
    // a period long).
    double engineFrameOf(const MidiSystem::test::JackMidiPeer::Event& event) const
    {
        const double nanosPerFrame = 1e9 / 48000.0;
        const auto stampOf = [](int64_t time) { return time + int64_t(PERIOD) * 1'000'000'000 / 48000; };
        const auto block = std::find_if(blocks.rbegin(), blocks.rend(), [&](const EngineBlockWatch::Block& b) {
            return double(stampOf(b.time) - event.time) <= nanosPerFrame;
        });
        if (block == blocks.rend()) {
            return -1.0;
        }
        return double(block->engineFrame) + double(event.time - stampOf(block->time)) / nanosPerFrame;
    }

    // See core::cycleSlack.
    int cycleSlack(const MidiSystem::test::JackMidiPeer::Event& event) const
    {
        return core::cycleSlack(peerCycles, joined, event);
    }

    // Whether the server reported an xrun within a quarter second of the
    // event's arrival (the report comes after the late cycle, from another
    // thread): cycles it missed then delay what the engine sent by as many
    // periods.
    bool nearAnXrun(const MidiSystem::test::JackMidiPeer::Event& event) const
    {
        return std::any_of(xruns.begin(), xruns.end(), [&](int64_t xrun) {
            return event.time > xrun - 250'000'000 && event.time < xrun + 250'000'000;
        });
    }

    // The peer's messages whose status is in [from, to], in order.
    static Received withStatus(const Received& all, uint8_t from, uint8_t to)
    {
        Received out;
        for (const auto& event : all) {
            if (!event.bytes.empty() && event.bytes[0] >= from && event.bytes[0] <= to) {
                out.push_back(event);
            }
        }
        return out;
    }
    static Received noteOns(const Received& all)
    {
        Received out;
        for (const auto& event : withStatus(all, 0x90, 0x9F)) {
            if (event.bytes.size() == 3 && event.bytes[2] != 0) {
                out.push_back(event);
            }
        }
        return out;
    }

    test::ContentsMaker& contents() { return maker; }
    test::TrackDocument& document() { return project; }
    uint32_t& ids() { return nextId; }
    std::vector<int64_t> xruns;
    std::vector<EngineBlockWatch::Block> blocks;
    std::vector<MidiSystem::test::JackMidiPeer::Cycle> peerCycles;
    uint64_t joined = 0; // a frame of the server's after which the engine's MIDI client ran every cycle

private:
    uint32_t nextId = 90000;
    test::TrackDocument project;
    test::ContentsMaker maker;
};

std::string bytesOf(const ClipThroughANoteEffect::Received& events)
{
    std::string text;
    for (const auto& event : events) {
        for (uint8_t byte : event.bytes) {
            text += std::to_string(int(byte)) + " ";
        }
        text += "@" + std::to_string(event.frame) + "; ";
    }
    return text;
}

// The arpeggiator atom plays the held chord four steps a beat with a gate
// of a half, four steps with the second an octave up and the fourth
// skipped: a note-on every 6,000 frames (a quarter beat at 120 beats per
// minute) whose key is the pattern's with its step's transposition, its
// note-off 3,000 frames later. Each leaves a period after its block, at its
// offset there: read back through the engine's blocks, the times the peer
// hears keep the steps' distances in the engine's frames. A cycle the
// server begins late, or misses, delivers what fell due meanwhile at its
// first frame: such a note may be off by up to a period.
TEST(RoutingJackEndToEnd, AClipsChordThroughAnArpeggiatorAtomReachesAMidiPeerStepByStep)
{
    constexpr std::size_t STEPS = 9;
    // The clip's eight beats hold 24.
    constexpr std::size_t MAX_STEPS = 20;
    ClipThroughANoteEffect run;
    test::ContentsMaker& maker = run.contents();
    auto* arpeggiator = maker.make<common_atoms::ArpeggiatorAtom>(
        common_atoms::TamsoCommonAtomsModule::instance->arpeggiatorAtomClass.get());
    run.addEffect(arpeggiator, {{3, test::audioConstant(maker, 4.0)},
                                {4, test::integerConstant(maker, 1)},
                                {5, test::integerConstant(maker, 1)},
                                {6, test::integerConstant(maker, 4)},
                                {8, test::audioConstant(maker, 0.5)},
                                {42, test::integerConstant(maker, 12)},
                                {67, test::booleanConstant(maker, true)}});
    const auto received = run.play(0, [&](const auto& events) {
        const auto ons = ClipThroughANoteEffect::noteOns(events);
        const auto offs = ClipThroughANoteEffect::withStatus(events, 0x80, 0x8F);
        if (ons.size() < STEPS + 1 || offs.size() < STEPS) {
            return false;
        }
        // On past nine steps until a step and a gate came with both ends
        // placed inside cycles: on a loaded machine the server can begin
        // every cycle of nine late (seen), and then none shows the distance.
        bool step = false;
        bool gate = false;
        for (std::size_t k = 0; k + 1 < ons.size() && k < offs.size(); ++k) {
            step = step || (ons[k].offset != 0 && ons[k + 1].offset != 0);
            gate = gate || (ons[k].offset != 0 && offs[k].offset != 0);
        }
        return (step && gate) || (ons.size() >= MAX_STEPS + 1 && offs.size() >= MAX_STEPS);
    });
    const auto ons = ClipThroughANoteEffect::noteOns(received);
    const auto offs = ClipThroughANoteEffect::withStatus(received, 0x80, 0x8F);
    ASSERT_GE(ons.size(), STEPS + 1) << bytesOf(received);
    ASSERT_GE(offs.size(), STEPS) << bytesOf(received);

    // Steps 0, 1, 2, 0, ... (3 skipped) over the pattern 60, 64, 67.
    const std::vector<uint8_t> keys = {60, 76, 67};
    // An exact distance in the engine's frames (a frame either way for each
    // of the two, and what the peer's record allows), or one the server's
    // lateness explains: a cycle that began late delivers what fell due
    // before it at its first frame. Where the record cannot tell the time
    // the engine gave a frame, only an exact distance counts.
    const auto apart = [&](const auto& from, const auto& to, double frames, std::size_t& exact) {
        const double start = run.engineFrameOf(from);
        const double end = run.engineFrameOf(to);
        ASSERT_GE(start, 0.0) << "no engine block before frame " << from.frame;
        const int slackFrom = run.cycleSlack(from);
        const int slackTo = run.cycleSlack(to);
        const double distance = end - start;
        if (std::fabs(distance - frames) <= 2.0 + std::max(slackFrom, 0) + std::max(slackTo, 0)) {
            ++exact;
            return;
        }
        if (slackFrom < 0 || slackTo < 0) {
            return;
        }
        const bool late = from.offset == 0 || to.offset == 0;
        EXPECT_TRUE(late || run.nearAnXrun(from) || run.nearAnXrun(to))
            << "from frame " << from.frame << " (offset " << from.offset << ") to " << to.frame << " (offset "
            << to.offset << "): " << distance << " engine frames, not " << frames << "\n" << bytesOf(received);
    };
    std::size_t exactSteps = 0;
    std::size_t exactGates = 0;
    // Those well before the clip's end, which may cut the last gate short.
    for (std::size_t k = 0; k + 1 < ons.size() && k < offs.size() && k < MAX_STEPS; ++k) {
        SCOPED_TRACE(k);
        EXPECT_EQ(ons[k].bytes, (std::vector<uint8_t>{0x90, keys[k % 3], 102}));
        EXPECT_EQ(offs[k].bytes, (std::vector<uint8_t>{0x80, keys[k % 3], 0}));
        apart(ons[k], ons[k + 1], 6000, exactSteps);
        apart(ons[k], offs[k], 3000, exactGates);
    }
    // A loaded machine may make the server late often; most distances still
    // come exact, and a stamp that ignored the step's offset would land none.
    EXPECT_GE(exactSteps, 1u);
    EXPECT_GE(exactGates, 1u);
}

// The chord straight through the note-to-MPE component, its switch on and
// its range 48: the MPE configuration first (15 member channels on the
// master channel, the range on the master and the first member channel),
// then the three notes on member channels 1, 2 and 3 in the clip's order.
TEST(RoutingJackEndToEnd, AClipsChordThroughTheNoteToMpeComponentReachesAMidiPeerOnMemberChannels)
{
    ClipThroughANoteEffect run;
    test::ContentsMaker& maker = run.contents();
    auto* mpe = maker.make<common_atoms::NoteToMpeMidiComponent>(
        common_atoms::TamsoCommonAtomsModule::instance->noteToMpeMidiComponentClass.get());
    run.addEffect(mpe, {{1, test::booleanConstant(maker, true)}, {2, test::integerConstant(maker, 48)}});
    const auto received = run.play(-1, [](const auto& events) {
        return ClipThroughANoteEffect::noteOns(events).size() >= 3;
    });
    const auto rpn = [](uint8_t status, uint8_t number, uint8_t value) {
        return std::vector<std::vector<uint8_t>>{
            {status, 100, number}, {status, 101, 0}, {status, 6, value}, {status, 38, 0}};
    };
    std::vector<std::vector<uint8_t>> configuration;
    for (const auto& part : {rpn(0xB0, 6, 15), rpn(0xB0, 0, 48), rpn(0xB1, 0, 48)}) {
        configuration.insert(configuration.end(), part.begin(), part.end());
    }
    std::vector<std::vector<uint8_t>> controls;
    for (const auto& event : ClipThroughANoteEffect::withStatus(received, 0xB0, 0xBF)) {
        controls.push_back(event.bytes);
    }
    ASSERT_GE(controls.size(), configuration.size()) << bytesOf(received);
    controls.resize(configuration.size());
    EXPECT_EQ(controls, configuration) << bytesOf(received);
    std::vector<std::vector<uint8_t>> ons;
    for (const auto& event : ClipThroughANoteEffect::noteOns(received)) {
        ons.push_back(event.bytes);
    }
    ons.resize(3);
    EXPECT_EQ(ons, (std::vector<std::vector<uint8_t>>{{0x91, 60, 102}, {0x92, 64, 102}, {0x93, 67, 102}}))
        << bytesOf(received);
}

// Puts a control-script input on `noteInput` whose arpeggiator is on into
// the document and makes it the instrument track's monitored source; `held`
// keeps the new objects. Returns the arpeggiator's id.
int32_t monitorAnArpeggiatedScriptInput(ClipThroughANoteEffect& run, std::vector<SmartPtr<ModelObject>>& held,
                                        int32_t noteInput)
{
    test::TrackDocument& d = run.document();
    TamsoCoreModule& m = *TamsoCoreModule::instance;
    const auto make = [&](modrix::core::ClassDefinition* c) {
        held.push_back(test::makeWithRequiredTargets(c, run.ids()));
        return held.back().get();
    };
    ModelObject* script = make(m.controlScriptNoteSourceClass.get());
    member<modrix::core::Int32AttributeDefinition>(script, "control_surface_note_input_id")
        ->storeValue(script, noteInput);
    ModelObject* arpeggiator = make(m.noteSourceArpeggiatorComponentClass.get());
    member<modrix::core::BoolAttributeDefinition>(arpeggiator, "enabled")->storeValue(arpeggiator, true);
    storeRelationship(script, "note_latch", make(m.noteLatchComponentClass.get()));
    storeRelationship(script, "arpeggiator", arpeggiator);
    storeRelationship(script, "note_led", make(m.noteLedAtomClass.get()));
    storeRelationship(d.root.get(), "control_script_note_sources", script);
    storeRelationship(d.instrument->getTrackSource(), "engine_source", script);
    d.instrument->setCanMonitorSelectedSource(true);
    d.instrument->setMonitorMode(MonitorMode::on);
    const int32_t arpeggiatorId = int32_t(arpeggiator->getObjectId());
    return arpeggiatorId;
}

// The peer plays a chord into a control-script input whose arpeggiator is
// on; the instrument track monitors the input and sends its notes on. The
// chord plays on the rate's grid (a quarter beat, 6,000 frames at 120 beats
// per minute, up over the model's one extra octave). Switched off with
// notes sounding, their note-offs go out at once, and the input then passes
// as it is: a key the peer plays comes back once, with nothing after it.
TEST(RoutingJackEndToEnd, AControlScriptInputsArpeggiatorPlaysThePeersChordOnTheGridAndLetsGoWhenSwitchedOff)
{
    constexpr int32_t INPUT_PORT = 5;
    constexpr int32_t NOTE_INPUT = 21;
    constexpr int32_t ENABLED = 10605;
    ClipThroughANoteEffect run;
    std::vector<SmartPtr<ModelObject>> held;
    const int32_t arpeggiatorId = monitorAnArpeggiatedScriptInput(run, held, NOTE_INPUT);

    std::size_t onsBeforeOff = 0;
    std::size_t offsWhenSwitched = 0;
    const auto ons = [](const auto& events) { return ClipThroughANoteEffect::noteOns(events); };
    const auto received = run.play(
        0,
        [&](const auto& events) {
            const auto all = ons(events);
            return !all.empty() && all.back().bytes[1] == 70;
        },
        [&](test::LiveProject& live, MidiSystem::test::JackMidiPeer& peer, MidiSide& midi) {
            midi.send(MidiSystem::test::MidiWireWriter()
                          .openInput(INPUT_PORT, peer.portName("out"))
                          .createNoteInput(NOTE_INPUT, false)
                          .u8(10).i32(NOTE_INPUT).i32(1).i32(0xE0).i32(0x80)
                          .u8(33).i32(INPUT_PORT).i32(NOTE_INPUT));
            jack_port_t* out = peer.output();
            ASSERT_TRUE(modrix::testserver::test::eventually([&] { return jack_port_connected(out) > 0; }));
            const uint64_t connectedAt = peer.cycles();
            ASSERT_TRUE(modrix::testserver::test::eventually([&] { return peer.cycles() >= connectedAt + 4; }));
            peer.playMessages({{0x90, 64, 100}, {0x90, 60, 100}, {0x90, 67, 100}});
            ASSERT_TRUE(modrix::testserver::test::eventually([&] { return ons(peer.taken()).size() >= 5; }))
                << bytesOf(peer.taken());
            live.send(modrix::protocol::BoolValueChangeRequest::create(arpeggiatorId, ENABLED, false).get());
            // The arpeggiator lets go: every note it started has ended, and
            // no note follows for two of its steps (6,000 frames each) of
            // the frames the peer ran, none of them an xrun's (an engine that
            // missed cycles plays nothing in them), or for twenty steps
            // whatever was reported. Between two steps every note has ended
            // too, and on a loaded machine the switch may come some steps
            // after it was sent.
            const auto letGo = [&] {
                const uint64_t ran = peer.ranUntil();
                const auto taken = peer.taken();
                if (taken.empty() || ClipThroughANoteEffect::withStatus(taken, 0x80, 0x8F).size() < ons(taken).size()) {
                    return false;
                }
                const uint64_t quiet = ran > taken.back().frame ? ran - taken.back().frame : 0;
                const auto now = int64_t(base::core::System::currentTimeNanos(true));
                const bool xrunInTheLastTwoSteps = peer.xrunSince(now - 250'000'000 - 250'000'000);
                return quiet >= 20 * 6000 || (quiet >= 2 * 6000 && !xrunInTheLastTwoSteps);
            };
            // The answer is kept: an xrun reported after it can turn a second
            // look false however long the notes have been quiet.
            const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(60);
            bool wentQuiet = letGo();
            while (!wentQuiet && std::chrono::steady_clock::now() < limit) {
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
                wentQuiet = letGo();
            }
            ASSERT_TRUE(wentQuiet) << bytesOf(peer.taken());
            onsBeforeOff = ons(peer.taken()).size();
            offsWhenSwitched = ClipThroughANoteEffect::withStatus(peer.taken(), 0x80, 0x8F).size();
            peer.playMessages({{0x90, 70, 100}});
        });
    const auto all = ons(received);
    ASSERT_GE(all.size(), 5u) << bytesOf(received);
    // Up over two octaves from the lowest key, a step apart. A chord that
    // comes within a 64th of a beat (375 frames) after a grid point plays at
    // once, its step cut short by its lateness; one later waits for the
    // next point.
    const auto frameOf = [&](const MidiSystem::test::JackMidiPeer::Event& e) { return run.engineFrameOf(e); };
    // A distance is held exact unless the server was late there (a step
    // that arrives at the first frame of its cycle, or near an xrun), or the
    // peer's record cannot tell the time the engine gave its frame; within a
    // frame either way for each end, and what the record allows.
    const auto onTime = [&](const MidiSystem::test::JackMidiPeer::Event& e) {
        return e.offset != 0 && !run.nearAnXrun(e) && run.cycleSlack(e) >= 0;
    };
    const auto within = [&](const MidiSystem::test::JackMidiPeer::Event& a,
                            const MidiSystem::test::JackMidiPeer::Event& b) {
        return 2.0 + run.cycleSlack(a) + run.cycleSlack(b);
    };
    const bool firstOnTime = onTime(all[0]) && onTime(all[1]);
    const double lateness = firstOnTime ? 6000.0 - (frameOf(all[1]) - frameOf(all[0])) : 0.0;
    EXPECT_GE(lateness, firstOnTime ? -within(all[0], all[1]) : 0.0) << bytesOf(received);
    EXPECT_LE(lateness, 375.0 + (firstOnTime ? within(all[0], all[1]) : 0.0)) << bytesOf(received);
    const std::vector<uint8_t> keys = {60, 64, 67, 72};
    for (std::size_t k = 0; k < keys.size(); ++k) {
        SCOPED_TRACE(k);
        EXPECT_EQ(all[k].bytes[1], keys[k]) << bytesOf(received);
        if (k > 0 && onTime(all[k]) && onTime(all[k + 1])) {
            EXPECT_NEAR(frameOf(all[k + 1]) - frameOf(all[k]), 6000.0, within(all[k], all[k + 1]))
                << bytesOf(received);
        }
    }
    // Each note lasts its gate (half a step, the first less its lateness),
    // but the one sounding at the switch: its note-off starts the block
    // after it.
    const auto offs = ClipThroughANoteEffect::withStatus(received, 0x80, 0x8F);
    for (std::size_t k = 0; k < offs.size() && k < onsBeforeOff; ++k) {
        SCOPED_TRACE(k);
        EXPECT_EQ(offs[k].bytes[1], all[k].bytes[1]);
        const double end = run.engineFrameOf(offs[k]);
        const double length = end - run.engineFrameOf(all[k]) + (k == 0 ? lateness : 0.0);
        const double intoBlock = std::fmod(end, double(ClipThroughANoteEffect::PERIOD));
        const bool cutAtABlock = std::min(intoBlock, double(ClipThroughANoteEffect::PERIOD) - intoBlock) <= 2.0;
        if (onTime(offs[k]) && onTime(all[k]) && (k > 0 || firstOnTime)) {
            // The first's own note-on cancels out of its length less its lateness.
            const double near = within(offs[k], all[k == 0 ? 1 : k]);
            EXPECT_TRUE(std::fabs(length - 3000.0) <= near || (k + 1 == onsBeforeOff && length < 3000.0 && cutAtABlock))
                << "a note of " << length << " frames ending " << intoBlock << " into its block\n" << bytesOf(received);
        }
    }
    // Nothing arpeggiated after the switch: the key played then comes once,
    // after the note-offs, as it was played.
    EXPECT_EQ(all.back().bytes, (std::vector<uint8_t>{0x90, 70, 100})) << bytesOf(received);
    EXPECT_EQ(all.size(), onsBeforeOff + 1) << bytesOf(received);
    EXPECT_GE(offsWhenSwitched, onsBeforeOff);
}

// The peer holds a chord into a control-script input whose arpeggiator is
// on; the instrument track monitors the input and sends its notes on. Asked
// to release its notes, the arpeggiator ends the note it sounds and forgets
// the chord: it plays no further step, and the chord's note-offs pass it
// unmatched. The track's live-note gate passed none of the chord's note-ons
// (the arpeggiator kept them), so it ends nothing with those note-offs and
// lets none out; a note-off of a key never played does not even leave the
// input's conversion. Nothing follows the release but the next key played,
// arpeggiated.
TEST(RoutingJackEndToEnd, AfterAnArpeggiatorsReleaseTheChordsNoteOffsEndNothingAndTheNextKeyPlays)
{
    constexpr int32_t INPUT_PORT = 5;
    constexpr int32_t NOTE_INPUT = 21;
    constexpr int32_t REQUEST_RELEASE_NOTES = 10868;
    ClipThroughANoteEffect run;
    std::vector<SmartPtr<ModelObject>> held;
    const int32_t arpeggiatorId = monitorAnArpeggiatedScriptInput(run, held, NOTE_INPUT);

    const auto ons = [](const auto& events) { return ClipThroughANoteEffect::noteOns(events); };
    const auto offs = [](const auto& events) { return ClipThroughANoteEffect::withStatus(events, 0x80, 0x8F); };
    std::size_t onsAtRelease = 0;
    std::size_t offsAtRelease = 0;
    const auto received = run.play(
        0,
        [&](const auto& events) {
            const auto all = ons(events);
            return !all.empty() && all.back().bytes[1] == 72;
        },
        [&](test::LiveProject& live, MidiSystem::test::JackMidiPeer& peer, MidiSide& midi) {
            midi.send(MidiSystem::test::MidiWireWriter()
                          .openInput(INPUT_PORT, peer.portName("out"))
                          .createNoteInput(NOTE_INPUT, false)
                          .u8(10).i32(NOTE_INPUT).i32(1).i32(0xE0).i32(0x80)
                          .u8(33).i32(INPUT_PORT).i32(NOTE_INPUT));
            jack_port_t* out = peer.output();
            ASSERT_TRUE(modrix::testserver::test::eventually([&] { return jack_port_connected(out) > 0; }));
            const uint64_t connectedAt = peer.cycles();
            ASSERT_TRUE(modrix::testserver::test::eventually([&] { return peer.cycles() >= connectedAt + 4; }));
            peer.playMessages({{0x90, 64, 100}, {0x90, 60, 100}, {0x90, 67, 100}});
            ASSERT_TRUE(modrix::testserver::test::eventually([&] { return ons(peer.taken()).size() >= 3; }))
                << bytesOf(peer.taken());
            live.call(arpeggiatorId, REQUEST_RELEASE_NOTES);
            // Released: every note it started has ended and no step follows
            // for two steps (6,000 frames each) of the frames the peer ran,
            // none of them an xrun's, or for twenty whatever was reported.
            const auto released = [&] {
                const uint64_t ran = peer.ranUntil();
                const auto taken = peer.taken();
                if (taken.empty() || offs(taken).size() < ons(taken).size()) {
                    return false;
                }
                const uint64_t quiet = ran > taken.back().frame ? ran - taken.back().frame : 0;
                const auto now = int64_t(base::core::System::currentTimeNanos(true));
                return quiet >= 20 * 6000 || (quiet >= 2 * 6000 && !peer.xrunSince(now - 500'000'000));
            };
            const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(60);
            bool quiet = released();
            while (!quiet && std::chrono::steady_clock::now() < limit) {
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
                quiet = released();
            }
            ASSERT_TRUE(quiet) << bytesOf(peer.taken());
            onsAtRelease = ons(peer.taken()).size();
            offsAtRelease = offs(peer.taken()).size();
            // The chord's note-offs and a key never played, then a key of
            // its own, which the arpeggiator holds and plays at its next step
            // (one cycle: a second call would replace the first).
            peer.playMessages({{0x80, 64, 0}, {0x80, 60, 0}, {0x80, 67, 0}, {0x80, 50, 0}, {0x90, 72, 100}});
        });
    ASSERT_GE(onsAtRelease, 3u) << bytesOf(received);
    const auto all = ons(received);
    ASSERT_GT(all.size(), onsAtRelease) << bytesOf(received);
    EXPECT_EQ(all[onsAtRelease].bytes[1], 72) << bytesOf(received);
    // What came after the release: the new key's note-on, and no note-off
    // before it (a gate that passed the unmatched ones would show them).
    const auto firstAfter = std::find_if(received.begin(), received.end(), [&](const auto& event) {
        return event.bytes.size() == 3 && event.bytes[0] == 0x90 && event.bytes[1] == 72 && event.bytes[2] != 0;
    });
    const ClipThroughANoteEffect::Received before(received.begin(), firstAfter);
    EXPECT_EQ(offs(before).size(), offsAtRelease) << bytesOf(received);
    EXPECT_EQ(offsAtRelease, onsAtRelease) << bytesOf(received);
}

} // namespace
} // namespace tmo::core
