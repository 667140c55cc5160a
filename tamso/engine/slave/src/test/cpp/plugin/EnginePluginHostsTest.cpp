// How the engine and the plug-in manager meet: a logged-in project gives the
// manager its host programs, its audio device and its thread, and sets up
// the in-process host; the engine's watchdog hooks and the document's focus
// reach the manager inside an event; a render's end shuts its hosts down
// instead of leaving them to die with the engine.

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <functional>
#include <future>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "RenderQueueSession.h"
#include "RenderSession.h"
#include "base/core/PrimitiveValue.h"
#include "configuration/ConfigurationSession.h"
#include "document/LiveProject.h"
#include "modrix/core/Int32AttributeDefinition.h"
#include "modrix/core/ObjectManager.h"
#include "modrix/core/StringAttributeDefinition.h"
#include "modrix/protocol/InvokeOperationRequest.h"
#include "modrix/protocol/ProtocolValue.h"
#include "modrix/testserver/TestServerConnection.h"
#include "plugin/PluginAudioThreadContextManager.h"
#include "plugin/PluginHost.h"
#include "plugin/RemotePluginHostProxy.h"
#include "startup/EngineProgramPath.h"
#include "support/TempDir.h"
#include "tmo/configuration/EngineSettings.h"
#include "tmo/core/TamsoCoreModule.h"
#include "tmo/device/DeviceChain.h"
#include "tmo/document/TamsoDocument.h"
#include "tmo/core/Vst2PluginDevice.h"
#include "tmo/engine/EnginePluginHosts.h"
#include "tmo/engine/TamsoEngine.h"
#include "tmo/hardware/DummyAudioHostApiIoDevice.h"
#include "tmo/plugin/PluginManager.h"
#include "tmo/plugin/Vst2PluginDeviceContents.h"
#include "tmo/startup/EngineProcess.h"
#include "tmo/test/TrackDocument.h"
#include "tmo/test/RequiredTargets.h"
#include "tmo/track/Track.h"
#include "tmo/track/TrackGroup.h"

namespace tmo::core {
namespace {

using base::core::SmartPtr;
using base::core::String;

bool eventually(const std::function<bool()>& done)
{
    for (int i = 0; i < 1000 && !done(); ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return done();
}

// The engine program's in-process host: its loop on a main thread of its own.
struct InProcessHost {
    InProcessHost()
    {
        thread = std::thread([this] {
            host = new plugin::PluginHost(false);
            ready.store(true);
            host->runMessageLoop();
        });
        while (!ready.load()) {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    }
    ~InProcessHost()
    {
        host->quit();
        thread.join();
        host = nullptr;
    }
    // Runs `look` on the host's main thread and waits for its answer.
    bool onMainThread(const std::function<bool()>& look)
    {
        auto answer = std::make_shared<std::promise<bool>>();
        host->asyncExecFunction([answer, look] { answer->set_value(look()); });
        return answer->get_future().get();
    }
    std::atomic<bool> ready{false};
    SmartPtr<plugin::PluginHost> host;
    std::thread thread;
};

// Stands in for the manager: what reached it, and whether an event of the
// document's object manager was open then.
struct RecordingHosts : EnginePluginHosts {
    bool checkPluginsAreResponding(std::int64_t now) override
    {
        calls.push_back("check " + std::to_string(now) + inEvent());
        return true;
    }
    void clearPluginNotRespondingStates() override { calls.push_back("clear" + inEvent()); }
    void setRealtimeRendering(bool realtime) override { calls.push_back(std::string("realtime ") + (realtime ? "1" : "0")); }
    void activateAppGUI() override { calls.push_back("activate"); }
    void deactivateAppGUI() override { calls.push_back("deactivate"); }
    std::string inEvent() const { return objects != nullptr && objects->getEventDepth() > 0 ? " in event" : ""; }
    modrix::core::ObjectManager* objects = nullptr;
    std::vector<std::string> calls;
};

SmartPtr<modrix::core::ModelObject> servedDocument()
{
    test::engineModel();
    uint32_t nextId = 1;
    return test::makeWithRequiredTargets(TamsoCoreModule::instance->tamsoDocumentClass.get(), nextId);
}

TEST(EnginePluginHosts, ALoggedInProjectLinksTheManagerAndTheInProcessHostUntilItGoes)
{
    PluginManager& manager = PluginManager::getInstance();
    InProcessHost inProcess;
    const bool traced = engine_configuration::shouldTraceInPluginHost.exchange(true);
    SmartPtr<preferences::DummyAudioHostApiIoDevice> device(
        new preferences::DummyAudioHostApiIoDevice(48000, 512, 2, 2));
    device->open();
    device->start();
    SmartPtr<modrix::core::ModelObject> served = servedDocument();
    {
        SmartPtr<test::ConfigurationWithDevice> configuration(new test::ConfigurationWithDevice());
        configuration->useDevice(device.get());
        test::member<modrix::core::StringAttributeDefinition>(configuration.get(), "plugin_host_executable_non_native")
            ->storeValue(configuration.get(), String("/opt/host-32"));
        test::member<modrix::core::StringAttributeDefinition>(configuration.get(), "plugin_host_executable_native")
            ->storeValue(configuration.get(), String("/opt/host"));
        test::LiveProject project(configuration.get(), served.get());
        ASSERT_TRUE(project.connected());

        // Executables at login; a new host's audio set-up is the engine's device.
        EXPECT_EQ(manager.getExecutable(false).toStdString(), "/opt/host-32");
        EXPECT_EQ(manager.getExecutable(true).toStdString(), "/opt/host");
        PluginManager::HostAudioSetup setup;
        ASSERT_TRUE(manager.getAudioSetup(setup));
        EXPECT_EQ(setup.sampleRate, 48000);
        EXPECT_EQ(setup.deviceBlockSize, 512);
        EXPECT_EQ(setup.deviceKind, 1);
        EXPECT_EQ(setup.deviceIdentifier.toStdString(), "dummy");
        EXPECT_EQ(setup.deviceName.toStdString(), "dummy");
        EXPECT_EQ(setup.options.toStdString(), "trace");
        // A host's death is handled on the project's thread.
        std::promise<std::thread::id> ranOn;
        ASSERT_TRUE(manager.post([&] { ranOn.set_value(std::this_thread::get_id()); }));
        std::thread::id managerThread;
        project.onManagerThread([&] { managerThread = std::this_thread::get_id(); });
        EXPECT_EQ(ranOn.get_future().get(), managerThread);

        // The in-process host runs at the engine's rate and block on its pool.
        plugin::PluginHost& host = *inProcess.host;
        EXPECT_EQ(host.getSetupSampleRate(), 48000);
        EXPECT_EQ(host.getSetupBlockSize(), 512);
        // What the set-up job wrote is the host main thread's: read there.
        ASSERT_TRUE(eventually([&] {
            return inProcess.onMainThread([&] { return host.getAudioDeviceKind() == 1 && host.getThreadPool() != nullptr; });
        }));
        EXPECT_TRUE(inProcess.onMainThread(
            [&] { return host.getAudioDeviceName().toStdString() == "dummy" && host.getBlockSize() == 512; }));

        // The watchdog's hooks and the focus reach the process's hosts.
        RecordingHosts hosts;
        setProcessPluginHosts(&hosts);
        bool blamed = false;
        project.onManagerThread([&] {
            TamsoDocument* document = project.document();
            hosts.objects = modrix::core::ObjectManager::findObjectManager(document);
            TamsoEngine* engine = project.documentClient()->getEngine();
            blamed = engine->checkPluginHosts(77);
            engine->clearPluginNotRespondingStates();
            engine->setRealtimeRendering(false);
            document->applicationHasBecomeActive();
            document->applicationWillBecomeInactive();
        });
        setProcessPluginHosts(&manager);
        EXPECT_TRUE(blamed);
        EXPECT_EQ(hosts.calls, (std::vector<std::string>{"check 77 in event", "clear in event", "realtime 0",
                                                         "activate", "deactivate"}));

        // Keyboard note input set on the configuration reaches the manager.
        configuration->setIsComputerKeyboardNoteInputEnabled(true);
        EXPECT_TRUE(manager.isComputerKeyboardNoteInputEnabled());
        configuration->setIsComputerKeyboardNoteInputEnabled(false);
        EXPECT_FALSE(manager.isComputerKeyboardNoteInputEnabled());
    }
    // The engine went: no host can be started for it, nothing is posted to
    // its thread, and in-process plug-ins no longer reach its pool.
    PluginManager::HostAudioSetup setup;
    EXPECT_FALSE(manager.getAudioSetup(setup));
    EXPECT_FALSE(manager.post([] {}));
    EXPECT_TRUE(eventually([&] { return inProcess.onMainThread([&] { return inProcess.host->getThreadPool() == nullptr; }); }));
    // Without the manager the hooks answer nothing.
    setProcessPluginHosts(nullptr);
    EXPECT_EQ(processPluginHosts(), nullptr);
    setProcessPluginHosts(&manager);
    engine_configuration::shouldTraceInPluginHost.store(traced);
    device->stop();
    device->close();
}

// A device of the manager's: its host's death is all it hears of here.
struct HostUser : PluginHostProxyUser {
    void onPluginHostDied() override { ++died; }
    bool checkPluginIsResponding(std::int64_t, std::int32_t, bool, std::int32_t) override { return false; }
    bool isMarkedNotResponding() const override { return false; }
    void clearPluginNotResponding() override {}
    int died = 0;
};

// The user interface goes while a host hangs (stopped: it reads nothing).
// The engine's end of the mode shuts its hosts down on the project's thread,
// where the broken connection is handled: the hung host gets its proxy's
// timeout (15 s, shortened here), is killed and reaped, and the mode's end
// goes on.
TEST(EnginePluginHosts, AModesEndKillsAHungHostOnceItsProxysTimeoutPassed)
{
    PluginManager& manager = PluginManager::getInstance();
    // The shared audio memory and the proxies' timeout are the test's only while it runs.
    struct Setting {
        Setting()
        {
            plugin::PluginAudioThreadContextManager::initServer(1);
            plugin::RemotePluginHostProxy::setShutdownTimeoutOfNewProxies(std::chrono::milliseconds(300));
        }
        ~Setting()
        {
            plugin::RemotePluginHostProxy::setShutdownTimeoutOfNewProxies(
                plugin::RemotePluginHostProxy::DEFAULT_SHUTDOWN_TIMEOUT);
            plugin::PluginAudioThreadContextManager::release();
            objectManagerThread.store(nullptr);
        }
    } setting;
    SmartPtr<preferences::DummyAudioHostApiIoDevice> device(
        new preferences::DummyAudioHostApiIoDevice(48000, 512, 2, 2));
    device->open();
    device->start();
    SmartPtr<modrix::core::ModelObject> served = servedDocument();
    SmartPtr<test::ConfigurationWithDevice> configuration(new test::ConfigurationWithDevice());
    configuration->useDevice(device.get());
    for (const char* member : {"plugin_host_executable_non_native", "plugin_host_executable_native"}) {
        test::member<modrix::core::StringAttributeDefinition>(configuration.get(), member)
            ->storeValue(configuration.get(), String(QUONTA_TEST_PLUGIN_HOST_PROGRAM));
    }
    HostUser user;
    std::int32_t pid = 0;
    {
        test::LiveProject project(configuration.get(), served.get());
        ASSERT_TRUE(project.connected());
        objectManagerThread.store(&project.managerThread());
        // Started on the thread the engine starts its hosts on.
        project.onManagerThread([&] {
            SmartPtr<plugin::PluginHostProxy> proxy =
                manager.getRemoteProvider(true, false, String("hung"))->getPluginHostProxy(&user);
            pid = proxy->getHostProcessId();
        });
        ASSERT_GT(pid, 0);
        ::kill(pid, SIGSTOP);
        testing::internal::CaptureStderr();
        const auto dropped = std::chrono::steady_clock::now();
        project.dropUserInterface();
        EXPECT_TRUE(eventually([&] { return !std::filesystem::exists("/proc/" + std::to_string(pid)); }));
        // Far within the 15 s a host proxy gives a host outside tests.
        EXPECT_LT(std::chrono::steady_clock::now() - dropped, std::chrono::seconds(2));
        project.onManagerThread([] {}); // the shutdown's event has ended
        const std::string err = testing::internal::GetCapturedStderr();
        EXPECT_NE(err.find("Plugin host did not exit within 300 ms of its shutdown request"), std::string::npos) << err;
        EXPECT_EQ(err.find("Plugin hosts did not shut down"), std::string::npos) << err;
        objectManagerThread.store(nullptr);
    }
    EXPECT_EQ(manager.getRemoteProviderCount(), 0u);
    EXPECT_EQ(user.died, 0);
    device->stop();
    device->close();
}

constexpr int32_t LOAD = 3138;
constexpr int32_t LOADING = 12321;
constexpr int32_t LOADED = 6947;

void addArgument(modrix::protocol::InvokeOperationRequest& call, base::core::Object* boxed)
{
    SmartPtr<base::core::Object> held(boxed);
    call.insertIntoArguments(modrix::protocol::ProtocolValue::createFromObject(held.get(), nullptr).get(),
                             call.getArgumentsCount());
}

// A VST 2 device on the master chain, loaded into a real test host; then the
// user interface goes (the project's connection in render mode, the
// configuration's in normal mode, which ends the process at once). Either
// way the engine shuts the host down (it exits 0) instead of leaving it to
// die with the thread that started it.
TEST(EnginePluginHosts, EitherModesEndShutsItsHostsDown)
{
    const char* library = "/usr/lib/vst/MaFreeverb-vst.so";
    if (::access(library, R_OK) != 0) {
        GTEST_SKIP() << library << " is not installed";
    }
    for (const bool normalMode : {false, true}) {
        SCOPED_TRACE(normalMode ? "normal mode" : "render mode");
        base::core::test::TempDir directory;
        const std::string path = directory.file("master.wav");
        int32_t contentsId = 0;
        std::vector<SmartPtr<modrix::core::ModelObject>> held;
        test::EngineCalls calls;
        bool loaded = false;
        test::RenderSessionScript script;
        script.pluginHost = QUONTA_TEST_PLUGIN_HOST_PROGRAM;
        if (normalMode) {
            script.configuration = test::configurationTree(true, test::RENDER_SESSION_PROJECT_ID);
            for (const char* member : {"plugin_host_executable_non_native", "plugin_host_executable_native"}) {
                test::member<modrix::core::StringAttributeDefinition>(script.configuration.get(), member)
                    ->storeValue(script.configuration.get(), String(QUONTA_TEST_PLUGIN_HOST_PROGRAM));
            }
        }
        script.prepare = [&](modrix::core::ModelObject& document, uint8_t* chunk) {
            test::prepareMilestoneProject(document, chunk, path, !normalMode);
            TamsoCoreModule& m = *TamsoCoreModule::instance;
            auto* group = static_cast<TrackGroup*>(static_cast<TamsoDocument&>(document).getTrackGroup());
            DeviceChain* chain = group->getMasterTrack()->getDeviceChain();
            uint32_t nextId = 90000;
            held.push_back(test::makeWithRequiredTargets(m.vst2PluginDeviceClass.get(), nextId));
            modrix::core::ModelObject* device = held.back().get();
            held.push_back(test::makeWithRequiredTargets(m.vst2PluginDeviceContentsClass.get(), nextId));
            modrix::core::ModelObject* contents = held.back().get();
            test::storeRelationship(device, "device_contents", contents);
            test::storeRelationship(chain, "devices", device);
            test::storeRelationship(chain, "playback_devices", device);
            contentsId = static_cast<int32_t>(contents->getObjectId());
        };
        script.run = [&](modrix::testserver::TestServerConnection& connection, uint8_t*) {
            SmartPtr<modrix::protocol::InvokeOperationRequest> load(new modrix::protocol::InvokeOperationRequest());
            load->initRelationships();
            load->setTargetObjectId(contentsId);
            load->setOperationId(LOAD);
            addArgument(*load, new base::core::Int32(42));
            addArgument(*load, new base::core::Value<String>(String(library)));
            addArgument(*load, base::core::BoolObject::valueOf(true));  // native
            addArgument(*load, base::core::BoolObject::valueOf(false)); // not DPI-aware
            addArgument(*load, new base::core::Value<String>(String("")));
            addArgument(*load, new base::core::Value<String>(String("mode-end")));
            addArgument(*load, base::core::BoolObject::valueOf(false)); // in a host process
            connection.send(load.get());
            loaded = test::awaitCall(connection, contentsId, LOADED, calls);
        };
        auto [result, log] = test::runLoggedRenderSession(test::engineProgram(), script);
        ASSERT_TRUE(result.connected) << log;
        ASSERT_TRUE(loaded) << log;
        const test::EngineCall* loading = calls.find(contentsId, LOADING);
        ASSERT_NE(loading, nullptr) << log;
        ASSERT_GE(loading->integers.size(), 2u);
        const int64_t hostPid = loading->integers[1];
        EXPECT_NE(hostPid, 0);
        EXPECT_NE(log.find("Plugin host process exited with code: 0"), std::string::npos) << log;
        // The shutdown was asked for: the end of the host's pipes is no failure.
        for (const char* failure : {"Could not read async reply", "Communication lost with plugin host process",
                                    "was ended by signal", "ended on its own"}) {
            EXPECT_EQ(log.find(failure), std::string::npos) << failure << "\n" << log;
        }
        EXPECT_EQ(result.exitStatus, 0) << log;
        EXPECT_TRUE(eventually([&] { return !std::filesystem::exists("/proc/" + std::to_string(hostPid) + "/exe"); }));
    }
}

} // namespace
} // namespace tmo::core
