#include "modrix/testserver/TestServerConnection.h"

#include <algorithm>
#include <chrono>
#include <thread>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include "FdStreams.h"
#include "base/core/BufferedInputStream.h"
#include "base/core/BufferedOutputStream.h"
#include "base/core/Exception.h"
#include "base/core/Socket.h"
#include "base/core/System.h"
#include "modrix/core/ClassDefinition.h"
#include "modrix/core/CompactBinaryObjectInput.h"
#include "modrix/core/CompactBinaryObjectOutput.h"
#include "modrix/core/CoreModuleDefinition.h"
#include "modrix/core/DefaultObjectManager.h"
#include "modrix/core/EventDrivenThread.h"
#include "modrix/core/Model.h"
#include "modrix/core/ObjectManagerAction.h"
#include "modrix/protocol/ClientOrServer.h"
#include "modrix/core/ObjectClassDefinition.h"
#include "modrix/core/ReadOptions.h"
#include "modrix/core/WriteOptions.h"
#include "base/core/VectorOutputStream.h"
#include "modrix/protocol/LoginRequest.h"
#include "modrix/protocol/ModrixProtocolModule.h"
#include "modrix/testserver/Messages.h"
#include "modrix/protocol/ProtocolModel.h"
#include "modrix/protocol/ProtocolValue.h"
#include "modrix/protocol/Request.h"

namespace modrix::testserver {

using base::core::SmartPtr;
using base::core::String;

// The server's copy of the document: its own tree and object manager, on
// which requests from the client are applied as a receiving client would.
class MirrorSide final : public protocol::ClientOrServer {
public:
    MirrorSide(core::Model* model, const std::vector<uint8_t>& document)
        : mModel(model), mManager(new core::DefaultObjectManager())
    {
        SmartPtr<core::ModelObject> root = model->getCoreModule()->getObjectClass()->readObjectFromData(
            document, core::ReadOptions::allProperties);
        mManager->setRoot(root.get());
        mManager->getEventThread()->start();
    }
    ~MirrorSide() override { mManager->shutdown(); }

    core::ModelObject* getObjectById(uint32_t id) override { return mManager->getObjectById(id); }
    core::Model* getModel() override { return mModel.get(); }
    core::ReadOptions* getReadOptions() override { return core::ReadOptions::allProperties; }
    core::ObjectManager* getObjectManager() const override { return mManager.get(); }

    // Reader thread. Applies `request` in an event of the mirror.
    void apply(protocol::Request* request)
    {
        SmartPtr<protocol::Request> held(request);
        mManager->post(new core::FunctionAction([this, held] { held->applyToClient(this); }));
    }
    void inspect(const std::function<void(core::ModelObject*)>& function)
    {
        core::FunctionAction action([&] { function(mManager->getRoot()); });
        mManager->executeAndWait(&action);
    }

private:
    SmartPtr<core::Model> mModel;
    SmartPtr<core::DefaultObjectManager> mManager;
};

namespace {

constexpr uint64_t BUFFER_SIZE = 8192;

// Waits until the buffered input has a byte or the socket is readable.
void waitReadable(int socket, base::core::BufferedInputStream& input, int32_t timeoutMillis)
{
    if (input.available() > 0) {
        return;
    }
    pollfd ready{socket, POLLIN, 0};
    if (::poll(&ready, 1, timeoutMillis) <= 0) {
        throw base::core::IOException(String("Nothing arrived from the client in time"));
    }
}

int64_t deadlineAfter(int32_t millis)
{
    return base::core::System::currentTimeNanos(true) + int64_t(millis) * 1000000;
}

} // namespace

TestServerConnection::TestServerConnection(int socket) : mSocket(socket)
{
    mRawInput = new FdInputStream(socket);
    mRawOutput = new FdOutputStream(socket);
    mInput = new base::core::BufferedInputStream(mRawInput.get(), BUFFER_SIZE);
    mOutput = new base::core::BufferedOutputStream(mRawOutput.get(), BUFFER_SIZE);
    mObjectInput = new core::CompactBinaryObjectInput(mInput.get(), protocol::ProtocolModel::getInstance(),
                                                      core::ReadOptions::nonTransientProperties);
    mObjectOutput = new core::CompactBinaryObjectOutput(mOutput.get());
}

TestServerConnection::~TestServerConnection()
{
    close();
    if (mReader.joinable()) {
        mReader.join();
    }
    mMirror = nullptr;
    ::close(mSocket);
}

void TestServerConnection::close()
{
    ::shutdown(mSocket, SHUT_RDWR);
}

std::vector<uint8_t> TestServerConnection::peekBytes(std::size_t count, int32_t timeoutMillis)
{
    // The buffered stream counts the socket's pending bytes too: what it holds
    // itself is the difference (read in this order, arrivals can only hide it).
    const std::size_t total = mInput->available();
    if (total > mRawInput->available()) {
        throw base::core::IOException(String("Bytes were already read ahead: nothing left to peek at"));
    }
    const auto limit = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMillis);
    std::vector<uint8_t> bytes(count);
    for (;;) {
        const ssize_t seen = ::recv(mSocket, bytes.data(), count, MSG_PEEK | MSG_DONTWAIT);
        if (seen >= 0 && std::size_t(seen) >= count) {
            return bytes;
        }
        if (seen == 0 || std::chrono::steady_clock::now() > limit) {
            throw base::core::IOException(String("Fewer bytes arrived from the client than expected"));
        }
        // Readable already when only part has come: wait a little instead.
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
}

std::vector<uint8_t> TestServerConnection::readRawBytes(std::size_t count, int32_t timeoutMillis)
{
    const auto limit = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMillis);
    std::vector<uint8_t> bytes(count);
    std::size_t done = 0;
    while (done < count) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(limit - std::chrono::steady_clock::now());
        waitReadable(mSocket, *mInput, int32_t(std::max<int64_t>(0, left.count())));
        const std::size_t got = mInput->read(bytes.data() + done, count - done);
        if (got == 0) {
            throw base::core::IOException(String("Fewer bytes arrived from the client than expected"));
        }
        done += got;
    }
    return bytes;
}

bool TestServerConnection::waitRawReadable(int32_t timeoutMillis)
{
    try {
        waitReadable(mSocket, *mInput, timeoutMillis);
        return true;
    } catch (const base::core::IOException&) {
        return false;
    }
}

ProjectPreamble TestServerConnection::readProjectPreamble(int32_t timeoutMillis)
{
    waitReadable(mSocket, *mInput, timeoutMillis);
    ProjectPreamble preamble;
    preamble.marker = mInput->readByte();
    preamble.sampleRate = mInput->readInt32();
    preamble.blockSize = mInput->readInt32();
    return preamble;
}

ServiceRequest TestServerConnection::readServiceRequest()
{
    waitReadable(mSocket, *mInput, 10000);
    ServiceRequest request;
    request.protocolNumber = mInput->readInt32();
    if (request.protocolNumber != base::core::Socket::SERVICE_PROTOCOL) {
        close();
        throw base::core::IOException(String("Wrong service protocol number"));
    }
    request.kind = mInput->readByte();
    if (request.kind == 2) {
        request.servicePath = mInput->readString();
        request.serviceName = mInput->readString();
    } else if (request.kind == 3) {
        request.serviceId = mInput->readInt32();
    } else {
        close();
        throw base::core::IOException(String("Unknown kind of service request"));
    }
    return request;
}

void TestServerConnection::acceptService()
{
    mOutput->writeByte(0);
    mOutput->flush();
}

void TestServerConnection::refuseService(const String& reason)
{
    mOutput->writeByte(1);
    mOutput->writeString(reason);
    mOutput->flush();
}

void TestServerConnection::answerServiceWithGarbage()
{
    mOutput->writeByte(7);
    mOutput->flush();
}

SmartPtr<protocol::LoginRequest> TestServerConnection::readLogin(int32_t timeoutMillis)
{
    waitReadable(mSocket, *mInput, timeoutMillis);
    SmartPtr<core::ModelObject> object =
        protocol::ModrixProtocolModule::instance->loginRequestClass->readObject(*mObjectInput, core::ReadOptions::nonTransientProperties);
    SmartPtr<protocol::LoginRequest> login(static_cast<protocol::LoginRequest*>(object.get()));
    const String& name = login->getResponseQueueCapacitySemaphoreName();
    if (!name.isEmpty()) {
        mResponseSemaphore.reset(base::core::Semaphore::openNamedClient(name));
        mResponseSemaphoreName = name;
    }
    return login;
}

void TestServerConnection::acceptLogin(core::ModelObject* root, const LoginAnswer& answer)
{
    SmartPtr<core::ModelObject> response = newMessage("login_succeeded_response");
    // The document travels with every member, object ids included.
    std::vector<uint8_t> data;
    {
        SmartPtr<base::core::VectorOutputStream> bytes(new base::core::VectorOutputStream(&data));
        SmartPtr<core::CompactBinaryObjectOutput> output(new core::CompactBinaryObjectOutput(bytes.get()));
        root->write(*output, core::WriteOptions::allProperties);
        output->flush();
    }
    setBytes(response.get(), 24, data);
    if (answer.mirrorModel) {
        mMirror = new MirrorSide(answer.mirrorModel, data);
    }
    setString(response.get(), 25, answer.actualUserName);
    setInt32(response.get(), 26, answer.userId);
    for (const SmartPtr<core::ModelObject>& user : answer.users) {
        addTarget(response.get(), 27, user.get());
    }
    if (answer.requestPermits >= 0) {
        mRequestSemaphore.reset(base::core::Semaphore::createNamedServer(answer.requestPermits));
        mRequestSemaphoreName = mRequestSemaphore->getName();
        setString(response.get(), 101, mRequestSemaphoreName);
    }
    mGrantPermits = answer.grantPermits;
    response->write(*mObjectOutput, core::WriteOptions::nonTransientProperties);
    mObjectOutput->flush();
    startReader();
}

void TestServerConnection::refuseLogin(const String& reason)
{
    SmartPtr<core::ModelObject> response = newMessage("login_refused_response");
    setString(response.get(), 106, reason);
    response->write(*mObjectOutput, core::WriteOptions::nonTransientProperties);
    mObjectOutput->flush();
    startReader();
}

void TestServerConnection::takeResponsePermit(int32_t timeoutMillis)
{
    if (mResponseSemaphore && !mResponseSemaphore->acquireUntil(deadlineAfter(timeoutMillis))) {
        throw base::core::IOException(String("The client processed no message in time"));
    }
}

void TestServerConnection::send(core::ModelObject* message, int32_t timeoutMillis)
{
    takeResponsePermit(timeoutMillis);
    message->write(*mObjectOutput, core::WriteOptions::nonTransientProperties);
    mObjectOutput->flush();
}

void TestServerConnection::sendBytes(const std::vector<uint8_t>& bytes)
{
    mOutput->write(bytes.data(), bytes.size());
    mOutput->flush();
}

void TestServerConnection::startReader()
{
    if (!mReader.joinable()) {
        mReader = std::thread([this] { readLoop(); });
    }
}

void TestServerConnection::readLoop()
{
    core::ClassDefinition* objectClass = protocol::ProtocolModel::getInstance()->getCoreModule()->getObjectClass();
    for (;;) {
        SmartPtr<core::ModelObject> message;
        try {
            message = objectClass->readObject(*mObjectInput, core::ReadOptions::nonTransientProperties);
        } catch (...) {
            break;
        }
        if (mRequestSemaphore && mGrantPermits) {
            mRequestSemaphore->release();
        }
        if (mMirror) {
            if (auto* request = dynamic_cast<protocol::Request*>(message.get())) {
                mMirror->apply(request);
            }
        }
        std::lock_guard<std::mutex> lock(mMutex);
        mReceived.push_back(message);
        mArrived.notify_all();
    }
    std::lock_guard<std::mutex> lock(mMutex);
    mClientClosed = true;
    mArrived.notify_all();
}

SmartPtr<core::ModelObject> TestServerConnection::receive(int32_t timeoutMillis)
{
    std::unique_lock<std::mutex> lock(mMutex);
    mArrived.wait_for(lock, std::chrono::milliseconds(timeoutMillis),
                      [this] { return !mReceived.empty() || mClientClosed; });
    if (mReceived.empty()) {
        return nullptr;
    }
    SmartPtr<core::ModelObject> message = mReceived.front();
    mReceived.pop_front();
    return message;
}

SmartPtr<core::ModelObject> TestServerConnection::receiveMatching(
    const std::function<bool(core::ModelObject*)>& accept, int32_t timeoutMillis)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMillis);
    for (;;) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) {
            return nullptr;
        }
        SmartPtr<core::ModelObject> message = receive(static_cast<int32_t>(left.count()));
        if (!message) {
            return nullptr;
        }
        if (accept(message.get())) {
            return message;
        }
    }
}

SmartPtr<core::ModelObject> TestServerConnection::answerSynchronousCall(
    protocol::ProtocolValue* answer, const std::function<bool(core::ModelObject*)>& accept, int32_t timeoutMillis)
{
    SmartPtr<core::ModelObject> request = receiveMatching(accept, timeoutMillis);
    if (request) {
        send(answer, timeoutMillis);
    }
    return request;
}

bool TestServerConnection::inspectMirror(const std::function<void(core::ModelObject* root)>& function)
{
    if (!mMirror) {
        return false;
    }
    mMirror->inspect(function);
    return true;
}

bool TestServerConnection::waitForClientClose(int32_t timeoutMillis)
{
    std::unique_lock<std::mutex> lock(mMutex);
    return mArrived.wait_for(lock, std::chrono::milliseconds(timeoutMillis), [this] { return mClientClosed; });
}

} // namespace modrix::testserver
