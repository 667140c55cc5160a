// The engine configuration's active project against the stand-in server: a
// real configuration connection whose active id names projects the server
// serves; each project logs in over the configuration's dummy device and gets
// its engine. Changing the id gives the old project up and acts on the id
// once the old document has been deleted.

#include <gtest/gtest.h>

#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <future>
#include <memory>
#include <string>
#include <vector>

#include "base/core/Socket.h"
#include "modrix/client/RemoteServerConnection.h"
#include "modrix/core/EventDrivenThread.h"
#include "modrix/testserver/TestServer.h"
#include "tmo/configuration/EngineDocumentClient.h"
#include "tmo/engine/EngineObject.h"
#include "tmo/resource/EngineSharedMemoryManager.h"
#include "tmo/core/TamsoCoreModule.h"
#include "tmo/document/TamsoDocument.h"
#include "tmo/engine/TamsoEngine.h"
#include "tmo/configuration/EngineConfigurationClient.h"
#include "ConfigurationSession.h"
#include "tmo/test/RequiredTargets.h"

namespace tmo::engine_configuration {
namespace {

using base::core::SmartPtr;
using base::core::String;
using modrix::testserver::TestServer;
using modrix::testserver::TestServerConnection;
using modrix::testserver::test::eventually;

// The "Object Manager" thread of a test; while it runs, engine objects
// belong to it (their last reference must go there), as in the engine.
struct ObjectManagerThread {
    ObjectManagerThread() : thread(String("Object Manager"), false, base::core::Thread::ThreadPriority::Normal)
    {
        thread.setTickPeriod(0.015);
        thread.start();
        std::promise<void> named;
        thread.post(new base::core::LambdaRunnable([&named] {
            core::objectManagerThreadId.store(uint32_t(::syscall(SYS_gettid)));
            named.set_value();
        }));
        named.get_future().wait();
    }
    ~ObjectManagerThread()
    {
        thread.quit();
        core::objectManagerThreadId.store(0);
    }
    modrix::core::EventDrivenThread thread;
};

// A configuration client that keeps the process when its connection ends.
class KeptConfigurationClient final : public EngineConfigurationClient {
public:
    using EngineConfigurationClient::EngineConfigurationClient;

protected:
    void endProcessWith(int) override {}
};

// The lines of `log` that contain one of `wanted`, in order.
std::vector<std::string> linesAbout(const std::string& log, const std::vector<std::string>& wanted)
{
    std::vector<std::string> found;
    std::size_t start = 0;
    while (start < log.size()) {
        std::size_t end = log.find('\n', start);
        if (end == std::string::npos) {
            end = log.size();
        }
        const std::string line = log.substr(start, end - start);
        for (const std::string& w : wanted) {
            if (line.find(w) != std::string::npos) {
                found.push_back(line.substr(line.find(w)));
                break;
            }
        }
        start = end + 1;
    }
    return found;
}

struct ProjectSession {
    explicit ProjectSession(int32_t activeId)
    {
        auto connecting = std::async(std::launch::async, [this] {
            SmartPtr<base::core::Socket> socket = base::core::Socket::connect(String(), server.getPort());
            socket->requestService(String("modrix/tamso_engine_configuration.engine_configuration"),
                                   String("engine_configuration"));
            return socket;
        });
        configuration = server.accept();
        configuration->readServiceRequest();
        configuration->acceptService();
        SmartPtr<base::core::Socket> socket = connecting.get();
        client = new KeptConfigurationClient(new modrix::client::RemoteServerConnection(socket.get()),
                                             &test::engineModel(), String(), server.getPort(), &objectManager.thread);
        client->start();
        EXPECT_TRUE(configuration->readLogin());
        configuration->acceptLogin(test::configurationTree(true, activeId).get());
    }
    ~ProjectSession()
    {
        setActive(0);
        eventually([this] {
            bool closed = false;
            run([&] { closed = !config()->getDocumentClient() && !config()->getCurrentDevice(); });
            return closed;
        });
        client->close();
        core::setSharedMemoryClient(nullptr);
    }

    EngineConfiguration* config() { return static_cast<EngineConfiguration*>(client->getObjectManager()->getRoot()); }
    void run(std::function<void()> body) { modrix::testserver::test::onManagerThread(*client, std::move(body)); }
    void setActive(int32_t id)
    {
        run([&] { config()->setActiveDocumentServiceId(id); });
    }

    // Serves the next project connection, which must ask for `id`: its
    // preamble, its login, answered with a minimal project document.
    void serveProject(int32_t id)
    {
        std::unique_ptr<TestServerConnection> project = server.accept();
        ASSERT_TRUE(project);
        modrix::testserver::ServiceRequest request = project->readServiceRequest();
        EXPECT_EQ(request.kind, 3);
        EXPECT_EQ(request.serviceId, id);
        project->acceptService();
        modrix::testserver::ProjectPreamble preamble = project->readProjectPreamble();
        EXPECT_EQ(preamble.sampleRate, 48000);
        EXPECT_EQ(preamble.blockSize, 256);
        ASSERT_TRUE(project->readLogin());
        project->acceptLogin(serverDocument());
        projects.push_back(std::move(project));
    }

    // A minimal project document on the server's side, kept to the end (it
    // goes once the test no longer plays the "Object Manager" thread).
    modrix::core::ModelObject* serverDocument()
    {
        uint32_t nextId = 1;
        serverDocuments.push_back(
            test::makeWithRequiredTargets(core::TamsoCoreModule::instance->tamsoDocumentClass.get(), nextId));
        return serverDocuments.back().get();
    }

    // The id of the connected project (its engine made), or 0.
    int32_t connectedProject()
    {
        int32_t id = 0;
        run([&] {
            core::EngineDocumentClient* document = config()->getDocumentClient();
            if (document && document->isProjectConnected() && document->getEngine()) {
                id = document->getProjectId();
            }
        });
        return id;
    }

    std::vector<SmartPtr<modrix::core::ModelObject>> serverDocuments;
    TestServer server;
    ObjectManagerThread objectManager;
    std::unique_ptr<TestServerConnection> configuration;
    std::vector<std::unique_ptr<TestServerConnection>> projects;
    SmartPtr<KeptConfigurationClient> client;
};

TEST(EngineConfigurationProject, ChangingTheProjectDisconnectsTheOldOneFirst)
{
    ProjectSession session(5);
    session.serveProject(5);
    ASSERT_TRUE(eventually([&] { return session.connectedProject() == 5; }));

    testing::internal::CaptureStdout();
    session.setActive(7);
    session.serveProject(7);
    ASSERT_TRUE(eventually([&] { return session.connectedProject() == 7; }));
    const std::string log = testing::internal::GetCapturedStdout();
    EXPECT_EQ(linesAbout(log, {"Disconnecting from project", "Stopped project client", "Project disconnecting from",
                               "Disconnected from project", "Connecting to active project", "Connected to project"}),
              (std::vector<std::string>{"Disconnecting from project 5...", "Stopped project client",
                                        "Project disconnecting from has been deleted", "Disconnected from project 5",
                                        "Connecting to active project 7...", "Connected to project 7"}));
}

TEST(EngineConfigurationProject, IdsChangedWhileDisconnectingConnectOnlyTheLast)
{
    ProjectSession session(5);
    session.serveProject(5);
    ASSERT_TRUE(eventually([&] { return session.connectedProject() == 5; }));
    session.run([&] {
        session.config()->setActiveDocumentServiceId(7);
        EXPECT_EQ(session.config()->getDisconnectingProjectId(), 5);
        session.config()->setActiveDocumentServiceId(9);
    });
    session.serveProject(9);
    ASSERT_TRUE(eventually([&] { return session.connectedProject() == 9; }));
}

TEST(EngineConfigurationProject, ZeroAfterAProjectClosesTheDevice)
{
    ProjectSession session(5);
    session.serveProject(5);
    ASSERT_TRUE(eventually([&] { return session.connectedProject() == 5; }));
    SmartPtr<engine::IoDevice> device;
    session.run([&] { device = session.config()->getCurrentDevice(); });
    session.setActive(0);
    ASSERT_TRUE(eventually([&] { return !device->isOpen.load(); }));
    session.run([&] {
        EXPECT_EQ(session.config()->getDocumentClient(), nullptr);
        EXPECT_EQ(session.config()->getCurrentDevice(), nullptr);
        EXPECT_EQ(session.config()->getDisconnectingProjectId(), -1);
    });
}

TEST(EngineConfigurationProject, AProjectThatChangedWhileConnectingIsGivenUpAtItsLogin)
{
    ProjectSession session(5);
    // The connection to 5 is under way: the server has not answered its login.
    std::unique_ptr<TestServerConnection> pending = session.server.accept();
    ASSERT_TRUE(pending);
    pending->readServiceRequest();
    pending->acceptService();
    pending->readProjectPreamble();
    ASSERT_TRUE(pending->readLogin());
    session.setActive(7);
    pending->acceptLogin(session.serverDocument());
    session.projects.push_back(std::move(pending));
    session.serveProject(7);
    ASSERT_TRUE(eventually([&] { return session.connectedProject() == 7; }));
}

TEST(EngineConfigurationProject, ARefusedLoginIsDroppedAndTheStillActiveProjectTriedAgain)
{
    ProjectSession session(5);
    std::unique_ptr<TestServerConnection> refused = session.server.accept();
    ASSERT_TRUE(refused);
    refused->readServiceRequest();
    refused->acceptService();
    refused->readProjectPreamble();
    ASSERT_TRUE(refused->readLogin());
    refused->refuseLogin(String("not yet"));
    session.serveProject(5);
    ASSERT_TRUE(eventually([&] { return session.connectedProject() == 5; }));
}

} // namespace
} // namespace tmo::engine_configuration
