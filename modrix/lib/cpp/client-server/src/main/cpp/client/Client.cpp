/*
 * Runs the client's end of a connection to a model server with two threads and an object manager.
 * The request thread writes the login and then batches of queued requests; the response thread
 * reads the login answer, builds the object tree from it and posts each later message to the
 * manager as an action. Local changes gather in a reduction buffer and are queued when an event
 * ends and the sender is idle. Counted slots and two optional named semaphores limit how many
 * messages are under way. At the end the closed flag is set first, both threads are woken, and
 * clean-up is posted only after the request thread has finished.
 */
#include "modrix/client/Client.h"

#include <algorithm>
#include <cstdio>
#include <exception>

#include "base/core/Exception.h"
#include "base/core/OutputStream.h"
#include "base/core/StringBuilder.h"
#include "base/core/System.h"
#include "modrix/client/ClientActions.h"
#include "modrix/client/ClientObjectManagerListener.h"
#include "modrix/client/ClientReadOptions.h"
#include "modrix/client/ClientUser.h"
#include "modrix/client/CustomBuffer.h"
#include "modrix/client/LoginRefusedException.h"
#include "modrix/core/CoreModuleDefinition.h"
#include "modrix/core/DefaultObjectManager.h"
#include "modrix/core/EventDrivenThread.h"
#include "modrix/core/Model.h"
#include "modrix/core/ModelObject.h"
#include "modrix/core/ObjectClassDefinition.h"
#include "modrix/core/ObjectManager.h"
#include "modrix/core/ReadOptions.h"
#include "modrix/core/Relationship.h"
#include "modrix/core/WriteOptions.h"
#include "modrix/io/ObjectInput.h"
#include "modrix/io/ObjectOutput.h"
#include "modrix/protocol/LoginRefusedResponse.h"
#include "modrix/protocol/InvokeOperationRequest.h"
#include "modrix/protocol/LoginRequest.h"
#include "modrix/protocol/LoginSucceededResponse.h"
#include "modrix/protocol/ModrixProtocolModule.h"
#include "modrix/protocol/UserInfo.h"
#include "modrix/protocol/ProtocolModel.h"
#include "modrix/protocol/ProtocolReductionBuffer.h"
#include "modrix/protocol/ProtocolValue.h"
#include "modrix/protocol/Request.h"
#include "modrix/protocol/ServerConnection.h"
#include "modrix/protocol/SetPointerValueToNullChangeRequest.h"
#include "modrix/protocol/SetPointerValueToObjectChangeRequest.h"

namespace modrix::client {

using base::core::Semaphore;
using base::core::SmartPtr;
using base::core::String;

namespace {

void printError(const String& text)
{
    base::core::System::err()->println(text);
}

} // namespace

// --- Registry

void ClientsByRoot::enter(core::ModelObject* root, Client* client)
{
    std::lock_guard<std::mutex> lock(mMutex);
    // A root has one client at most: entering a second one replaces the first.
    mClients[root] = client;
}

void ClientsByRoot::remove(core::ModelObject* root, Client* client)
{
    std::lock_guard<std::mutex> lock(mMutex);
    auto it = mClients.find(root);
    // A client that was replaced for this root must not take out its successor's entry.
    if (it != mClients.end() && it->second == client) {
        mClients.erase(it);
    }
}

Client* ClientsByRoot::find(core::ModelObject* root)
{
    std::lock_guard<std::mutex> lock(mMutex);
    auto it = mClients.find(root);
    return it == mClients.end() ? nullptr : it->second;
}

ClientsByRoot& Client::clientsByRoot()
{
    // Never destroyed: model code of late threads may still look roots up.
    static ClientsByRoot* const map = new ClientsByRoot();
    return *map;
}

// Climbs to the object without a parent and looks that one up. Null and unregistered roots give
// null. The map's mutex covers the lookup only, not the climb through the tree.
Client* Client::findClient(core::ModelObject* object)
{
    if (!object) {
        return nullptr;
    }
    core::ModelObject* root = object;
    while (core::ModelObject* parent = root->getParent()) {
        root = parent;
    }
    return clientsByRoot().find(root);
}

// --- Construction

Client::Client() = default;

Client::Client(protocol::ServerConnection* connection, const String& userName, const String& password,
               core::Model* model, ResponseFlowControl responseFlowControl)
    : mConnection(connection), mModel(model), mUserName(userName), mPassword(password),
      mResponseFlowControl(responseFlowControl)
{
    // The threads are created here but not started. Both get a bare pointer to this client, so it
    // has to outlive them.
    mReadOptions = new ClientReadOptions(this);
    mRequestThread = new base::core::GenericThread(String("Client Request"), base::core::Thread::ThreadPriority::Normal,
                                                   &Client::requestThreadBody, this);
    mResponseThread = new base::core::GenericThread(String("Client Response"),
                                                    base::core::Thread::ThreadPriority::Normal,
                                                    &Client::responseThreadBody, this);
}

Client::~Client()
{
    // The registry holds plain pointers, so an entry left behind would lead to a destroyed client.
    // After a clean-up the root is already null and nothing happens here.
    if (mRegisteredRoot) {
        clientsByRoot().remove(mRegisteredRoot, this);
    }
    // A buffer can be referenced from elsewhere and live on, so it is detached before this list
    // lets go of it.
    for (const SmartPtr<CustomBuffer>& buffer : mCustomBuffers) {
        buffer->detach();
    }
    mCustomBuffers.clear();
    {
        std::lock_guard<std::mutex> lock(mSemaphoreMutex);
        mResponseQueueCapacity.reset();
        mRequestQueueCapacity.reset();
    }
    // The threads' own destructors join them (unless this is one of them).
    mResponseThread = nullptr;
    mRequestThread = nullptr;
}

void Client::start()
{
    // The exchange lets the first call through and turns later ones into no-ops. A client made by
    // the default constructor has no threads and stops here too.
    if (mStarted.exchange(true) || !mRequestThread) {
        return;
    }
    mRequestThread->start();
    mResponseThread->start();
}

void Client::requestThreadBody(void* self)
{
    static_cast<Client*>(self)->runRequestSender();
}

void Client::responseThreadBody(void* self)
{
    static_cast<Client*>(self)->run();
}

// --- ClientOrServer

core::ModelObject* Client::getObjectById(uint32_t id)
{
    core::ObjectManager* manager = getObjectManager();
    // Without an object manager the answer is null.
    return manager ? manager->getObjectById(id) : nullptr;
}

core::Model* Client::getModel()
{
    return mModel.get();
}

core::ReadOptions* Client::getReadOptions()
{
    return mReadOptions.get();
}

const core::WriteOptions* Client::getWriteOptions()
{
    return core::WriteOptions::nonTransientProperties;
}

// --- Hooks

void Client::loginFailed(const base::core::Exception& exception)
{
    base::core::StringBuilder line;
    line << "Login failed: " << exception.getMessage();
    printError(line.toString());
}

void Client::loggedIn() {}

// Default reaction to a connection that failed without this side ending it: the same clean-up that
// ShutdownAction runs for an ordinary end.
void Client::connectionBroken(const base::core::Exception&)
{
    cleanUp();
}

void Client::cleanUp()
{
    // Makes a second call harmless.
    if (mCleanedUp) {
        return;
    }
    mCleanedUp = true;
    for (const SmartPtr<CustomBuffer>& buffer : mCustomBuffers) {
        buffer->detach();
    }
    {
        // Both actions that lead here are posted after the request thread has ended, so no writer
        // can be waiting on these semaphores. The mutex is for the other users, such as
        // disconnect.
        std::lock_guard<std::mutex> lock(mSemaphoreMutex);
        mResponseQueueCapacity.reset();
        mRequestQueueCapacity.reset();
    }
    // The manager must stop calling the listener before the reference to it is dropped below.
    if (mListener && mObjectManager) {
        mObjectManager->removeListener(mListener.get());
    }
    mListener = nullptr;
    // Model code must no longer find a client that has stopped serving.
    if (mRegisteredRoot) {
        clientsByRoot().remove(mRegisteredRoot, this);
        mRegisteredRoot = nullptr;
    }
}

SmartPtr<core::ObjectManager> Client::createObjectManager(core::ModelObject* root, ClientUser* user)
{
    SmartPtr<core::DefaultObjectManager> manager(new core::DefaultObjectManager());
    // Root and user are in place before the event thread starts, so it never works on an empty
    // manager.
    manager->setRoot(root);
    manager->addUser(user);
    manager->getEventThread()->start();
    return manager;
}

SmartPtr<protocol::ProtocolReductionBuffer> Client::createReductionBuffer()
{
    return SmartPtr<protocol::ProtocolReductionBuffer>(new protocol::ProtocolReductionBuffer(this));
}

bool Client::hasNoPendingSyncInvocation() const
{
    // Pairs with the release stores in invokeSync.
    return !mSyncInvocationPending.load(std::memory_order_acquire);
}

// --- Sending

protocol::ProtocolReductionBuffer* Client::getReductionBuffer()
{
    return mReductionBuffer.get();
}

void Client::addSetPointerValueChange(core::OneToOneRelationship& member, core::ModelObject* target)
{
    // Without a reduction buffer, as before the login is done, the change is not recorded.
    if (!mReductionBuffer) {
        return;
    }
    // Objects travel as ids. Pointing member 3 of object 12 at object 40 gives a request with 12,
    // 3 and 40; clearing it uses the other request type with just 12 and 3.
    const auto ownerId = static_cast<int32_t>(member.getOwner()->getObjectId());
    const int32_t memberId = member.getDefinition()->getMemberId();
    if (target) {
        mReductionBuffer->appendRequest(
            protocol::SetPointerValueToObjectChangeRequest::create(ownerId, memberId,
                                                                   static_cast<int32_t>(target->getObjectId()))
                .get());
    } else {
        mReductionBuffer->appendRequest(protocol::SetPointerValueToNullChangeRequest::create(ownerId, memberId).get());
    }
}

// Moves everything gathered so far into the sender's queue as one request, with the synchronous
// request, if given, as part of it. The mutex is recursive because eventEnded calls this while
// holding it.
void Client::flushRequests(protocol::Request* synchronousRequest)
{
    std::lock_guard<base::core::RecursiveMutex> lock(mMutex);
    // Must come before the composite is taken, so that what the custom buffers add still goes out
    // with it.
    for (const SmartPtr<CustomBuffer>& buffer : mCustomBuffers) {
        buffer->flushInto();
    }
    SmartPtr<protocol::Request> request;
    if (mReductionBuffer) {
        request = mReductionBuffer->takeCompositeRequest(synchronousRequest);
    } else {
        request = synchronousRequest;
    }
    // Nothing to send: the sender stays asleep and keeps its idle mark.
    if (!request) {
        return;
    }
    // From now until the sender has emptied its queue, eventEnded leaves new changes in the
    // reduction buffer, where they join the next composite.
    mSenderIdle = false;
    mOutgoingRequests.push_back(SmartPtr<core::ModelObject>(request.get()));
    mWakeSender.notify_all();
}

SmartPtr<base::core::Object> Client::invokeOperationSync(core::ModelObject* target, core::OperationDefinition* operation,
                                                         const core::ObjectList& arguments)
{
    SmartPtr<protocol::InvokeOperationRequest> request =
        protocol::InvokeOperationRequest::createSync(target, operation, arguments, this);
    return invokeSync(request.get());
}

// Sends the request and then runs the manager's events on the calling thread until processResponse
// or syncCallFailed reports an answer. Other messages from the server are applied meanwhile, so
// the model may have changed when this returns.
SmartPtr<base::core::Object> Client::invokeSync(protocol::Request* request)
{
    // Keeps the request alive for the whole call even if the caller holds no reference.
    SmartPtr<protocol::Request> held(request);
    // The old answer is cleared and the pending mark set before anything is sent, because
    // processResponse drops a value that arrives while no call is marked as waiting.
    mResponseReceived = false;
    mSyncResult = nullptr;
    mSyncInvocationPending.store(true, std::memory_order_release);
    flushRequests(request);
    while (!mResponseReceived) {
        // A closed connection can bring no answer. The action that readMessages posts at its end
        // finishes the current pass, so the loop gets to see the flag.
        if (isClosed() || !mObjectManager) {
            mSyncInvocationPending.store(false, std::memory_order_release);
            throw base::core::IOException(String("The connection ended before the answer of a synchronous call"));
        }
        mObjectManager->processEvents();
    }
    mResponseReceived = false;
    mSyncInvocationPending.store(false, std::memory_order_release);
    // The result is handed over and the member cleared, so the client does not keep the object
    // alive.
    SmartPtr<base::core::Object> result = mSyncResult;
    mSyncResult = nullptr;
    return result;
}

// --- Receiving

void Client::processResponse(core::ModelObject* message)
{
    // A message is either a change, which applies itself to this client, or the answer to a
    // synchronous call. Other types are ignored.
    if (auto* request = dynamic_cast<protocol::Request*>(message)) {
        request->applyToClient(this);
        return;
    }
    if (auto* value = dynamic_cast<protocol::ProtocolValue*>(message)) {
        // Answers carry no request id: only one that arrives while a call
        // waits is that call's, else a stray value would answer the next call.
        if (!mSyncInvocationPending.load(std::memory_order_acquire)) {
            printError(String("An answer arrived while no synchronous call was waiting; dropped"));
            return;
        }
        // The result is stored before the flag that lets the waiting call read it.
        mSyncResult = value->getValueAsObject(this);
        mResponseReceived = true;
        // The waiting call runs the manager's events one pass at a time, and
        // a pass ends by waiting for the next posted action: give it one, so
        // that it sees the answer now rather than at the next message.
        if (mSyncInvocationPending.load(std::memory_order_acquire) && mObjectManager) {
            post(new NoAction());
        }
    }
}

// Ends the wait of invokeSync without a value: the caller gets null, not an exception.
void Client::syncCallFailed()
{
    if (!mSyncInvocationPending.load(std::memory_order_acquire)) {
        printError(String("An error answer arrived while no synchronous call was waiting; dropped"));
        return;
    }
    mSyncResult = nullptr;
    mResponseReceived = true;
    if (mObjectManager) {
        post(new NoAction());
    }
}

// --- Ending

void Client::shutdownSocket()
{
    // A client made by the default constructor has no connection.
    if (mConnection) {
        mConnection->close();
    }
}

void Client::disconnect()
{
    // Only the first caller goes on, so this may be called from several threads and again during
    // shutdown.
    if (mClosed.exchange(true, std::memory_order_acq_rel)) {
        return;
    }
    shutdownSocket();
    {
        // From here on each place where a thread may be blocked is woken: the sender waiting for
        // room at the server, the reader waiting for a slot, and the sender waiting for work.
        std::lock_guard<std::mutex> lock(mSemaphoreMutex);
        if (mRequestQueueCapacity) {
            mRequestQueueCapacity->release();
        }
    }
    mResponseSlots.release();
    // The flag was set without this mutex. Taking it before the notice closes the gap between the
    // sender's test and its sleep: either the sender tests later and sees the flag, or it already
    // waits and gets the notice.
    std::lock_guard<base::core::RecursiveMutex> lock(mMutex);
    mWakeSender.notify_all();
}

void Client::close()
{
    // Must precede the joins, since both threads run until the client is closed.
    disconnect();
    joinThreadsAndShutdown();
}

void Client::joinThreadsAndShutdown()
{
    if (mRequestThread) {
        mRequestThread->join();
    }
    if (mResponseThread) {
        mResponseThread->join();
    }
    // After the joins neither thread can post any more, so the manager is shut down last.
    if (mObjectManager) {
        mObjectManager->shutdown();
    }
}

String Client::getResponseQueueCapacitySemaphoreName() const
{
    std::lock_guard<std::mutex> lock(mSemaphoreMutex);
    // The name goes into the login request; with no semaphore it is an empty string.
    return mResponseQueueCapacity ? mResponseQueueCapacity->getName() : String();
}

void Client::addCustomBuffer(CustomBuffer* buffer)
{
    std::lock_guard<base::core::RecursiveMutex> lock(mMutex);
    // The list holds a reference, and flushRequests visits the buffers in the order in which they
    // were added.
    mCustomBuffers.push_back(SmartPtr<CustomBuffer>(buffer));
}

void Client::removeCustomBuffer(CustomBuffer* buffer)
{
    std::lock_guard<base::core::RecursiveMutex> lock(mMutex);
    auto it = std::find_if(mCustomBuffers.begin(), mCustomBuffers.end(),
                           [buffer](const SmartPtr<CustomBuffer>& b) { return b.get() == buffer; });
    // A buffer that is not in the list is ignored.
    if (it != mCustomBuffers.end()) {
        mCustomBuffers.erase(it);
    }
}

void Client::post(core::ObjectManagerAction* action)
{
    // There is no test for a manager here: callers check for one or run only after finishLogin has
    // set it.
    getObjectManager()->post(action);
}

void Client::eventBegan()
{
    std::lock_guard<base::core::RecursiveMutex> lock(mMutex);
    // The depth tells the sender whether an event is running whose end will flush the gathered
    // changes.
    ++mEventDepth;
}

void Client::eventEnded()
{
    std::lock_guard<base::core::RecursiveMutex> lock(mMutex);
    // With a busy sender the changes stay in the buffer. Once its queue is empty it goes idle and
    // sees to it that another event ends.
    if (mSenderIdle) {
        flushRequests(nullptr);
    }
    --mEventDepth;
}

// --- Request thread

void Client::runRequestSender()
{
    try {
        if (mResponseFlowControl == ResponseFlowControl::offered) {
            try {
                // The count of 2 matches the two slots that finishLogin opens.
                // ProcessResponseAction releases one after each message. If creation fails, the
                // login goes out without a name and only the local slots remain.
                std::unique_ptr<Semaphore> semaphore(Semaphore::createNamedServer(2));
                std::lock_guard<std::mutex> lock(mSemaphoreMutex);
                mResponseQueueCapacity = std::move(semaphore);
            } catch (const base::core::IOException& exception) {
                printError(exception.getMessage());
            }
        }
        io::ObjectOutput& output = *mConnection->getObjectOutput();
        SmartPtr<protocol::LoginRequest> login =
            protocol::LoginRequest::create(mUserName, mPassword, getResponseQueueCapacitySemaphoreName());
        login->write(output, getWriteOptions());
        // The server must have the login before this thread goes to sleep below, or no answer
        // would ever come.
        output.flush();
        login = nullptr;
        // Both finishLogin and failLogin release this. After a failure the closed flag is already
        // set, so the loop below is skipped.
        mLoginDone.acquire();

        std::vector<SmartPtr<core::ModelObject>> batch;
        while (!isClosed()) {
            // The batch is empty on the first round and is written without holding mMutex, so
            // model code can queue more meanwhile.
            for (SmartPtr<core::ModelObject>& request : batch) {
                // Only the response thread replaces this semaphore, and only
                // before the login wait above ends; clean-up waits for this
                // thread to end.
                if (mRequestQueueCapacity) {
                    // Requests still in the output buffer have not reached the server, and waiting
                    // for it to make room while it waits for them would block both.
                    output.flush();
                    mRequestQueueCapacity->acquire();
                }
                request->write(output, getWriteOptions());
                request = nullptr;
            }
            if (!batch.empty()) {
                output.flush();
                batch.clear();
            }
            std::unique_lock<base::core::RecursiveMutex> lock(mMutex);
            if (mOutgoingRequests.empty()) {
                mSenderIdle = true;
                // Changes may have gathered while the sender was busy. If an event is running, its
                // end flushes them; if none is, the empty action creates one whose end does.
                if (mEventDepth == 0 && getObjectManager()) {
                    post(new NoAction());
                }
                // Waiting gives the mutex up, so flushRequests can add to the queue.
                mWakeSender.wait(lock, [this] { return isClosed() || !mOutgoingRequests.empty(); });
            }
            // The batch was cleared above, so the swap takes the requests and leaves the queue
            // empty. If the client was closed meanwhile, the loop ends and they are not written.
            batch.swap(mOutgoingRequests);
        }
    } catch (const std::exception&) {
        // Closing the connection lets the response thread's read fail, and that thread then
        // carries out the ending.
        shutdownSocket();
    } catch (const base::core::Exception&) {
        shutdownSocket();
    }
    // Reached on every path, with or without an error; failLogin and readMessages wait for it.
    requestThreadEnded();
}

void Client::requestThreadEnded()
{
    std::lock_guard<std::mutex> lock(mRequestEndMutex);
    mRequestThreadEnded = true;
    mRequestEndCondition.notify_all();
}

void Client::waitForRequestThreadEnd()
{
    std::unique_lock<std::mutex> lock(mRequestEndMutex);
    // The flag covers the case where the thread ended before anyone waited.
    mRequestEndCondition.wait(lock, [this] { return mRequestThreadEnded; });
}

// --- Response thread

void Client::run()
{
    // After a failed login no member may be touched here, because failLogin can end with this
    // client destroyed.
    if (login()) {
        readMessages();
    }
}

bool Client::login()
{
    try {
        io::ObjectInput& input = *mConnection->getObjectInput();
        SmartPtr<core::ModelObject> answer =
            protocol::ModrixProtocolModule::instance->loginResponseClass->readObject(input, core::ReadOptions::nonTransientProperties);
        auto* response = dynamic_cast<protocol::LoginSucceededResponse*>(answer.get());
        // Any answer other than success counts as a refusal; the reason is empty if it is not a
        // proper refusal message. The throw leads to failLogin like any other error.
        if (!response) {
            auto* refused = dynamic_cast<protocol::LoginRefusedResponse*>(answer.get());
            throw LoginRefusedException(refused ? refused->getReason() : String());
        }
        // Inside the try, so document data that cannot be read also ends as a failed login.
        finishLogin(response);
        return true;
    } catch (const base::core::Exception& exception) {
        failLogin(exception);
    } catch (const std::exception& exception) {
        // A peer that sends nonsense must not take the engine down with it.
        failLogin(base::core::IOException(String(exception.what())));
    }
    return false;
}

void Client::finishLogin(protocol::LoginSucceededResponse* response)
{
    const String& semaphoreName = response->getRequestQueueCapacitySemaphoreName();
    if (!semaphoreName.isEmpty()) {
        try {
            // If this cannot be opened, the member stays null and the sender writes without
            // waiting for room.
            std::unique_ptr<Semaphore> semaphore(Semaphore::openNamedClient(semaphoreName));
            std::lock_guard<std::mutex> lock(mSemaphoreMutex);
            mRequestQueueCapacity = std::move(semaphore);
        } catch (const base::core::IOException& exception) {
            base::core::StringBuilder line;
            line << "Could not connect to request queue capacity semaphore" << exception.getMessage();
            printError(line.toString());
        }
    }
    core::ClassDefinition* objectClass = mModel->getCoreModule()->getObjectClass();
    SmartPtr<core::ModelObject> root = objectClass->readObjectFromData(response->getDocumentData(), mReadOptions.get());
    // The manager does not exist yet, hence the null; createObjectManager adds the user to it.
    SmartPtr<ClientUser> user(new ClientUser(nullptr, response->getActualUserName(), response->getUserId(), this));
    SmartPtr<core::ObjectManager> manager = createObjectManager(root.get(), user.get());
    manager->enableOwnerThreadCheck();
    SmartPtr<protocol::ProtocolReductionBuffer> buffer = createReductionBuffer();

    // Members are set only after every step that builds them has succeeded.
    mUser = user;
    mReductionBuffer = buffer;
    mObjectManager = manager;
    // The release store publishes the finished manager to threads that read this plain pointer.
    mObjectManagerView.store(manager.get(), std::memory_order_release);
    mRegisteredRoot = root.get();
    clientsByRoot().enter(mRegisteredRoot, this);

    // Must follow the assignments above: the request thread goes on from here and uses the manager
    // and the semaphore.
    mLoginDone.release();
    // Posted before any message can be, so the users and the listener are there when the first one
    // is applied.
    post(new InitObjectManagerAction(this, response));
    // Two messages may be posted and not yet applied; the reader holds a third in hand until an
    // action gives a slot back.
    mResponseSlots.release(2);
}

void Client::failLogin(const base::core::Exception& exception)
{
    // Set before the login wait is released, or the request thread would enter its sending loop.
    mClosed.store(true, std::memory_order_release);
    // The error may have come after finishLogin had registered the root.
    if (mRegisteredRoot) {
        clientsByRoot().remove(mRegisteredRoot, this);
        mRegisteredRoot = nullptr;
    }
    mLoginDone.release();
    shutdownSocket();
    // No clean-up runs without an object manager: the named semaphores go
    // here, once the request thread no longer uses them.
    waitForRequestThreadEnd();
    {
        std::lock_guard<std::mutex> lock(mSemaphoreMutex);
        mResponseQueueCapacity.reset();
        mRequestQueueCapacity.reset();
    }
    // Last: the hook may let the last reference go (a document client hands
    // itself to the configuration's thread, which drops it), and then this
    // thread is the one that destroys the client.
    loginFailed(exception);
}

void Client::readMessages()
{
    SmartPtr<base::core::Exception> failure;
    try {
        io::ObjectInput& input = *mConnection->getObjectInput();
        core::ClassDefinition* objectClass = protocol::ProtocolModel::getInstance()->getCoreModule()->getObjectClass();
        while (!isClosed()) {
            SmartPtr<core::ModelObject> message =
                objectClass->readObject(input, core::ReadOptions::nonTransientProperties);
            // Waits for a slot with the message already read, so a slow model holds up the reading
            // instead of filling the manager's queue.
            mResponseSlots.acquire();
            // The slot may have come from disconnect; the message in hand is then dropped.
            if (isClosed()) {
                break;
            }
            post(new ProcessResponseAction(this, message.get()));
        }
    } catch (const base::core::Exception& exception) {
        // The caught object ends with the handler, and the clone is needed after it.
        failure = exception.clone();
    } catch (const std::exception& exception) {
        failure = new base::core::IOException(String(exception.what()));
    }
    // Closed before the failure: this side ended the connection.
    const bool endedHere = isClosed();
    // Every thread ends before clean-up runs, so it never pulls a semaphore
    // from under a blocked writer.
    disconnect();
    waitForRequestThreadEnd();
    // When this side closes the connection the pending read fails too; that error is expected and
    // leads to the ordinary shutdown.
    if (failure && !endedHere) {
        post(new ConnectionBrokenAction(this, *failure));
    } else {
        post(new ShutdownAction(this));
    }
}

// --- Actions

InitObjectManagerAction::InitObjectManagerAction(Client* client, protocol::LoginSucceededResponse* response)
    : mClient(client), mResponse(response)
{
}

void InitObjectManagerAction::run(core::ObjectManager& manager)
{
    // These are the users named in the login answer; the client's own user was added when the
    // manager was made.
    for (uint64_t i = 0; i < mResponse->getUsersCount(); ++i) {
        protocol::UserInfo* info = mResponse->getUsersAt(i);
        SmartPtr<ClientUser> user(new ClientUser(&manager, info->getUserName(), info->getUserId(), mClient));
        manager.addUser(user.get());
    }
    mClient->mListener = new ClientObjectManagerListener(mClient);
    manager.addListener(mClient->mListener.get());
    // This event began before the listener existed; its end is counted off.
    mClient->eventBegan();
    // Runs last, so the hook finds the users and the listener in place and its changes are flushed
    // when this event ends.
    mClient->loggedIn();
}

ProcessResponseAction::ProcessResponseAction(Client* client, core::ModelObject* message)
    : mClient(client), mMessage(message)
{
}

void ProcessResponseAction::run(core::ObjectManager&)
{
    // A message that cannot be applied is reported and dropped; the tree, the
    // connection and the messages after it carry on.
    try {
        mClient->processResponse(mMessage.get());
    } catch (const base::core::Exception& exception) {
        base::core::StringBuilder line;
        line << "Could not apply a message from the server: " << exception.getMessage();
        printError(line.toString());
    } catch (const std::exception& exception) {
        base::core::StringBuilder line;
        line << "Could not apply a message from the server: " << exception.what();
        printError(line.toString());
    }
    // The message is let go before its slot is given back.
    mMessage = nullptr;
    {
        std::lock_guard<std::mutex> lock(mClient->mSemaphoreMutex);
        // Null when no semaphore was offered or made, or when clean-up has already run.
        if (mClient->mResponseQueueCapacity) {
            mClient->mResponseQueueCapacity->release();
        }
    }
    // Given back even when the message could not be applied; otherwise two bad messages would stop
    // the reader for good.
    mClient->mResponseSlots.release();
}

ShutdownAction::ShutdownAction(Client* client) : mClient(client) {}

void ShutdownAction::run(core::ObjectManager&)
{
    mClient->cleanUp();
}

ConnectionBrokenAction::ConnectionBrokenAction(Client* client, const base::core::Exception& exception)
    : mClient(client), mException(exception.clone())
{
}

void ConnectionBrokenAction::run(core::ObjectManager&)
{
    mClient->connectionBroken(*mException);
}

// --- Listener

void ClientObjectManagerListener::eventBegun(core::ObjectManager&)
{
    mClient->eventBegan();
}

void ClientObjectManagerListener::eventEnded(core::ObjectManager&)
{
    mClient->eventEnded();
}

void ClientObjectManagerListener::managerShutDown(core::ObjectManager&)
{
    // A manager that is shut down from elsewhere ends the connection as well. During close the
    // client is already disconnected and this does nothing.
    mClient->disconnect();
}

} // namespace modrix::client
