#pragma once

// A protocol client against the stand-in server, connected over loopback TCP
// with the service handshake, and a test client that records its hooks.

#include <atomic>
#include <chrono>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "base/core/Exception.h"
#include "base/core/Socket.h"
#include "modrix/client/Client.h"
#include "modrix/client/RemoteServerConnection.h"
#include "modrix/core/ObjectManager.h"
#include "modrix/core/ObjectManagerAction.h"
#include "modrix/protocol/ProtocolModel.h"
#include "modrix/protocol/ProtocolReductionBuffer.h"
#include "modrix/protocol/Request.h"
#include "modrix/protocol/LoginRequest.h"
#include "modrix/testserver/Messages.h"
#include "modrix/testserver/TestServer.h"

namespace modrix::testserver::test {

using base::core::SmartPtr;
using base::core::String;

class TestClient final : public client::Client {
public:
    using Client::Client;
    ~TestClient() override
    {
        if (onDestroyed) {
            onDestroyed();
        }
    }

    void loginFailed(const base::core::Exception& exception) override
    {
        {
            std::lock_guard<std::mutex> lock(mutex);
            loginFailures.push_back(exception.getMessage().toStdString());
        }
        // A copy: the hook may destroy this client, and the member with it.
        std::function<void()> hook = afterLoginFailed;
        if (hook) {
            hook();
        }
    }
    void loggedIn() override { loggedInOnManagerThread = getObjectManager()->isOnOwnerThread() ? 1 : 2; }
    void connectionBroken(const base::core::Exception& exception) override
    {
        {
            std::lock_guard<std::mutex> lock(mutex);
            brokenBy = exception.getMessage().toStdString();
            brokenOnManagerThread = getObjectManager()->isOnOwnerThread();
        }
        Client::connectionBroken(exception);
        brokenCount.fetch_add(1);
    }
    void cleanUp() override
    {
        Client::cleanUp();
        cleanUpCount.fetch_add(1);
    }
    void processResponse(core::ModelObject* message) override
    {
        if (!getObjectManager()->isOnOwnerThread()) {
            appliedOffThread.fetch_add(1);
        }
        if (failOn && failOn(message)) {
            throw base::core::IOException(String("refused by the test"));
        }
        Client::processResponse(message);
        processed.fetch_add(1);
    }

    std::mutex mutex;
    std::vector<std::string> loginFailures;
    std::string brokenBy;
    bool brokenOnManagerThread = false;
    std::atomic<int> loggedInOnManagerThread{0};
    std::atomic<int> brokenCount{0};
    std::atomic<int> cleanUpCount{0};
    std::atomic<int> processed{0};
    std::atomic<int> appliedOffThread{0};
    std::function<bool(core::ModelObject*)> failOn;
    // Set before start: run at the end of loginFailed, and in the destructor.
    std::function<void()> afterLoginFailed;
    std::function<void()> onDestroyed;
};

// Polls `condition` until it holds; the limit only bounds a failing test.
inline bool eventually(const std::function<bool()>& condition)
{
    const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!condition()) {
        if (std::chrono::steady_clock::now() > limit) {
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

// Runs `function` on the client's object-manager thread and waits for it.
inline void onManagerThread(client::Client& client, std::function<void()> function)
{
    core::FunctionAction action(std::move(function));
    client.getObjectManager()->executeAndWait(&action);
}

inline SmartPtr<core::ModelObject> makeUser(const char* name, int32_t id, uint32_t objectId = 0)
{
    SmartPtr<core::ModelObject> user = makeUserInfo(String(name), id);
    user->setObjectId(objectId);
    return user;
}

// A connected client and the server's end of its connection, up to the login
// request (not yet answered).
struct Session {
    explicit Session(client::ResponseFlowControl flowControl = client::ResponseFlowControl::none,
                     AddressFamily family = AddressFamily::ipv4, core::Model* clientModel = nullptr)
        : server(family)
    {
        // Any model will do for the tree; the protocol's own is at hand.
        model = clientModel ? clientModel : protocol::ProtocolModel::getInstance();
        SmartPtr<base::core::Socket> socket = base::core::Socket::connect(
            String(family == AddressFamily::ipv4 ? "127.0.0.1" : "::1"), server.getPort());
        connection = server.accept();
        auto handshake = std::async(std::launch::async, [&socket] {
            socket->requestService(String("/engine"), String("document"));
        });
        ServiceRequest request = connection->readServiceRequest();
        EXPECT_EQ(request.kind, 2);
        EXPECT_EQ(request.serviceName.toStdString(), "document");
        connection->acceptService();
        handshake.get();
        client = new TestClient(new client::RemoteServerConnection(socket.get()), String(), String(), model,
                                flowControl);
        client->start();
        login = connection->readLogin();
    }
    ~Session()
    {
        if (client) {
            client->close();
        }
    }

    // Accepts the login with `tree` (by default a one-object tree of the
    // protocol's model) and waits for loggedIn.
    void acceptLogin(LoginAnswer answer = LoginAnswer(), core::ModelObject* tree = nullptr)
    {
        root = tree ? SmartPtr<core::ModelObject>(tree) : makeUser("document root", 0, 5);
        connection->acceptLogin(root.get(), answer);
        ASSERT_TRUE(eventually([this] { return client->loggedInOnManagerThread.load() != 0 || client->isClosed(); }));
        std::lock_guard<std::mutex> lock(client->mutex);
        ASSERT_TRUE(client->loginFailures.empty()) << client->loginFailures.front();
    }

    std::size_t userCount()
    {
        std::size_t count = 0;
        onManagerThread(*client, [&] { count = client->getObjectManager()->getUsers().size(); });
        return count;
    }

    TestServer server;
    core::Model* model = nullptr;
    std::unique_ptr<TestServerConnection> connection;
    SmartPtr<TestClient> client;
    SmartPtr<protocol::LoginRequest> login;
    SmartPtr<core::ModelObject> root;
};

} // namespace modrix::testserver::test
