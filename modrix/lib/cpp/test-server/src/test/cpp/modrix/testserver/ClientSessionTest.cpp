#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <regex>
#include <thread>

#include "ClientFixture.h"
#include "base/core/PrimitiveValue.h"
#include "modrix/client/ClientUser.h"
#include "modrix/protocol/LoginRequest.h"
#include "modrix/protocol/UserAddedEvent.h"
#include "modrix/protocol/UserRemovedEvent.h"

namespace modrix::testserver::test {
namespace {

SmartPtr<core::ModelObject> userAdded(const char* name, int32_t id)
{
    return makeUserAddedEvent(String(name), id);
}

SmartPtr<core::ModelObject> userRemoved(int32_t id)
{
    return makeUserRemovedEvent(id);
}

// Looks for the file that glibc on Linux creates for a POSIX named semaphore: the name "abc"
// appears as /dev/shm/sem.abc. The semaphore is not opened, so the check leaves its count alone.
// The name must come without a leading slash.
bool semaphoreExists(const String& name)
{
    return std::filesystem::exists("/dev/shm/sem." + name.toStdString());
}

// Holds for the 8-4-4-4-12 hexadecimal form alone, so a leading slash or a prefix fails. The
// pattern is compiled once, on first use.
bool isBareUuid(const String& name)
{
    static const std::regex uuid("^[0-9a-fA-F]{8}-[0-9a-fA-F]{4}-[0-9a-fA-F]{4}-[0-9a-fA-F]{4}-[0-9a-fA-F]{12}$");
    return std::regex_match(name.toStdString(), uuid);
}

TEST(ClientSession, LogsInAndAppliesServerMessagesOnTheObjectManagerThread)
{
    Session session(client::ResponseFlowControl::offered);
    EXPECT_TRUE(session.login->getUserName().isEmpty());
    EXPECT_TRUE(session.login->getPassword().isEmpty());

    LoginAnswer answer;
    answer.actualUserName = String("engine");
    answer.userId = 3;
    answer.users.push_back(makeUser("editor", 4));
    session.acceptLogin(answer);
    // 1 means loggedIn ran on the object manager's owner thread, 2 some other thread, 0 that it
    // has not run.
    EXPECT_EQ(session.client->loggedInOnManagerThread.load(), 1);
    // The logged-in user (3) counts as well as the one listed in the answer (4).
    EXPECT_EQ(session.userCount(), 2u);
    EXPECT_EQ(session.client->getUser()->getName().toStdString(), "engine");
    EXPECT_EQ(session.client->getUser()->getUserId(), 3);

    core::ModelObject* root = session.client->getObjectManager()->getRoot();
    ASSERT_NE(root, nullptr);
    EXPECT_EQ(root->getObjectId(), 5u);
    EXPECT_EQ(client::Client::clientsByRoot().find(root), session.client.get());
    onManagerThread(*session.client, [&] { EXPECT_EQ(session.client->getObjectById(5), root); });

    // More messages than the client's two response permits: the server must
    // wait for them to be given back as messages are processed.
    for (int32_t id = 10; id < 15; ++id) {
        session.connection->send(userAdded("guest", id).get());
    }
    session.connection->send(userRemoved(12).get());
    // No user 99 was added. The removal must still pass without an exception, since a message that
    // throws is not counted in `processed`.
    session.connection->send(userRemoved(99).get());
    // Five additions and two removals. The wait also shows that permits come back, as seven
    // messages exceed the two available at the start.
    ASSERT_TRUE(eventually([&] { return session.client->processed.load() == 7; }));
    EXPECT_EQ(session.client->appliedOffThread.load(), 0);
    std::vector<int32_t> ids;
    // The user list belongs to the object-manager thread, so it is read there. onManagerThread
    // waits for the action, so `ids` is complete when it returns.
    onManagerThread(*session.client, [&] {
        for (const auto& user : session.client->getObjectManager()->getUsers()) {
            ids.push_back(user->getUserId());
        }
    });
    // 3 and 4 come from the login, then 10 to 14 without 12, in the order they were added.
    EXPECT_EQ(ids, (std::vector<int32_t>{3, 4, 10, 11, 13, 14}));

    session.client->close();
    EXPECT_TRUE(session.connection->waitForClientClose());
    // A close asked for by the client itself still cleans up once but is not reported as a broken
    // connection, and it takes the root out of the client lookup.
    EXPECT_EQ(session.client->cleanUpCount.load(), 1);
    EXPECT_EQ(session.client->brokenCount.load(), 0);
    EXPECT_EQ(client::Client::clientsByRoot().find(root), nullptr);
}

// Another thread may ask for the object manager while the login sets it
// (a data race under the thread sanitizer before).
TEST(ClientSession, TheObjectManagerCanBeAskedForFromAnyThreadWhileTheLoginSetsIt)
{
    Session session;
    std::atomic<bool> seen{false};
    // Starts before the login is answered, so its reads overlap the moment when the object manager
    // is set.
    std::thread asker([&] {
        seen = eventually([&] { return session.client->getObjectManager() != nullptr; });
    });
    session.acceptLogin();
    // A fatal assertion inside acceptLogin returns from that helper alone, so the join is still
    // reached and the thread does not outlive the locals it refers to.
    asker.join();
    EXPECT_TRUE(seen.load());
}

TEST(ClientSession, SemaphoreNamesTravelAsBareUuidsAndLeaveNothingBehind)
{
    // Declared outside the block so that the names can still be checked once the session is gone.
    String requestName;
    String responseName;
    {
        Session session(client::ResponseFlowControl::offered);
        // The client chooses this name and sends it with its login request; the request
        // semaphore's name is read from the server's end after the login is accepted.
        responseName = session.login->getResponseQueueCapacitySemaphoreName();
        session.acceptLogin();
        requestName = session.connection->getRequestSemaphoreName();
        EXPECT_TRUE(isBareUuid(responseName)) << responseName.toStdString();
        EXPECT_TRUE(isBareUuid(requestName)) << requestName.toStdString();
        EXPECT_TRUE(semaphoreExists(responseName));
        EXPECT_TRUE(semaphoreExists(requestName));
        session.client->close();
        // Checked without polling: the response semaphore must be gone by the time close returns.
        // The request semaphore is checked after the whole session, server included, has been
        // destroyed.
        EXPECT_FALSE(semaphoreExists(responseName));
    }
    EXPECT_FALSE(semaphoreExists(requestName));
}

TEST(ClientSession, ConfigurationClientOffersNoResponseSemaphore)
{
    Session session(client::ResponseFlowControl::none);
    EXPECT_TRUE(session.login->getResponseQueueCapacitySemaphoreName().isEmpty());
    LoginAnswer answer;
    answer.requestPermits = -1;
    session.acceptLogin(answer);
    // Without a response semaphore there are no permits to wait for, and the message must still
    // arrive and be applied.
    session.connection->send(userAdded("guest", 7).get());
    ASSERT_TRUE(eventually([&] { return session.client->processed.load() == 1; }));
}

TEST(ClientSession, RefusedLoginReportsTheReasonOnceAndEndsBothThreads)
{
    for (const char* reason : {"No seat for you", ""}) {
        Session session(client::ResponseFlowControl::offered);
        const String responseName = session.login->getResponseQueueCapacitySemaphoreName();
        session.connection->refuseLogin(String(reason));
        // Returns once the client's threads have ended, so loginFailures can be read below without
        // its mutex. It would hang if a refused login left one of them running.
        session.client->joinThreadsAndShutdown();
        EXPECT_EQ(session.client->loginFailures, std::vector<std::string>{reason});
        // The login did not succeed, so no object manager was set.
        EXPECT_EQ(session.client->getObjectManager(), nullptr);
        EXPECT_TRUE(session.client->isClosed());
        EXPECT_FALSE(semaphoreExists(responseName));
        EXPECT_TRUE(session.connection->waitForClientClose());
    }
}

TEST(ClientSession, ARefusedLoginsHookMayLetTheLastReferenceGo)
{
    // As a document client does: its hook hands the last reference to
    // another thread, which may drop it before the hook has returned.
    Session session(client::ResponseFlowControl::offered);
    const String responseName = session.login->getResponseQueueCapacitySemaphoreName();
    // Leaves session.client null, so the Session destructor skips its close and `last` is the
    // reference the hook gives up.
    SmartPtr<TestClient> last = std::move(session.client);
    std::promise<std::thread::id> destroyed;
    std::future<std::thread::id> destroyedOn = destroyed.get_future();
    // Starts as true so that a hook that did not store its finding fails the check below.
    std::atomic<bool> semaphoreLeftAtHook{true};
    std::thread::id hookThread;
    // Runs in the client's destructor. Setting the promise there also publishes hookThread,
    // written earlier on the same thread, to the test thread that waits on the future.
    last->onDestroyed = [&destroyed] { destroyed.set_value(std::this_thread::get_id()); };
    last->afterLoginFailed = [&] {
        semaphoreLeftAtHook = semaphoreExists(responseName);
        hookThread = std::this_thread::get_id();
        // Destroys the client while its loginFailed is still on the stack. That is why TestClient
        // calls a local copy of the hook.
        last = nullptr;
    };
    session.connection->refuseLogin(String("No seat for you"));
    ASSERT_EQ(destroyedOn.wait_for(std::chrono::seconds(20)), std::future_status::ready);
    // The hook came after the request thread's end and the semaphores' removal,
    // and nothing of the client was used once it had gone.
    EXPECT_EQ(destroyedOn.get(), hookThread);
    EXPECT_FALSE(semaphoreLeftAtHook.load());
    EXPECT_TRUE(session.connection->waitForClientClose());
}

TEST(ClientSession, FailureWhileApplyingIsReportedAndTheNextMessageFollows)
{
    Session session(client::ResponseFlowControl::offered);
    session.acceptLogin();
    // Throws for removals of user -1 before the base class sees them. Other messages fail the cast
    // or the comparison and are applied as usual.
    session.client->failOn = [](core::ModelObject* message) {
        auto* removed = dynamic_cast<protocol::UserRemovedEvent*>(message);
        return removed && removed->getUserId() == -1;
    };
    // More failing messages than response permits: each must still give its
    // permit back, or the server would stall.
    for (int i = 0; i < 3; ++i) {
        session.connection->send(userRemoved(-1).get());
    }
    session.connection->send(userAdded("after", 9).get());
    // The three refused messages threw before the counter, so 1 stands for "after" alone. The two
    // users are then that one and the logged-in user.
    ASSERT_TRUE(eventually([&] { return session.client->processed.load() == 1; }));
    EXPECT_EQ(session.userCount(), 2u);
    EXPECT_FALSE(session.client->isClosed());
}

TEST(ClientSession, ServerClosingReportsABrokenConnectionOnTheObjectManagerThread)
{
    Session session(client::ResponseFlowControl::offered);
    session.acceptLogin();
    // Root and semaphore name are taken while the connection is up, for the checks made after it
    // has ended.
    core::ModelObject* root = session.client->getObjectManager()->getRoot();
    const String responseName = session.client->getResponseQueueCapacitySemaphoreName();
    session.connection->close();
    ASSERT_TRUE(eventually([&] { return session.client->cleanUpCount.load() == 1; }));
    EXPECT_EQ(session.client->brokenCount.load(), 1);
    EXPECT_TRUE(session.client->brokenOnManagerThread);
    EXPECT_TRUE(session.client->isClosed());
    EXPECT_EQ(client::Client::clientsByRoot().find(root), nullptr);
    EXPECT_FALSE(semaphoreExists(responseName));
    // Both protocol threads have ended: joining returns.
    session.client->joinThreadsAndShutdown();
}

TEST(ClientSession, BadPeerDataEndsTheConnectionCleanly)
{
    struct Case {
        const char* name;
        std::vector<uint8_t> bytes;
    };
    const std::vector<Case> cases = {
        // A class marker for a class id nobody has.
        {"unknown class", {0x01, 0x7F, 0xFF, 0xFF, 0xF0, 0x00, 0x00}},
        // The start of a message, then the peer goes away.
        {"cut short", {0x01}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Session session;
        session.acceptLogin();
        session.connection->sendBytes(c.bytes);
        // A truncated message shows as such only when the stream ends, so the close must follow
        // the bytes.
        session.connection->close();
        ASSERT_TRUE(eventually([&] { return session.client->cleanUpCount.load() == 1; }));
        // Bad bytes followed by a close are still one broken connection, not two.
        EXPECT_EQ(session.client->brokenCount.load(), 1);
        session.client->joinThreadsAndShutdown();
    }
}

TEST(ClientSession, ClosingFromTheOwnerCleansUpWithoutABrokenConnection)
{
    Session session;
    session.acceptLogin();
    session.client->disconnect();
    // The second call must change nothing: the counts below stay at one clean-up and no broken
    // connection.
    session.client->disconnect();
    session.client->joinThreadsAndShutdown();
    EXPECT_EQ(session.client->cleanUpCount.load(), 1);
    EXPECT_EQ(session.client->brokenCount.load(), 0);
}

TEST(ClientSession, ConnectsOverIpv6Loopback)
{
    // Held by pointer so that construction can sit inside the try block while the session outlives
    // it. An IOException from the constructor, whether from listening or connecting, skips the
    // test.
    std::unique_ptr<Session> session;
    try {
        session = std::make_unique<Session>(client::ResponseFlowControl::none, AddressFamily::ipv6);
    } catch (const base::core::IOException&) {
        GTEST_SKIP() << "no IPv6 loopback";
    }
    session->acceptLogin();
    EXPECT_EQ(session->userCount(), 1u);
}

} // namespace
} // namespace modrix::testserver::test
