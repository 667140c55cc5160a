// A plug-in device's requests through a real plug-in host: the contents of a
// VST 2 device served by the stand-in server, linked to an instance of the
// test format that a test plug-in host program (a child of this process,
// under a group name of its own) runs. Ping, state save and a missing
// preset are answered at the server with the host's own outcome.

#include <gtest/gtest.h>

#include <unistd.h>

#include <deque>
#include <filesystem>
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

TEST(PluginHostLinkTest, PingStateAndPresetRequestsAreAnsweredByARealHost)
{
    test::engineModel();
    TamsoCoreModule& m = *TamsoCoreModule::instance;
    plugin::PluginAudioThreadContextManager::initServer(2);
    PluginManager& manager = PluginManager::getInstance();
    manager.setPluginHostExecutables(QUONTA_TEST_PLUGIN_HOST_PROGRAM, QUONTA_TEST_PLUGIN_HOST_PROGRAM);
    manager.setAudioSetupSource([](PluginManager::HostAudioSetup& setup) {
        setup.sampleRate = 48000;
        setup.deviceBlockSize = 64;
        return true;
    });

    uint32_t nextId = 1;
    SmartPtr<ModelObject> chain = test::makeWithRequiredTargets(m.deviceChainClass.get(), nextId);
    SmartPtr<ModelObject> device = test::makeWithRequiredTargets(m.vst2PluginDeviceClass.get(), nextId);
    SmartPtr<ModelObject> served = test::makeWithRequiredTargets(m.vst2PluginDeviceContentsClass.get(), nextId);
    static_cast<Vst2PluginDevice*>(device.get())->setDeviceContents(static_cast<Component*>(served.get()));
    static_cast<DeviceChain*>(chain.get())->insertIntoDevices(static_cast<Device*>(device.get()), 0);
    modrix::testserver::test::Session session(modrix::client::ResponseFlowControl::none,
                                              modrix::testserver::AddressFamily::ipv4, &test::engineModel());
    session.acceptLogin(modrix::testserver::LoginAnswer(), chain.get());
    manager.setPoster([&session](std::function<void()> work) {
        session.client->getObjectManager()->postLambda(std::move(work));
        return true;
    });

    // The instance, made through the device's own host proxy.
    const std::string group = "link-test-" + std::to_string(::getpid());
    Vst2PluginDeviceContents* contents = nullptr;
    SmartPtr<RemotePluginHostProxyProvider> provider;
    SmartPtr<plugin::PluginHostProxy> proxy;
    SmartPtr<plugintest::RecordingReplyHandler> created(new plugintest::RecordingReplyHandler());
    int32_t instanceId = -1;
    onManagerThread(*session.client, [&] {
        contents = dynamic_cast<Vst2PluginDeviceContents*>(session.client->getObjectById(served->getObjectId()));
        provider = manager.getRemoteProvider(false, false, String(group.c_str()));
        proxy = provider->getPluginHostProxy(contents);
        instanceId = proxy->createPluginInstance(200, QUONTA_TEST_PLUGIN_LIBRARY, "gain", "", created.get(), nullptr);
    });
    ASSERT_NE(contents, nullptr);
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
    manager.shutdownAllPluginHosts();
    manager.setPoster(nullptr);
    EXPECT_EQ(manager.getRemoteProviderCount(), 0u);
    provider = nullptr;
    proxy = nullptr;
    plugin::PluginAudioThreadContextManager::release();
}

} // namespace
} // namespace tmo::core
