#pragma once

// Client: the engine's end of one object-model connection to the user
// interface's server.
//
// Aims: over one socket the client logs in, receives a copy of one model tree
// and keeps it in step with the server. Every received message is applied on
// the tree's object-manager thread, inside one event, in arrival order. The
// engine's own changes collect in the reduction buffer during events and
// leave as one request (a composite when there are several) at the end of an
// event, and only while the request thread is idle, so at most one batch is in
// flight and a slow connection carries fewer, larger batches.
//
// Threads: "Client Request" writes (the login request, then each batch),
// "Client Response" reads (the login answer, then every message). Both end
// when the connection ends, whichever side ends it. Flow control between the
// processes uses named semaphores: one permit of the server's semaphore per
// request written, and (document clients) one permit of our own semaphore
// given back per message processed.
//
// Invariants: `closed` goes from false to true once. The object manager, the
// user, the reduction buffer and the root's registry entry are in place before
// the request thread leaves its login wait. The named semaphores exist only
// from login to clean-up. The registry entry is removed at clean-up, so no
// look-up ever reaches a client that is gone.
//
// Life cycle: construct -> start() (request thread, then response thread) ->
// logged in (loggedIn on the object-manager thread) -> connected ->
// disconnect() from any side, or a failure -> cleanUp() on the object-manager
// thread -> close() / joinThreadsAndShutdown() -> last reference dropped.
// A refused or failed login calls loginFailed() on the response thread instead
// and never creates an object manager.

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <vector>

#include "base/core/Mutex.h"
#include "base/core/Object.h"
#include "base/core/Semaphore.h"
#include "base/core/SmartPtr.h"
#include "base/core/String.h"
#include "base/core/Thread.h"
#include "modrix/core/OperationDefinition.h"
#include "modrix/protocol/ClientOrServer.h"

namespace base::core {
class Exception;
}

namespace modrix::core {
class Model;
class ModelObject;
class ObjectManager;
class ObjectManagerAction;
class OneToOneRelationship;
class User;
class WriteOptions;
} // namespace modrix::core

namespace modrix::protocol {
class LoginSucceededResponse;
class ProtocolReductionBuffer;
class Request;
class ServerConnection;
} // namespace modrix::protocol

namespace modrix::client {

class Client;
class ClientObjectManagerListener;
class ClientReadOptions;
class ClientUser;
class CustomBuffer;

// Which client serves which tree: the root model object of each received tree
// to the client serving it (not counted). Clients enter their root when they
// log in and remove it when they clean up; model code on any object-manager
// thread looks roots up meanwhile, so every call takes the map's lock.
class ClientsByRoot {
public:
    // Any thread. Enters (root -> client), replacing an earlier entry.
    void enter(core::ModelObject* root, Client* client);
    // Any thread. Removes the root's entry when it names `client`.
    void remove(core::ModelObject* root, Client* client);
    // Any thread. The client of `root`, or null.
    Client* find(core::ModelObject* root);

private:
    std::mutex mMutex;
    std::map<core::ModelObject*, Client*> mClients;
};

// Whether a client offers the server a semaphore for its received messages
// (the engine's document clients do, the configuration client does not).
enum class ResponseFlowControl { none, offered };

class Client : public protocol::ClientOrServer {
public:
    // Owner thread. Stores the four values and makes the threads (not
    // started). The password is sent in the login request and never printed.
    Client(protocol::ServerConnection* connection, const base::core::String& userName,
           const base::core::String& password, core::Model* model,
           ResponseFlowControl responseFlowControl = ResponseFlowControl::none);
    // Joins the threads that were started (unless called on one of them) and
    // removes the registry entry when clean-up has not run.
    ~Client() override;

    // Any thread. The process-wide map.
    static ClientsByRoot& clientsByRoot();
    // Owner thread of the object's tree. Follows the parent links from
    // `object` to its root and answers the client entered for that root, or
    // null when no client serves the tree (publishing then only stores).
    static Client* findClient(core::ModelObject* object);

    // Owner thread, once. Starts the request thread, then the response thread.
    void start();

    // --- ClientOrServer
    // Any thread. The object registered under `id` with the object manager;
    // null when absent or before login.
    core::ModelObject* getObjectById(uint32_t id) override;
    core::Model* getModel() override;
    core::ReadOptions* getReadOptions() override;
    // Any thread. The options all protocol traffic is written with.
    virtual const core::WriteOptions* getWriteOptions();

    // --- Hooks for the engine's clients
    // Response thread. A refused login (LoginRefusedException) or a connection
    // that failed before an object manager existed. Prints "Login failed: "
    // and the message on standard error. Called once the request thread has
    // ended and the named semaphores are gone, as the last use of the client
    // on that thread: an override may let the last reference go.
    virtual void loginFailed(const base::core::Exception& exception);
    // Object-manager thread, inside the first event after login, once users
    // and listener are registered. Nothing here.
    virtual void loggedIn();
    // Object-manager thread. The connection broke (`exception` is a copy of
    // what broke it). Calls cleanUp(); an override must still lead to it.
    virtual void connectionBroken(const base::core::Exception& exception);
    // Object-manager thread. Detaches custom buffers, destroys the named
    // semaphores, removes the listener and the registry entry. Runs once.
    virtual void cleanUp();
    // Response thread, at login. An object manager whose root is `root`, that
    // runs posted actions in events, whose user list holds `user` (and sets
    // its manager). Here: a DefaultObjectManager on a thread of its own.
    virtual base::core::SmartPtr<core::ObjectManager> createObjectManager(core::ModelObject* root, ClientUser* user);
    // Response thread, at login. The buffer that collects the engine's
    // changes for this client.
    virtual base::core::SmartPtr<protocol::ProtocolReductionBuffer> createReductionBuffer();

    // Any thread. True unless a synchronous call waits for its answer.
    bool hasNoPendingSyncInvocation() const;

    // --- Sending
    // Object-manager thread. The buffer that collects this client's outgoing
    // changes; null before login.
    virtual protocol::ProtocolReductionBuffer* getReductionBuffer();
    // Object-manager thread. Appends a request that sets `member` (owner's
    // object id, member id) of the peer's copy to `target`'s object id, or to
    // null.
    virtual void addSetPointerValueChange(core::OneToOneRelationship& member, core::ModelObject* target);
    // Object-manager thread. Lets every custom buffer add its data, takes the
    // combined request (with `synchronousRequest` last) and queues it for the
    // request thread. Nothing is queued when nothing is pending.
    void flushRequests(protocol::Request* synchronousRequest = nullptr);
    // Object-manager thread. Calls `operation` on the peer's copy of `target`
    // with `arguments` (converted to protocol values) and waits for the
    // answer as invokeSync() does; answers the answer's object.
    base::core::SmartPtr<base::core::Object> invokeOperationSync(core::ModelObject* target,
                                                                 core::OperationDefinition* operation,
                                                                 const core::ObjectList& arguments);
    // Object-manager thread. Sends `request` (a synchronous twin) as the last
    // request of a batch and processes received messages until a protocol
    // value arrives; answers that value's object (the client keeps none).
    // Throws base::core::IOException when the connection ends before the
    // answer.
    base::core::SmartPtr<base::core::Object> invokeSync(protocol::Request* request);

    // --- Receiving
    // Object-manager thread. Applies a request, takes a protocol value as the
    // answer of the pending synchronous call, ignores anything else.
    void processResponse(core::ModelObject* message) override;
    // Object-manager thread. Ends the pending synchronous call with a null
    // result, dropping any answer stored for it; with no call pending the
    // error is reported on standard error and dropped.
    void syncCallFailed() override;

    // --- Ending
    // Any thread; idempotent. Ends the connection: the socket is shut down and
    // both threads are woken so that they end.
    void disconnect();
    // Owner thread. disconnect(), then joinThreadsAndShutdown().
    void close();
    // Owner thread. Waits for the request thread, then the response thread,
    // then shuts the object manager down.
    void joinThreadsAndShutdown();

    // --- State
    // Any thread. Null until the login succeeded.
    core::ObjectManager* getObjectManager() const override
    {
        return mObjectManagerView.load(std::memory_order_acquire);
    }
    // Any thread. Null until the login succeeded.
    ClientUser* getUser() const { return mUser.get(); }
    protocol::ServerConnection* getConnection() const { return mConnection.get(); }
    bool isClosed() const noexcept { return mClosed.load(std::memory_order_acquire); }
    // Any thread. The name of the semaphore this client announced, empty when none.
    base::core::String getResponseQueueCapacitySemaphoreName() const;

    // Object-manager thread. Called by custom buffers themselves.
    void addCustomBuffer(CustomBuffer* buffer);
    void removeCustomBuffer(CustomBuffer* buffer);

protected:
    // A client without a connection or threads, for stand-ins of tests that
    // need only the registry and the buffer.
    Client();

private:
    friend class ClientObjectManagerListener;
    friend class InitObjectManagerAction;
    friend class ProcessResponseAction;
    friend class ShutdownAction;
    friend class ConnectionBrokenAction;

    static void requestThreadBody(void* self);
    static void responseThreadBody(void* self);
    void runRequestSender();
    void run();
    // Response thread: reads the login answer; true when logged in.
    bool login();
    void finishLogin(protocol::LoginSucceededResponse* response);
    void failLogin(const base::core::Exception& exception);
    void readMessages();
    void shutdownSocket();
    void post(core::ObjectManagerAction* action);
    void eventBegan();
    void eventEnded();
    void requestThreadEnded();
    void waitForRequestThreadEnd();

    base::core::SmartPtr<protocol::ServerConnection> mConnection;
    base::core::SmartPtr<core::ObjectManager> mObjectManager;
    // What other threads read of mObjectManager: the response thread sets it
    // once at login while they may already ask.
    std::atomic<core::ObjectManager*> mObjectManagerView{nullptr};
    base::core::SmartPtr<core::Model> mModel;
    base::core::String mUserName;
    base::core::String mPassword;
    ResponseFlowControl mResponseFlowControl = ResponseFlowControl::none;
    base::core::SmartPtr<ClientUser> mUser;
    std::vector<base::core::SmartPtr<core::ModelObject>> mOutgoingRequests;
    bool mResponseReceived = false;
    std::atomic<bool> mSyncInvocationPending{false};
    base::core::SmartPtr<base::core::Object> mSyncResult;
    std::atomic<bool> mClosed{false};
    int32_t mEventDepth = 0;
    bool mSenderIdle = false;
    base::core::SmartPtr<protocol::ProtocolReductionBuffer> mReductionBuffer;
    base::core::Semaphore mLoginDone{0};
    base::core::SmartPtr<ClientObjectManagerListener> mListener;
    base::core::SmartPtr<base::core::GenericThread> mRequestThread;
    base::core::SmartPtr<base::core::GenericThread> mResponseThread;
    base::core::RecursiveMutex mMutex;
    std::condition_variable_any mWakeSender;
    base::core::SmartPtr<ClientReadOptions> mReadOptions;
    std::unique_ptr<base::core::Semaphore> mRequestQueueCapacity;
    std::unique_ptr<base::core::Semaphore> mResponseQueueCapacity;
    base::core::Semaphore mResponseSlots{0};
    std::vector<base::core::SmartPtr<CustomBuffer>> mCustomBuffers;
    // The root entered in the registry, so clean-up removes exactly that.
    core::ModelObject* mRegisteredRoot = nullptr;
    bool mCleanedUp = false;
    // Guards the two semaphore fields against clean-up while disconnect()
    // releases them from another thread.
    mutable std::mutex mSemaphoreMutex;
    std::mutex mRequestEndMutex;
    std::condition_variable mRequestEndCondition;
    bool mRequestThreadEnded = false;
    std::atomic<bool> mStarted{false};
};

} // namespace modrix::client
