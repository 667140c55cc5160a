// The engine's two kinds of connection to the user interface, in process
// against the stand-in server: what the configuration's login makes take
// effect, and what a project connection tells the server before its login.

#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <vector>

#include "base/core/Assertions.h"
#include "base/core/Socket.h"
#include "engine/core/Engine.h"
#include "engine/core/IoDevice.h"
#include "modrix/client/RemoteServerConnection.h"
#include "modrix/core/ClassDefinition.h"
#include "modrix/core/EventDrivenThread.h"
#include "modrix/core/PropertyDefinition.h"
#include "modrix/testserver/ClientFixture.h"
#include "modrix/testserver/Messages.h"
#include "modrix/testserver/TestServer.h"
#include "tmo/configuration/EngineDocumentClient.h"
#include "tmo/configuration/EngineConfiguration.h"
#include "tmo/configuration/EngineConfigurationClient.h"
#include "tmo/configuration/EngineSettings.h"
#include "tmo/timestretch/MolvanaSettings.h"
#include "tmo/engine_configuration/TamsoEngineConfigurationModule.h"
#include "document/LiveProject.h"
#include "tmo/hardware/DummyAudioHostApiIoDevice.h"
#include "tmo/test/EngineModel.h"

namespace tmo::core {
namespace {

using base::core::SmartPtr;
using base::core::String;
using engine_configuration::EngineConfiguration;
using engine_configuration::EngineConfigurationClient;
using engine_configuration::TamsoEngineConfigurationModule;
using modrix::testserver::TestServer;
using modrix::testserver::TestServerConnection;
using modrix::testserver::test::eventually;
using Bytes = std::vector<uint8_t>;

template <class T = modrix::core::ModelObject>
SmartPtr<T> make(modrix::core::ClassDefinition* classObject, uint32_t objectId)
{
    test::engineModel();
    SmartPtr<T> object(static_cast<T*>(classObject->newInstance()));
    object->initRelationships();
    for (modrix::core::PropertyDefinition* property : classObject->getProperties()) {
        property->resetToDefault(object.get());
    }
    object->setObjectId(objectId);
    return object;
}

// The "Object Manager" thread of a test. A client attached to it is
// released only after it has quit (it ticks the client's object manager).
struct ObjectManagerThread {
    // The tick period is set before the thread starts, so it already holds for the first tick.
    ObjectManagerThread() : thread(String("Object Manager"), false, base::core::Thread::ThreadPriority::Normal)
    {
        thread.setTickPeriod(0.015);
        thread.start();
    }
    // The tests also quit the thread themselves before their last look at the client, so this is
    // often a second quit and must stay harmless.
    ~ObjectManagerThread() { thread.quit(); }
    modrix::core::EventDrivenThread thread;
};

// A configuration client that records how it would end the process.
class KeptConfigurationClient final : public EngineConfigurationClient {
public:
    using EngineConfigurationClient::EngineConfigurationClient;
    // Stays -1 until the client tries to end the process. It is atomic because that attempt may
    // come from a thread other than the test's.
    std::atomic<int> endedWith{-1};

protected:
    // Records the code instead of ending the process, which here would take the whole test run
    // with it.
    void endProcessWith(int code) override { endedWith.store(code); }
};

// The engine-wide values a configuration's start changes, kept and put back.
struct SavedEngineSettings {
    // Runs on every way out of a test, including the early return of a failed ASSERT, so changed
    // globals don't reach the next test. A setting added to the members below needs its line here
    // too.
    ~SavedEngineSettings()
    {
        base::core::assertionsEnabled.store(assertions);
        engine::simulateUnderruns.store(underruns);
        engine::audioDeviceNotRespondingTimeoutMs.store(timeout);
        engine_configuration::recordingCorrectionOffset.store(offset);
        engine_configuration::shouldCheckDocumentInvariants.store(invariants);
        engine_configuration::playPartialNotes.store(partialNotes);
        engine_configuration::isEngineMediaManagerLoggingEnabled.store(mediaLogging);
    }
    // The initialisers read the globals when the object is created, so it must be declared before
    // anything that can change them.
    bool assertions = base::core::assertionsEnabled.load();
    bool underruns = engine::simulateUnderruns.load();
    int32_t timeout = engine::audioDeviceNotRespondingTimeoutMs.load();
    int32_t offset = engine_configuration::recordingCorrectionOffset.load();
    bool invariants = engine_configuration::shouldCheckDocumentInvariants.load();
    bool partialNotes = engine_configuration::playPartialNotes.load();
    bool mediaLogging = engine_configuration::isEngineMediaManagerLoggingEnabled.load();
};

TEST(EngineConnections, ConfigurationLoginMakesTheSettingsTakeEffect)
{
    // Declared first and so destroyed last, after the client and the threads that could still
    // write these globals.
    SavedEngineSettings saved;
    TestServer server;
    ObjectManagerThread objectManager;
    // The test thread plays the server, so the connecting side runs on a second thread. Doing both
    // on one thread could leave the request waiting for an answer that the same thread has yet to
    // give.
    auto connecting = std::async(std::launch::async, [&server] {
        SmartPtr<base::core::Socket> socket = base::core::Socket::connect(String(), server.getPort());
        socket->requestService(String("modrix/tamso_engine_configuration.engine_configuration"),
                               String("engine_configuration"));
        return socket;
    });
    std::unique_ptr<TestServerConnection> connection = server.accept();
    connection->readServiceRequest();
    connection->acceptService();
    // Collected only after the service was accepted, so the wait cannot be for an answer still
    // owed by this thread.
    SmartPtr<base::core::Socket> socket = connecting.get();
    SmartPtr<KeptConfigurationClient> client(new KeptConfigurationClient(
        new modrix::client::RemoteServerConnection(socket.get()), &test::engineModel(), String(), server.getPort(),
        &objectManager.thread));
    client->start();
    ASSERT_TRUE(connection->readLogin());

    auto root = make<EngineConfiguration>(TamsoEngineConfigurationModule::instance->engineConfigurationClass.get(), 1);
    // The qualified names call the base class setters directly, bypassing any override in
    // EngineConfiguration. Preparing the object to send therefore leaves this process's own
    // settings alone.
    root->EngineConfigurationBase::setAreEngineAssertionsEnabled(false);
    root->EngineConfigurationBase::setShouldSimulateUnderruns(true);
    root->EngineConfigurationBase::setAudioDeviceNotRespondingTimeout(2500);
    root->EngineConfigurationBase::setRecordingCorrectionOffset(-64);
    root->EngineConfigurationBase::setShouldCheckDocumentInvariants(false);
    root->EngineConfigurationBase::setPlayPartialNotes(true);
    // Copied last: once it is on, the rest has been copied.
    root->EngineConfigurationBase::setIsEngineMediaManagerLoggingEnabled(true);
    // Proves that filling in the root changed nothing yet; the false expected further down can
    // then only come from the login.
    ASSERT_TRUE(base::core::assertionsEnabled.load());
    connection->acceptLogin(root.get());

    // The login takes effect on another thread, so the test polls for the flag that is copied last
    // and then reads the others without waiting.
    ASSERT_TRUE(eventually([] { return engine_configuration::isEngineMediaManagerLoggingEnabled.load(); }));
    // The active configuration is the root held by the client's object manager, not the object
    // built above, which only served as the content to send.
    EXPECT_EQ(EngineConfiguration::active(), static_cast<EngineConfiguration*>(client->getObjectManager()->getRoot()));
    EXPECT_FALSE(base::core::assertionsEnabled.load());
    EXPECT_TRUE(engine::simulateUnderruns.load());
    EXPECT_EQ(engine::audioDeviceNotRespondingTimeoutMs.load(), 2500);
    EXPECT_EQ(engine_configuration::recordingCorrectionOffset.load(), -64);
    EXPECT_FALSE(engine_configuration::shouldCheckDocumentInvariants.load());
    EXPECT_TRUE(engine_configuration::playPartialNotes.load());

    client->close();
    objectManager.thread.quit();
    // Read after close and quit, so a late attempt would be seen as well: an orderly close must
    // not end the process.
    EXPECT_EQ(client->endedWith.load(), -1);
}

// A settings object serves as the project's root, since the render test needs only some model
// object with id 1 to complete the login.
SmartPtr<modrix::core::ModelObject> projectRoot()
{
    return make(TamsoEngineConfigurationModule::instance->molvanaSettingsClass.get(), 1);
}

TEST(EngineConnections, RenderConnectionRunsOnItsOwnDummyDeviceAndLeavesTheSettingsAlone)
{
    SavedEngineSettings saved;
    TestServer server;
    ObjectManagerThread objectManager;
    auto connecting = std::async(std::launch::async, [&] {
        // Each value comes back at a different place: 9 as the service id, 48000 and 512 in the
        // preamble, "a" and "b" as the two plugin hosts of the client.
        return EngineDocumentClient::connectForRender(String(), server.getPort(), &test::engineModel(), 9, 48000, 512,
                                                      String("a"), String("b"), &objectManager.thread);
    });
    std::unique_ptr<TestServerConnection> connection = server.accept();
    modrix::testserver::ServiceRequest request = connection->readServiceRequest();
    EXPECT_EQ(request.kind, 3);
    EXPECT_EQ(request.serviceId, 9);
    connection->acceptService();
    SmartPtr<EngineDocumentClient> client = connecting.get();
    client->start();
    // The preamble precedes the login on the wire, so it must be read first or its bytes would be
    // taken for the login.
    modrix::testserver::ProjectPreamble preamble = connection->readProjectPreamble();
    EXPECT_EQ(preamble.marker, 1);
    EXPECT_EQ(preamble.sampleRate, 48000);
    EXPECT_EQ(preamble.blockSize, 512);
    ASSERT_TRUE(connection->readLogin());
    connection->acceptLogin(projectRoot().get());
    // Applied messages give their flow-control permits back: more messages
    // than the client's first permits pass only once the login completed.
    for (int32_t user = 2; user < 6; ++user) {
        // Sends four events, for users 2 to 5.
        connection->send(modrix::testserver::makeUserAddedEvent(String("user"), user).get());
    }

    engine::IoDevice* device = client->getDevice();
    // An ASSERT rather than an EXPECT, because the lines below dereference the device.
    ASSERT_NE(device, nullptr);
    EXPECT_EQ(device->getIoDeviceType(), engine::IoDevice::IoDeviceType::dummy);
    EXPECT_FALSE(device->isRealtime());
    EXPECT_TRUE(device->isOpen.load());
    EXPECT_EQ(device->getInputChannelCount(), 16);
    EXPECT_EQ(device->getOutputChannelCount(), 16);
    EXPECT_EQ(client->getNonNativePluginHost().toStdString(), "a");
    EXPECT_EQ(client->getNativePluginHost().toStdString(), "b");
    // Render mode has no configuration: the defaults stay in force.
    EXPECT_TRUE(base::core::assertionsEnabled.load());
    // This must hold even when the configuration test ran earlier in the same process, so a closed
    // configuration may not remain the active one.
    EXPECT_EQ(EngineConfiguration::active(), nullptr);

    client->close();
    objectManager.thread.quit();
    // Its threads joined, the client is read here safely.
    EXPECT_NE(dynamic_cast<EngineDocumentObjectManager*>(client->getObjectManager()), nullptr);
}

using test::ConfigurationWithDevice;

// Checks the raw bytes sent before the login, where the render test reads them through the
// server's parser. The device comes from the configuration here instead of being created for the
// connection.
TEST(EngineConnections, ProjectConnectionTellsTheServerTheDeviceRateRoundedAndItsBlockSize)
{
    TestServer server;
    ObjectManagerThread objectManager;
    SmartPtr<ConfigurationWithDevice> configuration(new ConfigurationWithDevice());
    // A device that reports a fractional rate, as drivers may.
    SmartPtr<preferences::DummyAudioHostApiIoDevice> device(
        new preferences::DummyAudioHostApiIoDevice(44100, 256, 2, 2));
    // Half a hertz above the nominal rate tells rounding from truncation: 44100.5 rounds to 44101,
    // while cutting it off would give 44100.
    device->usedSampleRate = 44100.5;
    device->usedBlockSize = 256;
    configuration->useDevice(device.get());

    auto connecting = std::async(std::launch::async, [&] {
        return EngineDocumentClient::connectToProject(nullptr, String(), server.getPort(), &test::engineModel(), 42,
                                                      &objectManager.thread, configuration.get());
    });
    std::unique_ptr<TestServerConnection> connection = server.accept();
    modrix::testserver::ServiceRequest request = connection->readServiceRequest();
    EXPECT_EQ(request.kind, 3);
    EXPECT_EQ(request.serviceId, 42);
    connection->acceptService();
    SmartPtr<EngineDocumentClient> client = connecting.get();
    // The client uses the very device of the configuration, not a copy or a dummy of its own.
    EXPECT_EQ(client->getDevice(), device.get());
    // The preamble leaves with the login request.
    client->start();
    // One marker byte, then two big-endian 32-bit numbers: 0x0000AC45 is 44101, the rounded rate,
    // and 0x00000100 is 256, the block size. A truncated rate would end in 0x44.
    EXPECT_EQ(connection->peekBytes(9), (Bytes{0x01, 0x00, 0x00, 0xAC, 0x45, 0x00, 0x00, 0x01, 0x00}));
    client->close();
    objectManager.thread.quit();
}

TEST(EngineConnections, ProjectConnectionWithoutAnOpenDeviceIsRefusedBeforeConnecting)
{
    TestServer server;
    ObjectManagerThread objectManager;
    // No useDevice call follows, so this configuration has no open device to offer.
    SmartPtr<EngineConfiguration> configuration(new ConfigurationWithDevice());
    // Called on the test thread with nobody accepting on the server: the refusal has to come
    // before any exchange, as no answer would arrive.
    EXPECT_THROW(EngineDocumentClient::connectToProject(nullptr, String(), server.getPort(), &test::engineModel(), 42,
                                                        &objectManager.thread, configuration.get()),
                 base::core::IOException);
}

} // namespace
} // namespace tmo::core
