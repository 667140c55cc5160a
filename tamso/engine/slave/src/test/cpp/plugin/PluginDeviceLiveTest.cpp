// A plug-in device in a running project, end to end: the project is served
// by the stand-in user interface and run in this process by the real engine
// on a real-time dummy device whose inputs carry a constant; an audio track
// monitors them into the master, whose chain holds a plug-in device of the
// test format (contents of a test class of that format). The user interface
// loads the test format's "latency" plug-in in a test plug-in host program;
// everything between the contents and its node passes through the engine's
// node manager, and the node runs on the device's thread.
//
// The plug-in's first block reports a latency of 64: the output fades out
// over 20 ms by g²(3−2g), the node reports its readiness once, the user
// interface hears the new latency and the output fades in again. A restart
// asked for while an unload is pending is ignored; the unload answers. A
// crashed host is reported with the load request's id; a hung process call
// once, past a second of the node's clock, and the killed host then as a
// crash only; to a device that has left the project nothing is reported.

#include <gtest/gtest.h>

#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "base/core/PrimitiveValue.h"
#include "base/core/SmartPtr.h"
#include "base/core/String.h"
#include "PluginBounce.h"
#include "PluginFade.h"
#include "document/LiveProject.h"
#include "engine/core/Arguments.h"
#include "engine/vector/AudioBuffer.h"
#include "modrix/core/ArrayAttributeDefinition.h"
#include "modrix/core/BoolAttributeDefinition.h"
#include "modrix/core/ModuleDefinition.h"
#include "modrix/core/ObjectManager.h"
#include "modrix/core/StringAttributeDefinition.h"
#include "modrix/protocol/InvokeOperationRequest.h"
#include "modrix/protocol/ProtocolValue.h"
#include "plugin/PluginAudioThreadContextManager.h"
#include "support/SharedMemoryWatch.h"
#include "support/TempDir.h"
#include "tmo/control/DecimalValueType.h"
#include "tmo/core/AudioBusType.h"
#include "tmo/core/AudioDestination.h"
#include "tmo/core/AudioSource.h"
#include "tmo/control/DecimalValueAtom.h"
#include "tmo/core/MonitorMode.h"
#include "tmo/core/PanValueAtom.h"
#include "tmo/core/TamsoCoreModule.h"
#include "tmo/core/TrackPostFaderAudioSource.h"
#include "tmo/core/Vst2PluginDevice.h"
#include "tmo/master/Transport.h"
#include "tmo/routing/EngineHardwareAudioDestination.h"
#include "tmo/routing/EngineHardwareAudioSource.h"
#include "tmo/routing/SourceSelector.h"
#include "tmo/routing/TrackAudioDestination.h"
#include "tmo/core/VolumeValueAtom.h"
#include "tmo/core/DeviceEnabledValueAtom.h"
#include "tmo/device/Device.h"
#include "tmo/device/DeviceChain.h"
#include "tmo/device/NestedDeviceChainSlot.h"
#include "tmo/device/NestedDeviceChain.h"
#include "tmo/document/TamsoDocument.h"
#include "tmo/hardware/DummyAudioHostApiIoDevice.h"
#include "tmo/plugin/PluginDeviceContentsNode.h"
#include "tmo/plugin/PluginManager.h"
#include "tmo/plugin/Vst2PluginDeviceContents.h"
#include "tmo/test/RequiredTargets.h"
#include "tmo/test/TrackDocument.h"
#include "tmo/track/Track.h"
#include "tmo/track/TrackGroup.h"
#include "tmo/track/TrackMixerModule.h"

namespace tmo::core {
namespace {

using base::core::SmartPtr;
using base::core::String;
using modrix::core::ModelObject;
using tmo::test::member;
using tmo::test::storeRelationship;

constexpr float INPUT = 0.5f;

// Contents of the test format: its "latency" plug-in. Notes the node's
// reports of readiness to restart and of an unload as they reach it.
class LatencyContents final : public Vst2PluginDeviceContents {
public:
    explicit LatencyContents(modrix::core::ClassDefinition* c) : mClass(c) {}
    modrix::core::ClassDefinition* getClassDefinition() const override { return mClass; }
    uint8_t getPluginApiType() const override { return 200; }
    String getPluginDeviceId() const override { return String("latency"); }
    void handleNodeMessage(uint32_t messageId, engine::ArgumentsToObject* arguments) override
    {
        if (messageId == READY_TO_RESTART_REPORT) {
            readyReports.fetch_add(1);
        } else if (messageId == UNLOADED_REPORT && arguments != nullptr && arguments->count >= 1) {
            unloaded.store(arguments->getInt(0));
        }
        Vst2PluginDeviceContents::handleNodeMessage(messageId, arguments);
    }
    std::atomic<int> readyReports{0};
    std::atomic<int32_t> unloaded{-1}; // the request id of the node's last unload report

private:
    modrix::core::ClassDefinition* mClass;
};

class LatencyContentsClass final : public Vst2PluginDeviceContentsClass {
public:
    LatencyContentsClass() : Vst2PluginDeviceContentsClass(String("test_latency_plugin_device_contents"), 990601) {}
    bool isAbstract() const override { return false; }
    ModelObject* newInstance() override { return new LatencyContents(this); }
    void linkSuperclass() override { setSuperclass(TamsoCoreModule::instance->vst2PluginDeviceContentsClass.get()); }
};

modrix::core::ClassDefinition* latencyContentsClass()
{
    static modrix::core::ClassDefinition* made = [] {
        test::engineModel();
        auto* c = new LatencyContentsClass();
        SmartPtr<modrix::core::ModuleDefinition> module(new modrix::core::ModuleDefinition(String("plugin_live_test")));
        module->addClass(c);
        test::addTestModule(*module);
        module->addRequiredModule(TamsoCoreModule::instance);
        c->linkSuperclass();
        c->defineProperties();
        return c;
    }();
    return made;
}

// The real-time dummy device: every input channel carries INPUT, and the
// left output's frames are kept.
class ConstantDevice final : public preferences::DummyAudioHostApiIoDevice {
public:
    ConstantDevice() : DummyAudioHostApiIoDevice(48000, 256, 2, 2)
    {
        setRealtime(true);
        left.reserve(48000 * 120);
    }
    void readInput(engine::AudioBuffer* buffer, const int32_t*, int32_t count, uint32_t frames, uint32_t) override
    {
        buffer->layout = buffer->channelCount();
        for (uint32_t f = 0; f < frames; ++f) {
            for (int32_t k = 0; k < count; ++k) {
                buffer->samples()[f * buffer->channelCount() + uint32_t(k)] = INPUT;
            }
        }
    }
    void writeOutput(const engine::AudioBuffer* buffer, const int32_t* channels, int32_t count, uint32_t frames,
                     uint32_t) override
    {
        for (int32_t k = 0; k < count; ++k) {
            if (channels[k] != 0) {
                continue;
            }
            std::lock_guard<std::mutex> lock(mutex);
            for (uint32_t f = 0; f < frames && left.size() < left.capacity(); ++f) {
                left.push_back(buffer->isCompressed() ? buffer->samples()[k]
                                                      : buffer->samples()[std::size_t(f) * buffer->frameStride() + k]);
            }
        }
    }
    std::vector<float> taken()
    {
        std::lock_guard<std::mutex> lock(mutex);
        return left;
    }

private:
    std::mutex mutex;
    std::vector<float> left;
};

ModelObject* addBus(ModelObject* document, const char* list, modrix::core::ClassDefinition* c,
                    std::vector<unsigned char> channels, uint32_t& nextId)
{
    SmartPtr<ModelObject> bus = test::makeWithRequiredTargets(c, nextId);
    storeRelationship(document, list, bus.get());
    member<modrix::core::ByteArrayAttributeDefinition>(bus.get(), "channel_routing")->getValueReference(bus.get()) =
        std::move(channels);
    return bus.get();
}

// The project as the user interface serves it: the audio track monitors
// hardware inputs 0 and 1 into the master, which plays on outputs 0 and 1
// through its chain's plug-in device.
struct LiveDocument {
    test::TrackDocument d = test::makeTrackDocument();
    std::vector<SmartPtr<ModelObject>> held;
    int32_t contentsId = 0;

    LiveDocument()
    {
        TamsoCoreModule& m = *TamsoCoreModule::instance;
        uint32_t nextId = 60000;
        storeRelationship(d.master, "transport", d.document->getTransport());
        ModelObject* in = addBus(d.document, "engine_hardware_audio_sources", m.engineHardwareAudioSourceClass.get(),
                                 {0, 1}, nextId);
        ModelObject* out = addBus(d.document, "engine_hardware_audio_destinations",
                                  m.engineHardwareAudioDestinationClass.get(), {0, 1}, nextId);
        static_cast<AudioSource*>(in)->setAudioBusType(AudioBusType::stereo);
        static_cast<AudioDestination*>(out)->setAudioBusType(AudioBusType::stereo);
        auto* masterInput = static_cast<AudioDestination*>(d.master->getInputSummationPoint());
        masterInput->clearSources();
        storeRelationship(masterInput, "sources", d.audio->getPostFaderSource());
        storeRelationship(out, "sources", d.master->getPostFaderSource());
        for (Track* track : {d.audio, d.instrument, d.effect}) {
            storeRelationship(d.master, "prerequisite_tracks", track);
        }
        storeRelationship(d.effect, "prerequisite_tracks", d.audio);
        storeRelationship(d.audio->getTrackSource(), "engine_source", in);
        for (Track* track : {d.master, d.audio}) {
            test::monitorInStereo(track);
            test::setRange(track->getMixer()->getVolume(), 0.0, 2.0, 1.0);
        }
        static_cast<TrackGroup*>(d.document->getTrackGroup())->setActive(true);

        DeviceChain* chain = d.master->getDeviceChain();
        held.push_back(test::makeWithRequiredTargets(m.vst2PluginDeviceClass.get(), nextId));
        ModelObject* device = held.back().get();
        held.push_back(test::makeWithRequiredTargets(latencyContentsClass(), nextId));
        ModelObject* contents = held.back().get();
        held.push_back(test::makeWithRequiredTargets(m.nestedDeviceChainClass.get(), nextId));
        storeRelationship(static_cast<PluginDeviceContents*>(contents)->getOutputFxChain(), "nested_device_chain",
                          held.back().get());
        storeRelationship(device, "device_contents", contents);
        test::makePluginDeviceReady(device);
        storeRelationship(chain, "devices", device);
        storeRelationship(chain, "playback_devices", device);
        contentsId = int32_t(contents->getObjectId());
    }
};

int32_t operation(const char* name)
{
    return latencyContentsClass()->getMember(String(name))->getMemberId();
}

void addArgument(modrix::protocol::InvokeOperationRequest& call, base::core::Object* boxed)
{
    SmartPtr<base::core::Object> held(boxed);
    call.insertIntoArguments(modrix::protocol::ProtocolValue::createFromObject(held.get(), nullptr).get(),
                             call.getArgumentsCount());
}

// The user interface invokes `name` on the contents.
struct Ui {
    test::LiveProject& project;
    int32_t contents;

    SmartPtr<modrix::protocol::InvokeOperationRequest> call(const char* name)
    {
        SmartPtr<ModelObject> made = test::operationCall(contents, operation(name));
        return SmartPtr<modrix::protocol::InvokeOperationRequest>(
            static_cast<modrix::protocol::InvokeOperationRequest*>(made.get()));
    }
    void load(int32_t requestId, const std::string& group)
    {
        auto request = call("ask_engine_to_load_plugin");
        addArgument(*request, new base::core::Int32(requestId));
        addArgument(*request, new base::core::Value<String>(String(QUONTA_TEST_PLUGIN_LIBRARY)));
        addArgument(*request, base::core::BoolObject::valueOf(true));  // native
        addArgument(*request, base::core::BoolObject::valueOf(false)); // not DPI-aware
        addArgument(*request, new base::core::Value<String>(String("")));
        addArgument(*request, new base::core::Value<String>(String(group.c_str())));
        addArgument(*request, base::core::BoolObject::valueOf(false)); // in a host process
        project.send(request.get());
    }
    void withId(const char* name, int32_t requestId)
    {
        auto request = call(name);
        addArgument(*request, new base::core::Int32(requestId));
        project.send(request.get());
    }
    void debugAction(const char* action)
    {
        auto request = call("ask_engine_to_invoke_debug_action");
        addArgument(*request, new base::core::Value<String>(String(action)));
        project.send(request.get());
    }
    // "call <contents> <operation>" and its arguments' text.
    std::string line(const char* name, const std::string& arguments = "") const
    {
        return "call " + std::to_string(contents) + " " + std::to_string(operation(name)) +
               (arguments.empty() ? "" : " " + arguments);
    }
    // How many lines read so far start with line(name, arguments).
    std::size_t count(const char* name, const std::string& arguments = "") const
    {
        const std::string start = line(name, arguments);
        return std::size_t(std::count_if(project.sent.begin(), project.sent.end(),
                                         [&](const std::string& l) { return l.rfind(start, 0) == 0; }));
    }
    // Reads until `name` (with `arguments`) has been read `times` times,
    // answering each restart's new parameter list as the user interface does.
    bool await(const char* name, const std::string& arguments = "", std::size_t times = 1)
    {
        std::size_t answered = count("end_define_parameters");
        return project.awaitSent([&](const std::vector<std::string>&) {
            const std::size_t defined = count("end_define_parameters");
            for (; answered < defined; ++answered) {
                if (project.sent.empty()) {
                    break;
                }
                const std::string restarting = line("end_define_parameters");
                for (auto it = project.sent.rbegin(); it != project.sent.rend(); ++it) {
                    if (it->rfind(restarting, 0) == 0) {
                        if (it->size() >= 4 && it->compare(it->size() - 4, 4, "true") == 0) {
                            project.send(call("ask_engine_to_restart_processing_after_parameters_updated").get());
                        }
                        break;
                    }
                }
            }
            return count(name, arguments) >= times;
        });
    }
};

// The test's contents as the engine holds it; on the manager thread only.
LatencyContents* engineContents(test::LiveProject& project, int32_t id)
{
    return dynamic_cast<LatencyContents*>(project.documentClient()->getObjectById(uint32_t(id)));
}

// Runs `body` inside an event of the project's object manager.
void inEvent(test::LiveProject& project, const std::function<void()>& body)
{
    project.onManagerThread([&] {
        modrix::core::ObjectManager* manager = project.documentClient()->getObjectManager();
        manager->beginEvent();
        body();
        manager->endEvent();
    });
}

uint64_t fiveSeconds()
{
    return 5000;
}

bool processGone(int32_t pid)
{
    return !std::filesystem::exists("/proc/" + std::to_string(pid) + "/exe");
}

bool eventually(const std::function<bool()>& done, int seconds = 30)
{
    const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    while (!done()) {
        if (std::chrono::steady_clock::now() > limit) {
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return true;
}

TEST(PluginDeviceLive, ALatencyChangeFadesOutAndInAnUnloadAnswersAndACrashIsReportedWhileInTheProject)
{
    latencyContentsClass();
    // A crashing host leaves its dump files where it runs.
    base::core::test::TempDir directory;
    const std::filesystem::path previous = std::filesystem::current_path();
    directory.enter();
    base::core::test::SharedMemoryWatch watch;
    plugin::PluginAudioThreadContextManager::initServer(2);
    SmartPtr<ConstantDevice> device(new ConstantDevice());
    device->open();
    device->start();
    LiveDocument document;
    std::vector<int32_t> hosts;
    {
        SmartPtr<test::ConfigurationWithDevice> configuration(new test::ConfigurationWithDevice());
        configuration->useDevice(device.get());
        for (const char* executable : {"plugin_host_executable_non_native", "plugin_host_executable_native"}) {
            member<modrix::core::StringAttributeDefinition>(configuration.get(), executable)
                ->storeValue(configuration.get(), String(QUONTA_TEST_PLUGIN_HOST_PROGRAM));
        }
        test::LiveProject project(configuration.get(), document.d.root.get());
        ASSERT_TRUE(project.connected());
        Ui ui{project, document.contentsId};
        const std::string group = "live-test-" + std::to_string(::getpid());
        auto hostPid = [&] {
            int32_t pid = 0;
            project.onManagerThread([&] {
                if (LatencyContents* c = engineContents(project, ui.contents)) {
                    if (c->getPluginHostProxy() != nullptr) {
                        pid = c->getPluginHostProxy()->getHostProcessId();
                    }
                }
            });
            return pid;
        };

        // The load; the plug-in's first block asks for the restart, which
        // the user interface hears as the new latency.
        ui.load(11, group);
        ASSERT_TRUE(ui.await("engine_loaded_plugin", "11")) << "not loaded";
        hosts.push_back(hostPid());
        ASSERT_GT(hosts.back(), 0);
        EXPECT_NE(hosts.back(), ::getpid());
        EXPECT_EQ(ui.count("engine_loading_plugin", "11 " + std::to_string(hosts.back())), 1u);
        ASSERT_TRUE(ui.await("set_plugin_latency", "64")) << "no restart reached the user interface";
        int ready = 0;
        project.onManagerThread([&] {
            if (LatencyContents* c = engineContents(project, ui.contents)) {
                ready = c->readyReports.load();
            }
        });
        EXPECT_EQ(ready, 1) << "the node reports its readiness once";

        // What was heard: the plug-in's steady output, a fade to silence
        // over 20 ms and, once the new link arrives, a fade back in.
        const float rate = std::nextafter(50.0f, 0.0f) / 48000.0f;
        std::vector<float> heard;
        std::size_t from = 0, down = 0, up = 0;
        float steady = 0.0f;
        auto analyse = [&] {
            heard = device->taken();
            const auto first = std::find_if(heard.begin(), heard.end(), [](float x) { return x != 0.0f; });
            if (first == heard.end()) {
                return false;
            }
            steady = *first;
            const auto fading = std::find_if(first, heard.end(), [&](float x) { return x < steady; });
            const auto back = std::find_if(fading + std::min<std::ptrdiff_t>(heard.end() - fading, 960), heard.end(),
                                           [](float x) { return x != 0.0f; });
            if (fading == heard.end() || back == heard.end() || heard.end() - back < 2048) {
                return false;
            }
            from = std::size_t(first - heard.begin());
            down = std::size_t(fading - heard.begin());
            up = std::size_t(back - heard.begin());
            return true;
        };
        ASSERT_TRUE(eventually(analyse)) << heard.size() << " frames heard";
        ASSERT_GT(steady, 0.0f);
        for (std::size_t f = from; f < down; ++f) {
            ASSERT_EQ(heard[f], steady) << "frame " << f << " before the fade";
        }
        // The gain reaches 0 one step past 20 ms (the rate lies just below 1/960).
        const std::vector<float> out = test::fadeGains(1.0f, -rate, 961);
        ASSERT_EQ(out[960], 0.0f);
        for (std::size_t k = 0; k < out.size(); ++k) {
            ASSERT_NEAR(heard[down + k], steady * out[k], 2e-6f * steady) << "fading out, frame " << k;
        }
        EXPECT_EQ(heard[down + 960], 0.0f) << "silent after twenty milliseconds and a frame";
        for (std::size_t f = down + 961; f < up; ++f) {
            ASSERT_EQ(heard[f], 0.0f) << "frame " << f << " between the fades";
        }
        const std::vector<float> in = test::fadeGains(0.0f, rate, 962);
        for (std::size_t k = 0; k < 960; ++k) {
            ASSERT_NEAR(heard[up + k], steady * in[k], 2e-6f * steady) << "fading in, frame " << k;
        }
        EXPECT_EQ(heard[up + 961], steady) << "whole again";

        // An unload; a restart asked for while it is pending is ignored.
        inEvent(project, [&] {
            LatencyContents* c = engineContents(project, ui.contents);
            ASSERT_NE(c, nullptr);
            c->askEngineToUnloadPlugin(15);
            ASSERT_TRUE(c->isUnloadPending());
            c->requestRestartProcessing();
        });
        ASSERT_TRUE(ui.await("engine_unloaded_plugin", "15"));
        project.onManagerThread([&] {
            LatencyContents* c = engineContents(project, ui.contents);
            ASSERT_NE(c, nullptr);
            ready = c->readyReports.load();
            EXPECT_EQ(c->unloaded.load(), 15) << "the node's unload report";
            EXPECT_FALSE(c->hasPluginInstance());
        });
        EXPECT_EQ(ready, 1) << "no restart during the unload";
        EXPECT_EQ(ui.count("set_plugin_latency", "64"), 1u);

        // A crash in a new host is reported with the load request's id.
        ui.load(21, group);
        ASSERT_TRUE(ui.await("engine_loaded_plugin", "21"));
        hosts.push_back(hostPid());
        ASSERT_TRUE(ui.await("set_plugin_latency", "64", 2)) << "the new instance restarts too";
        ui.debugAction("simulate-crash");
        ASSERT_TRUE(ui.await("plugin_host_crashed", "21"));
        EXPECT_TRUE(eventually([&] { return processGone(hosts.back()); }));

        // A process call that hangs in the host, on the node's clock set to
        // the test's: reported once, only past a second; the host killed, its
        // crash is reported and no hang after it.
        ui.load(41, group);
        ASSERT_TRUE(ui.await("engine_loaded_plugin", "41"));
        hosts.push_back(hostPid());
        ASSERT_TRUE(ui.await("set_plugin_latency", "64", 3));
        PluginDeviceContentsNode::setClock(&fiveSeconds);
        ui.debugAction("simulate-audio-hang");
        // The host handles its requests in order: once the ping is answered
        // its next process call hangs.
        ui.withId("ask_engine_to_ping_plugin_host", 51);
        ASSERT_TRUE(ui.await("engine_pinged_plugin_host", "51"));
        // A call that still runs after a tenth of a second is the hung one.
        auto startedAt = [&] {
            uint64_t started = 0;
            project.onManagerThread([&] {
                if (LatencyContents* c = engineContents(project, ui.contents)) {
                    started = c->getProcessingStartTime();
                }
            });
            return started;
        };
        ASSERT_TRUE(eventually([&] {
            if (startedAt() != 5000) {
                return false;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
            return startedAt() == 5000;
        }));
        const int32_t hungPid = hosts.back();
        auto check = [&](int64_t now) {
            bool hung = false;
            inEvent(project, [&] {
                hung = engineContents(project, ui.contents)->checkPluginIsResponding(now, hungPid, false, 1);
            });
            return hung;
        };
        EXPECT_FALSE(check(6000)) << "a second is not past a second";
        EXPECT_TRUE(eventually([&] { return check(6001); }));
        EXPECT_TRUE(check(9000));
        ASSERT_TRUE(ui.await("plugin_hung_while_processing_audio", std::to_string(hungPid)));
        ::kill(hungPid, SIGKILL);
        ASSERT_TRUE(ui.await("plugin_host_crashed", "41"));
        EXPECT_FALSE(check(12000));
        PluginDeviceContentsNode::setClock(nullptr);
        ui.withId("ask_engine_to_ping_plugin_host", 52); // no instance: answered at once
        ASSERT_TRUE(ui.await("engine_pinged_plugin_host", "52"));
        EXPECT_EQ(ui.count("plugin_hung_while_processing_audio"), 1u) << "no hang reported after the crash";

        // Once the device has left the project its host's death is not reported.
        ui.load(31, group);
        ASSERT_TRUE(ui.await("engine_loaded_plugin", "31"));
        hosts.push_back(hostPid());
        ASSERT_NE(hosts.back(), hosts[1]);
        inEvent(project, [&] {
            auto* chain = static_cast<DeviceChain*>(project.document()->getTrackGroup()->getMasterTrack()->getDeviceChain());
            chain->clearPlaybackDevices();
            chain->clearDevices();
        });
        project.onManagerThread([&] {
            EXPECT_TRUE(engineContents(project, ui.contents) == nullptr ||
                        engineContents(project, ui.contents)->isDetached());
        });
        if (!processGone(hosts.back())) {
            ::kill(hosts.back(), SIGKILL);
        }
        EXPECT_TRUE(eventually([&] { return processGone(hosts.back()); }));
        // Whatever the manager still had to tell has been told by the time
        // it has let the dead host's provider go.
        EXPECT_TRUE(eventually([&] {
            std::size_t providers = 1;
            project.onManagerThread([&] { providers = PluginManager::getInstance().getRemoteProviderCount(); });
            return providers == 0;
        }));
        project.readFor(200);
        EXPECT_EQ(ui.count("plugin_host_crashed", "31"), 0u) << "nothing to a device that has gone";
    }
    device->stop();
    device->close();
    for (int32_t pid : hosts) {
        EXPECT_TRUE(eventually([&] { return processGone(pid); })) << "host " << pid;
    }
    plugin::PluginAudioThreadContextManager::release();
    EXPECT_EQ(watch.left(), std::vector<std::string>{}) << "left in /dev/shm";
    std::filesystem::current_path(previous);
}

} // namespace
} // namespace tmo::core
