// Device chains end to end: the real engine program in render mode against
// the stand-in session. The master track's chain, observing its input,
// reports the loudest note-on of a block to the user interface
// ("event_played_on_engine"), and nothing for note-offs; the notes come from
// the chain's preview note player, played by the stand-in. A native device
// on the master's chain, its contents a sum atom fed twice by the audio-in
// proxy, doubles the render queue's real-time bounce of the small project;
// switched off, it leaves the bounce as it is without it. A device whose
// contents run a parallel rack of such layers sums what they play.

#include <gtest/gtest.h>

#include <sndfile.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "EngineProgramPath.h"
#include "RenderQueueSession.h"
#include "RenderSession.h"
#include "base/core/PrimitiveValue.h"
#include "base/core/SmartPtr.h"
#include "base/core/String.h"
#include "modrix/core/BoolAttributeDefinition.h"
#include "modrix/protocol/CompositeRequest.h"
#include "modrix/protocol/InvokeOperationRequest.h"
#include "modrix/protocol/ProtocolModel.h"
#include "modrix/protocol/ProtocolValue.h"
#include "modrix/testserver/TestServerConnection.h"
#include "support/TempDir.h"
#include "tmo/core/AudioPort.h"
#include "tmo/core/ChannelCount.h"
#include "tmo/core/ComponentSettings.h"
#include "tmo/core/ChannelAudioDestination.h"
#include "tmo/core/DeviceChain.h"
#include "tmo/core/DeviceChainMixerModule.h"
#include "tmo/core/MuteValueAtom.h"
#include "tmo/core/DeviceContents.h"
#include "tmo/core/DeviceEnabledValueAtom.h"
#include "tmo/core/InportConnection.h"
#include "tmo/core/NativeDevice.h"
#include "tmo/core/NestedDeviceChain.h"
#include "tmo/core/ParallelNestedDeviceChainContainer.h"
#include "tmo/core/PreviewNotePlayer.h"
#include "tmo/core/ProxyInPortComponent.h"
#include "tmo/core/ProxyOutPortComponent.h"
#include "tmo/core/SumAtom.h"
#include "tmo/core/TamsoCoreModule.h"
#include "tmo/core/TamsoDocument.h"
#include "tmo/core/Track.h"
#include "tmo/core/TrackGroup.h"
#include "tmo/test/RequiredTargets.h"
#include "tmo/test/TrackDocument.h"

namespace tmo::core {
namespace {

using base::core::SmartPtr;
using modrix::core::ModelObject;
using ::tmo::test::member;

// Of "preview_note_player".
constexpr int32_t DO_START_PLAYING_NOTE = 1770;
constexpr int32_t DO_STOP_PLAYING_NOTE = 1771;

struct Note {
    int32_t operation;
    int32_t key;
    float velocity;
};

// The notes as one request, so that the engine plays them in one block.
SmartPtr<ModelObject> playNotes(int32_t player, const std::vector<Note>& notes)
{
    SmartPtr<ModelObject> composite(modrix::protocol::ProtocolModel::getInstance()
                                        ->findClass(base::core::String("modrix_protocol.composite_request"))
                                        ->newInstance());
    composite->initRelationships();
    for (const Note& note : notes) {
        SmartPtr<ModelObject> request = tmo::test::operationCall(player, note.operation);
        auto* call = static_cast<modrix::protocol::InvokeOperationRequest*>(request.get());
        const SmartPtr<base::core::Object> arguments[] = {SmartPtr<base::core::Object>(new base::core::Int32(0)),
                                                          SmartPtr<base::core::Object>(new base::core::Int32(note.key)),
                                                          SmartPtr<base::core::Object>(new base::core::Float(note.velocity))};
        for (uint64_t i = 0; i < 3; ++i) {
            call->insertIntoArguments(modrix::protocol::ProtocolValue::createFromObject(arguments[i].get(), nullptr).get(),
                                      i);
        }
        static_cast<modrix::protocol::CompositeRequest*>(composite.get())
            ->insertIntoRequests(request.get(), static_cast<modrix::protocol::CompositeRequest*>(composite.get())
                                                    ->getRequestsCount());
    }
    return composite;
}

// Reads until `line` arrived (false after 30 s of waiting).
bool receiveUntil(modrix::testserver::TestServerConnection& connection, const std::map<int32_t, std::string>& names,
                  std::vector<std::string>& lines, const std::string& line)
{
    const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (std::find(lines.begin(), lines.end(), line) == lines.end()) {
        if (std::chrono::steady_clock::now() > limit) {
            return false;
        }
        SmartPtr<ModelObject> received = connection.receive(100);
        if (received) {
            tmo::test::appendReportLines(received.get(), names, lines);
        }
    }
    return true;
}

TEST(DeviceChainEndToEnd, AnObservingChainReportsTheLoudestNoteOnOfABlockAndNothingForNoteOffs)
{
    std::map<int32_t, std::string> names;
    int32_t player = 0;
    std::vector<std::string> lines;
    tmo::test::RenderSessionScript script;
    script.prepare = [&](ModelObject& document, uint8_t*) {
        auto* group = static_cast<TrackGroup*>(static_cast<TamsoDocument&>(document).getTrackGroup());
        DeviceChain* chain = group->getMasterTrack()->getDeviceChain();
        member<modrix::core::BoolAttributeDefinition>(chain, "observe_input_events")->storeValue(chain, true);
        names[int32_t(chain->getObjectId())] = "C";
        player = int32_t(chain->getPreviewNotePlayer()->getObjectId());
    };
    script.run = [&](modrix::testserver::TestServerConnection& connection, uint8_t*) {
        connection.send(playNotes(player, {{DO_START_PLAYING_NOTE, 60, 0.3f}, {DO_START_PLAYING_NOTE, 62, 0.8f}}).get());
        if (!receiveUntil(connection, names, lines, "C event_played_on_engine 0.8")) {
            return;
        }
        // Note-offs louder than anything after them: a report of theirs would show.
        connection.send(playNotes(player, {{DO_STOP_PLAYING_NOTE, 60, 0.9f}, {DO_STOP_PLAYING_NOTE, 62, 0.9f}}).get());
        connection.send(playNotes(player, {{DO_START_PLAYING_NOTE, 64, 0.5f}}).get());
        receiveUntil(connection, names, lines, "C event_played_on_engine 0.5");
    };
    auto [result, log] = tmo::test::runLoggedRenderSession(tmo::test::engineProgram(), script);

    EXPECT_EQ(lines, (std::vector<std::string>{"C event_played_on_engine 0.8", "C event_played_on_engine 0.5"}))
        << log;
    EXPECT_EQ(result.exitStatus, 0) << log;
}

// ---- a native device in the bounce ----

template <class T>
T* made(modrix::core::ClassDefinition* c, uint32_t& nextId, std::vector<SmartPtr<ModelObject>>& held)
{
    held.push_back(tmo::test::makeWithRequiredTargets(c, nextId));
    return static_cast<T*>(held.back().get());
}

// A native device (played and listed by `chain`) whose contents add their
// stereo audio input to itself: audio-in proxy -> both inports of a sum atom
// -> audio-out proxy.
void addDoublingDevice(DeviceChain* chain, bool enabled, uint32_t& nextId);

// Stereo ports, settings fed by components in inport order, and contents
// whose audio runs from the audio-in proxy through `middle` (its settings
// the caller's) to the audio-out proxy; made for `device`, played by `chain`.
struct ContentsMaker {
    explicit ContentsMaker(uint32_t& nextId) : nextId(nextId) {}
    template <class T>
    T* make(modrix::core::ClassDefinition* c)
    {
        return made<T>(c, nextId, held);
    }
    AudioPort* stereoPort()
    {
        auto* port = make<AudioPort>(TamsoCoreModule::instance->audioPortClass.get());
        port->setChannelCount(ChannelCount::stereo);
        return port;
    }
    ComponentSettings* settingsFrom(std::vector<Component*> sources)
    {
        TamsoCoreModule& m = *TamsoCoreModule::instance;
        auto* settings = make<ComponentSettings>(m.componentSettingsClass.get());
        for (Component* source : sources) {
            auto* connection = make<InportConnection>(m.inportConnectionClass.get());
            connection->setProcessableSourceComponent(source);
            settings->insertIntoInportConnections(connection, settings->getInportConnectionsCount());
        }
        return settings;
    }
    ProxyInPortComponent* audioIn = nullptr;
    // Contents around `middle`, which the audio-in proxy feeds; `middle`'s
    // settings are set by `connect` once the proxy exists.
    void addDevice(DeviceChain* chain, bool enabled, Component* middle,
                   const std::function<void(ProxyInPortComponent*)>& connect)
    {
        TamsoCoreModule& m = *TamsoCoreModule::instance;
        auto* contents = make<DeviceContents>(m.deviceContentsClass.get());
        audioIn = make<ProxyInPortComponent>(m.proxyInPortComponentClass.get());
        audioIn->setPort(stereoPort());
        auto* audioOut = make<ProxyOutPortComponent>(m.proxyOutPortComponentClass.get());
        audioOut->setPort(stereoPort());
        contents->insertIntoProxyInPorts(audioIn, 0);
        contents->insertIntoProxyOutPorts(audioOut, 0);
        contents->setAudioProxyInPort(audioIn);
        contents->setAudioProxyOutPort(audioOut);
        contents->insertIntoChildComponents(middle, 0);
        connect(audioIn);
        audioOut->setSettings(settingsFrom({middle}));
        for (Component* component : std::vector<Component*>{audioIn, middle, audioOut}) {
            contents->insertIntoComponentsToExecute(component, contents->getComponentsToExecuteCount());
        }

        auto* device = make<NativeDevice>(m.nativeDeviceClass.get());
        tmo::test::storeRelationship(device, "device_contents", contents);
        for (const char* flag : {"has_audio_input", "has_audio_output", "is_engine_ready"}) {
            member<modrix::core::BoolAttributeDefinition>(device, flag)->storeValue(device, true);
        }
        DeviceEnabledValueAtom* atom = device->getEnabled();
        member<modrix::core::BoolAttributeDefinition>(atom, "value")->storeValue(atom, enabled);
        tmo::test::storeRelationship(chain, "devices", device);
        tmo::test::storeRelationship(chain, "playback_devices", device);
    }

    uint32_t& nextId;
    std::vector<SmartPtr<ModelObject>> held;
};

void addDoublingDevice(DeviceChain* chain, bool enabled, uint32_t& nextId)
{
    ContentsMaker maker(nextId);
    auto* sum = maker.make<SumAtom>(TamsoCoreModule::instance->sumAtomClass.get());
    sum->insertIntoInPorts(maker.stereoPort(), 0);
    sum->insertIntoInPorts(maker.stereoPort(), 1);
    sum->insertIntoOutPorts(maker.stereoPort(), 0);
    maker.addDevice(chain, enabled, sum,
                    [&](ProxyInPortComponent* audioIn) { sum->setSettings(maker.settingsFrom({audioIn, audioIn})); });
}

// How each nested chain of a rack is made.
enum class Layer { plain, mutedByItsMixer, fedByItsSummationPoint };

// A native device whose contents run a parallel rack of nested chains, one
// per layer, each holding a doubling device; the rack sums what its chains
// play.
void addRackDevice(DeviceChain* chain, const std::vector<Layer>& layers, uint32_t& nextId)
{
    TamsoCoreModule& m = *TamsoCoreModule::instance;
    ContentsMaker maker(nextId);
    auto* rack = maker.make<ParallelNestedDeviceChainContainer>(m.parallelNestedDeviceChainContainerClass.get());
    for (Layer layer : layers) {
        auto* nested = maker.make<NestedDeviceChain>(m.nestedDeviceChainClass.get());
        member<modrix::core::BoolAttributeDefinition>(nested, "has_dedicated_note_input")->storeValue(nested, true);
        if (layer == Layer::mutedByItsMixer) {
            auto* mixer = maker.make<DeviceChainMixerModule>(m.deviceChainMixerModuleClass.get());
            ModelObject* mute = mixer->getMute();
            member<modrix::core::BoolAttributeDefinition>(mute, "value")->storeValue(mute, true);
            tmo::test::storeRelationship(nested, "mixer", mixer);
        } else if (layer == Layer::fedByItsSummationPoint) {
            // Nothing is routed to its summation point: the chain hears silence.
            member<modrix::core::BoolAttributeDefinition>(nested, "is_for_effect")->storeValue(nested, true);
            tmo::test::storeRelationship(
                nested, "input_summation_point",
                maker.make<ChannelAudioDestination>(m.channelAudioDestinationClass.get()));
        }
        addDoublingDevice(nested->getDeviceChain(), true, nextId);
        rack->insertIntoNestedDeviceChains(nested, rack->getNestedDeviceChainsCount());
    }
    maker.addDevice(chain, true, rack,
                    [&](ProxyInPortComponent* audioIn) { rack->setSettings(maker.settingsFrom({audioIn})); });
}

struct Bounce {
    std::vector<float> samples; // interleaved stereo
    std::string log;
};

// The small project's task rendered in real time; with the devices that
// `addDevices` puts on the master's chain.
Bounce bounce(const std::function<void(DeviceChain*, uint32_t&)>& addDevices)
{
    base::core::test::TempDir directory;
    const std::string path = directory.file("master.wav");
    tmo::test::MilestoneProject project;
    std::vector<std::string> reports;
    tmo::test::RenderSessionScript script;
    script.prepare = [&](ModelObject& document, uint8_t* chunk) {
        project = tmo::test::prepareMilestoneProject(document, chunk, path, true);
        if (addDevices) {
            auto* group = static_cast<TrackGroup*>(static_cast<TamsoDocument&>(document).getTrackGroup());
            uint32_t nextId = 90000;
            addDevices(group->getMasterTrack()->getDeviceChain(), nextId);
        }
    };
    script.run = [&](modrix::testserver::TestServerConnection& connection, uint8_t* chunk) {
        if (tmo::test::awaitFirstChunk(chunk) && tmo::test::startTransportAndRender(connection, project)) {
            reports = tmo::test::receiveRenderReports(connection, project.names);
        }
    };
    auto [result, log] = tmo::test::runLoggedRenderSession(tmo::test::engineProgram(), script);
    Bounce out;
    out.log = log;
    SF_INFO info{};
    if (SNDFILE* file = sf_open(path.c_str(), SFM_READ, &info)) {
        out.samples.resize(std::size_t(info.frames) * std::size_t(info.channels));
        sf_readf_float(file, out.samples.data(), info.frames);
        sf_close(file);
    }
    EXPECT_EQ(info.channels, 2) << log;
    EXPECT_FALSE(reports.empty() || reports.back() != "queue false") << log;
    EXPECT_EQ(result.exitStatus, 0) << log;
    return out;
}

// The samples from the first one that is not zero: real-time renders start
// where the device happens to be, so clicks sit at one offset per render.
std::vector<float> fromFirstSound(const std::vector<float>& samples)
{
    auto first = std::find_if(samples.begin(), samples.end(), [](float v) { return v != 0.0f; });
    const std::size_t frame = std::size_t(first - samples.begin()) / 2;
    return std::vector<float>(samples.begin() + std::ptrdiff_t(2 * frame), samples.end());
}

std::function<void(DeviceChain*, uint32_t&)> doublingDevice(bool enabled)
{
    return [enabled](DeviceChain* chain, uint32_t& nextId) { addDoublingDevice(chain, enabled, nextId); };
}

// The bounce made by `addDevices` is `factor` times the plain one, sample
// for sample from the first sound on.
void expectScaled(const std::vector<float>& heard, const std::function<void(DeviceChain*, uint32_t&)>& addDevices,
                  float factor)
{
    const Bounce scaled = bounce(addDevices);
    std::vector<float> samples = fromFirstSound(scaled.samples);
    const std::size_t length = std::min(heard.size(), samples.size());
    ASSERT_GT(length, 24000u) << scaled.log;
    for (std::size_t i = 0; i < length; ++i) {
        ASSERT_EQ(samples[i], factor * heard[i]) << "sample " << i << "\n" << scaled.log;
    }
}

TEST(DeviceChainEndToEnd, ANativeDeviceOnTheMasterChainDoublesTheBounceAndSwitchedOffLeavesIt)
{
    const Bounce plain = bounce(nullptr);
    const std::vector<float> heard = fromFirstSound(plain.samples);
    ASSERT_FALSE(heard.empty()) << "the plain bounce is silent\n" << plain.log;
    expectScaled(heard, doublingDevice(true), 2.0f);
    expectScaled(heard, doublingDevice(false), 1.0f);
}

// A device's contents running a parallel rack: two doubling layers make the
// bounce four times as loud; a layer muted by its own mixer and an effect
// layer that hears only its (unfed) summation point add nothing.
TEST(DeviceChainEndToEnd, ARackInsideADeviceSumsItsLayers)
{
    const Bounce plain = bounce(nullptr);
    const std::vector<float> heard = fromFirstSound(plain.samples);
    ASSERT_FALSE(heard.empty()) << "the plain bounce is silent\n" << plain.log;
    auto rack = [](std::vector<Layer> layers) {
        return [layers](DeviceChain* chain, uint32_t& nextId) { addRackDevice(chain, layers, nextId); };
    };
    expectScaled(heard, rack({Layer::plain, Layer::plain}), 4.0f);
    expectScaled(heard, rack({Layer::mutedByItsMixer, Layer::plain, Layer::fedByItsSummationPoint}), 2.0f);
}

} // namespace
} // namespace tmo::core
