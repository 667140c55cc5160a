// A plug-in device's requests through a real plug-in host: the contents of a
// VST 2 device served by the stand-in server, linked to an instance of the
// test format that a test plug-in host program (a child of this process,
// under a group name of its own) runs. Ping, state save and a missing
// preset are answered at the server with the host's own outcome.

#include <gtest/gtest.h>

#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <thread>

#include <deque>
#include <filesystem>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "PluginHostTestSupport.h"
#include "base/core/SmartPtr.h"
#include "base/core/String.h"
#include "modrix/core/ClassDefinition.h"
#include "modrix/core/MemberDefinition.h"
#include "modrix/protocol/CompositeRequest.h"
#include "modrix/protocol/Int32ProtocolValue.h"
#include "modrix/protocol/InvokeOperationRequest.h"
#include "modrix/protocol/StringProtocolValue.h"
#include "modrix/testserver/ClientFixture.h"
#include "engine/core/Arguments.h"
#include "plugin/PluginAudioContext.h"
#include "plugin/PluginAudioThreadContextManager.h"
#include "plugin/PluginHostReplies.h"
#include "support/TempDir.h"
#include "tmo/core/TamsoCoreModule.h"
#include "tmo/core/Vst2PluginDevice.h"
#include "tmo/device/DeviceChain.h"
#include "tmo/plugin/PluginManager.h"
#include "tmo/plugin/Vst2PluginDeviceContents.h"
#include "tmo/test/EngineModel.h"
#include "tmo/test/RequiredTargets.h"

namespace tmo::core {
namespace {

using base::core::SmartPtr;
using base::core::String;
using modrix::core::ModelObject;
using modrix::testserver::test::onManagerThread;
using Lines = std::vector<std::string>;

// The next invocations the server receives, as "name arg arg", strings quoted.
Lines receiveCalls(modrix::testserver::test::Session& session, std::size_t count)
{
    Lines lines;
    while (lines.size() < count) {
        SmartPtr<ModelObject> received = session.connection->receive();
        if (!received) {
            ADD_FAILURE() << "connection ended";
            return lines;
        }
        std::deque<ModelObject*> messages{received.get()};
        while (!messages.empty()) {
            ModelObject* message = messages.front();
            messages.pop_front();
            if (auto* composite = dynamic_cast<modrix::protocol::CompositeRequest*>(message)) {
                for (uint64_t i = 0; i < composite->getRequestsCount(); ++i) {
                    messages.push_back(composite->getRequestsAt(i));
                }
                continue;
            }
            auto* call = dynamic_cast<modrix::protocol::InvokeOperationRequest*>(message);
            if (!call) {
                continue;
            }
            ModelObject* object = session.client->getObjectById(static_cast<uint32_t>(call->getTargetObjectId()));
            modrix::core::MemberDefinition* operation =
                object ? object->getClassDefinition()->getMemberById(call->getOperationId()) : nullptr;
            std::ostringstream line;
            line << (operation ? operation->getName().toStdString() : std::to_string(call->getOperationId()));
            for (uint64_t i = 0; i < call->getArgumentsCount(); ++i) {
                ModelObject* value = call->getArgumentsAt(i);
                if (auto* n = dynamic_cast<modrix::protocol::Int32ProtocolValue*>(value)) {
                    line << " " << n->getValue();
                } else if (auto* s = dynamic_cast<modrix::protocol::StringProtocolValue*>(value)) {
                    line << " \"" << s->getValue().toStdString() << "\"";
                } else {
                    line << " ?";
                }
            }
            lines.push_back(line.str());
        }
    }
    return lines;
}

// A VST 2 device served to the real client, the plug-in manager starting
// test plug-in host programs for 48 kHz, 64-frame blocks, and posting to the
// client's object manager; the manager's hosts end with the fixture.
struct HostedDevice {
    HostedDevice()
        : session(modrix::client::ResponseFlowControl::none, modrix::testserver::AddressFamily::ipv4,
                  &test::engineModel())
    {
        TamsoCoreModule& m = *TamsoCoreModule::instance;
        plugin::PluginAudioThreadContextManager::initServer(2);
        manager.setPluginHostExecutables(QUONTA_TEST_PLUGIN_HOST_PROGRAM, QUONTA_TEST_PLUGIN_HOST_PROGRAM);
        manager.setAudioSetupSource([](PluginManager::HostAudioSetup& setup) {
            setup.sampleRate = 48000;
            setup.deviceBlockSize = 64;
            return true;
        });
        uint32_t nextId = 1;
        chain = test::makeWithRequiredTargets(m.deviceChainClass.get(), nextId);
        SmartPtr<ModelObject> device = test::makeWithRequiredTargets(m.vst2PluginDeviceClass.get(), nextId);
        SmartPtr<ModelObject> served = test::makeWithRequiredTargets(m.vst2PluginDeviceContentsClass.get(), nextId);
        static_cast<Vst2PluginDevice*>(device.get())->setDeviceContents(static_cast<Component*>(served.get()));
        static_cast<DeviceChain*>(chain.get())->insertIntoDevices(static_cast<Device*>(device.get()), 0);
        session.acceptLogin(modrix::testserver::LoginAnswer(), chain.get());
        manager.setPoster([this](std::function<void()> work) {
            session.client->getObjectManager()->postLambda(std::move(work));
            return true;
        });
        onManagerThread(*session.client, [&] {
            contents = dynamic_cast<Vst2PluginDeviceContents*>(session.client->getObjectById(served->getObjectId()));
        });
    }
    ~HostedDevice()
    {
        manager.shutdownAllPluginHosts();
        manager.setPoster(nullptr);
        EXPECT_EQ(manager.getRemoteProviderCount(), 0u);
        plugin::PluginAudioThreadContextManager::release();
    }

    PluginManager& manager = PluginManager::getInstance();
    SmartPtr<ModelObject> chain;
    modrix::testserver::test::Session session;
    Vst2PluginDeviceContents* contents = nullptr;
};

TEST(PluginHostLinkTest, PingStateAndPresetRequestsAreAnsweredByARealHost)
{
    test::engineModel();
    HostedDevice h;
    PluginManager& manager = h.manager;
    modrix::testserver::test::Session& session = h.session;
    Vst2PluginDeviceContents* contents = h.contents;
    ASSERT_NE(contents, nullptr);

    // The instance, made through the device's own host proxy.
    const std::string group = "link-test-" + std::to_string(::getpid());
    SmartPtr<RemotePluginHostProxyProvider> provider;
    SmartPtr<plugin::PluginHostProxy> proxy;
    SmartPtr<plugintest::RecordingReplyHandler> created(new plugintest::RecordingReplyHandler());
    int32_t instanceId = -1;
    onManagerThread(*session.client, [&] {
        provider = manager.getRemoteProvider(false, false, String(group.c_str()));
        proxy = provider->getPluginHostProxy(contents);
        instanceId = proxy->createPluginInstance(200, QUONTA_TEST_PLUGIN_LIBRARY, "gain", "", created.get(), nullptr);
    });
    ASSERT_EQ(created->waitFor(1).size(), 1u);
    ASSERT_EQ(created->seen()[0].rfind("reply:", 0), 0u) << created->seen()[0];
    onManagerThread(*session.client, [&] { contents->attachPluginInstance(provider.get(), proxy.get(), instanceId); });

    base::core::test::TempDir dir;
    const std::string saved = dir.path() + "/state.preset";
    const std::string missing = dir.path() + "/missing.fxp";
    onManagerThread(*session.client, [&] {
        contents->askEngineToPingPluginHost(31);
        contents->askEngineToSavePluginState(32, String(saved.c_str()));
        contents->askEngineToLoadPluginPreset(33, String(missing.c_str()));
    });
    Lines answers = receiveCalls(session, 3);
    ASSERT_EQ(answers.size(), 3u);
    EXPECT_EQ(answers[0], "engine_pinged_plugin_host 31");
    EXPECT_EQ(answers[1], "engine_saved_plugin_state 32 \"" + saved + "\"");
    EXPECT_TRUE(std::filesystem::exists(saved));
    EXPECT_EQ(answers[2].rfind("engine_failed_to_load_preset 33 \"Could not load preset", 0), 0u) << answers[2];

    // The device lets go of its instance and host; the host ends with it.
    onManagerThread(*session.client, [&] {
        proxy->destroyPluginInstance(instanceId);
        contents->attachPluginInstance(nullptr, nullptr, -1);
        provider->releasePluginHostProxy(contents);
    });
    provider = nullptr;
    proxy = nullptr;
}

// The Debian reverb's library and a hosted device, when the reverb is installed.
struct HostedReverb : ::testing::Test {
    void SetUp() override
    {
        if (::access(library, R_OK) != 0) {
            GTEST_SKIP() << library << " is not installed";
        }
        test::engineModel();
        device = std::make_unique<HostedDevice>();
        ASSERT_NE(device->contents, nullptr);
    }
    const char* library = "/usr/lib/vst/MaFreeverb-vst.so";
    std::unique_ptr<HostedDevice> device;
};

// The whole load through the device's own request: a Debian VST 2 plug-in
// in a test plug-in host program started for the device's host group; the
// user interface hears the load's steps in order, then an unload's answer.
TEST_F(HostedReverb, ALoadRequestMirrorsTheInstanceAndAnUnloadAnswers)
{
    HostedDevice& h = *device;
    modrix::testserver::test::Session& session = h.session;
    Vst2PluginDeviceContents* contents = h.contents;

    const std::string group = "load-test-" + std::to_string(::getpid());
    onManagerThread(*session.client, [&] {
        contents->askEngineToLoadPlugin(5, String(library), true, false, String(""), String(group.c_str()), false);
    });
    // Read up to the load's last call; the parameters as their count.
    Lines steps;
    int parameters = 0;
    while (steps.empty() || steps.back() != "engine_loaded_plugin") {
        Lines next = receiveCalls(session, 1);
        if (next.empty()) {
            break;
        }
        for (const std::string& line : next) {
            if (line.rfind("define_parameter ", 0) == 0) {
                ++parameters;
            } else if (line.rfind("set_program_name ", 0) != 0 && line.rfind("define_audio_", 0) != 0) {
                steps.push_back(line.substr(0, line.find(' ')));
            }
        }
    }
    EXPECT_EQ(steps, (Lines{"engine_loading_plugin", "set_has_editor", "set_plugin_latency", "begin_define_io",
                            "end_define_io", "set_plugin_latency", "begin_define_parameters",
                            "end_define_parameters", "begin_define_programs", "end_define_programs",
                            "set_key_names", "engine_loaded_plugin"}));
    EXPECT_GT(parameters, 0);
    int32_t pid = 0;
    onManagerThread(*session.client, [&] {
        EXPECT_TRUE(contents->hasPluginInstance());
        pid = contents->getPluginHostProxy()->getHostProcessId();
        EXPECT_NE(pid, ::getpid());
    });

    // The unload's second half as the node would start it.
    onManagerThread(*session.client, [&] {
        engine::ArgumentsToObject arguments;
        arguments.addInt(6);
        contents->handleNodeMessage(PluginDeviceContents::UNLOADED_REPORT, &arguments);
    });
    EXPECT_EQ(receiveCalls(session, 1), (Lines{"engine_unloaded_plugin 6"}));
    h.manager.shutdownAllPluginHosts();
    EXPECT_FALSE(std::filesystem::exists("/proc/" + std::to_string(pid) + "/status") &&
                 std::filesystem::exists("/proc/" + std::to_string(pid) + "/exe"));
}

// Loads the Debian reverb through the device's own request in a test plug-in
// host program of the group; false when the load did not end loaded.
bool loadReverb(HostedDevice& h, const char* library, int32_t requestId, const std::string& group)
{
    onManagerThread(*h.session.client, [&] {
        h.contents->askEngineToLoadPlugin(requestId, String(library), true, false, String(""), String(group.c_str()),
                                          false);
    });
    for (;;) {
        Lines next = receiveCalls(h.session, 1);
        if (next.empty()) {
            return false;
        }
        if (next.back().rfind("engine_loaded_plugin", 0) == 0) {
            return true;
        }
        if (next.back().rfind("engine_failed", 0) == 0) {
            ADD_FAILURE() << next.back();
            return false;
        }
    }
}

// A host whose audio thread hangs in its process call: the device's check,
// on a clock of the test's, reports the hang once, only past 1,000 ms; the
// host killed, the device hears of the crash with its load request's id and
// reports no hang after it.
TEST_F(HostedReverb, AnAudioHangIsReportedOncePastASecondAndAKilledHostAsACrashOnly)
{
    HostedDevice& h = *device;
    modrix::testserver::test::Session& session = h.session;
    Vst2PluginDeviceContents* contents = h.contents;
    ASSERT_TRUE(loadReverb(h, library, 9, "hang-test-" + std::to_string(::getpid())));
    int32_t pid = 0;
    SmartPtr<plugin::PluginAudioContext> audio;
    onManagerThread(*session.client, [&] {
        pid = contents->getPluginHostProxy()->getHostProcessId();
        audio = contents->getAudioContext();
        contents->askEngineToInvokeDebugAction(String("simulate-audio-hang"));
        contents->askEngineToPingPluginHost(51);
    });
    ASSERT_NE(audio, nullptr);
    // The host handles its requests in order: once the ping is answered the
    // next block hangs.
    ASSERT_EQ(receiveCalls(session, 1), (Lines{"engine_pinged_plugin_host 51"}));

    std::atomic<bool> entered{false};
    std::atomic<bool> failed{false};
    std::thread audioThread([&] {
        audio->bindToAudioThread(1);
        try {
            audio->startProcessing();
            // As the device's node marks its process calls, at the test's time.
            contents->setProcessingStartTime(5000);
            entered.store(true);
            audio->process(64, true, true);
        } catch (const base::core::IOException&) {
            failed.store(true);
        }
        contents->setProcessingStartTime(0);
        audio->unbindFromAudioThread();
    });
    while (!entered.load()) {
        std::this_thread::yield();
    }
    bool hung[3] = {};
    onManagerThread(*session.client, [&] {
        hung[0] = contents->checkPluginIsResponding(6000, pid, false, 1);
        hung[1] = contents->checkPluginIsResponding(6001, pid, false, 1);
        hung[2] = contents->checkPluginIsResponding(9000, pid, false, 1);
    });
    EXPECT_FALSE(hung[0]) << "a second is not past a second";
    EXPECT_TRUE(hung[1]);
    EXPECT_TRUE(hung[2]);
    EXPECT_EQ(receiveCalls(session, 1), (Lines{"plugin_hung_while_processing_audio " + std::to_string(pid) + " ? 1"}));

    ::kill(pid, SIGKILL);
    audioThread.join();
    EXPECT_TRUE(failed.load());
    EXPECT_EQ(receiveCalls(session, 1), (Lines{"plugin_host_crashed 9"}));
    onManagerThread(*session.client, [&] {
        EXPECT_FALSE(contents->checkPluginIsResponding(12000, pid, false, 1));
        contents->askEngineToPingPluginHost(52); // no instance: answered at once
    });
    EXPECT_EQ(receiveCalls(session, 1), (Lines{"engine_pinged_plugin_host 52"})) << "no report after the crash";
    audio = nullptr;
}

} // namespace
} // namespace tmo::core
