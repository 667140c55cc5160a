#pragma once

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "base/core/Semaphore.h"
#include "base/core/SmartPtr.h"
#include "base/core/String.h"
#include "modrix/core/ModelObject.h"

namespace base::core {
class BufferedInputStream;
class BufferedOutputStream;
} // namespace base::core

namespace modrix::core {
class CompactBinaryObjectInput;
class CompactBinaryObjectOutput;
class DefaultObjectManager;
class Model;
} // namespace modrix::core

namespace modrix::protocol {
class LoginRequest;
class ProtocolValue;
} // namespace modrix::protocol

namespace modrix::testserver {

class FdInputStream;
class FdOutputStream;
class MirrorSide;

// What a client asked for in the service handshake.
struct ServiceRequest {
    int32_t protocolNumber = 0;
    // 2: by path and name; 3: by id.
    int32_t kind = 0;
    base::core::String servicePath;
    base::core::String serviceName;
    int32_t serviceId = 0;
};

// What an engine's project connection sends between the handshake and its
// login request.
struct ProjectPreamble {
    int32_t marker = 0;
    int32_t sampleRate = 0;
    int32_t blockSize = 0;
};

// The login answer's details beyond the tree.
struct LoginAnswer {
    base::core::String actualUserName;
    int32_t userId = 1;
    // Other users known to the server ("user_info" objects, see Messages.h).
    std::vector<base::core::SmartPtr<core::ModelObject>> users;
    // Initial permits of the request semaphore; negative: offer none.
    int32_t requestPermits = 16;
    // Grant one request permit back for each message read, as the real
    // server does; off lets a test hold the client's writer.
    bool grantPermits = true;
    // When set, the server keeps its own copy of the document, read with
    // this model, and applies every request the client sends to it.
    core::Model* mirrorModel = nullptr;
};

// One accepted connection, seen from the server's side.
class TestServerConnection {
public:
    explicit TestServerConnection(int socket);
    TestServerConnection(const TestServerConnection&) = delete;
    TestServerConnection& operator=(const TestServerConnection&) = delete;
    ~TestServerConnection();

    // --- Service handshake
    // Test thread. Reads the client's handshake request. Throws
    // base::core::IOException when the stream ends or the protocol number is
    // wrong (the connection is then shut down).
    ServiceRequest readServiceRequest();
    void acceptService();
    void refuseService(const base::core::String& reason);
    // Answers with a status the client does not know.
    void answerServiceWithGarbage();
    // Test thread, before anything of the stream was read past the last
    // answer. The next `count` raw bytes, left in the stream for the readers
    // above; waited for at most `timeoutMillis`. Throws IOException when
    // fewer arrive.
    std::vector<uint8_t> peekBytes(std::size_t count, int32_t timeoutMillis = 10000);
    // Raw mode: on a connection that speaks no object protocol after the
    // handshake (the MIDI connection, little-endian both ways). Test thread.
    // The next `count` bytes, waited for at most `timeoutMillis` in all;
    // throws IOException when fewer arrive (the stream ended or time ran out).
    std::vector<uint8_t> readRawBytes(std::size_t count, int32_t timeoutMillis = 10000);
    // Test thread. Whether a byte arrives within `timeoutMillis` (nothing is read).
    bool waitRawReadable(int32_t timeoutMillis);
    // Test thread, after acceptService on a project connection: the byte,
    // sample rate and block size that precede the login request.
    ProjectPreamble readProjectPreamble(int32_t timeoutMillis = 10000);

    // --- Login
    // Test thread. The client's login request, waited for at most
    // `timeoutMillis`. Starts the reader thread. Throws IOException.
    base::core::SmartPtr<protocol::LoginRequest> readLogin(int32_t timeoutMillis = 10000);
    // Test thread. Sends a succeeded response whose document is `root` (and
    // the tree below it, with object ids), creating the request semaphore
    // when asked.
    void acceptLogin(core::ModelObject* root, const LoginAnswer& answer = LoginAnswer());
    void refuseLogin(const base::core::String& reason);

    // --- Messages
    // Test thread. Writes one message and flushes. When the client offered a
    // response semaphore, takes one of its permits first (at most
    // `timeoutMillis`; IOException when none comes).
    void send(core::ModelObject* message, int32_t timeoutMillis = 10000);
    // Test thread. Writes raw bytes (for malformed messages) and flushes.
    void sendBytes(const std::vector<uint8_t>& bytes);
    // Test thread. The next message from the client, waited for at most
    // `timeoutMillis`; null on time-out or when the client closed.
    base::core::SmartPtr<core::ModelObject> receive(int32_t timeoutMillis = 10000);
    // Test thread. Receives until a message satisfies `accept`, dropping the
    // others; null on time-out.
    base::core::SmartPtr<core::ModelObject> receiveMatching(
        const std::function<bool(core::ModelObject*)>& accept, int32_t timeoutMillis = 10000);
    // Test thread. Waits for a synchronous request matching `accept`, then
    // sends `answer`. Returns the request; null on time-out.
    base::core::SmartPtr<core::ModelObject> answerSynchronousCall(
        protocol::ProtocolValue* answer, const std::function<bool(core::ModelObject*)>& accept,
        int32_t timeoutMillis = 10000);
    // Test thread. True once the client's side of the stream has ended,
    // waited for at most `timeoutMillis`.
    bool waitForClientClose(int32_t timeoutMillis = 10000);

    // --- Mirror (LoginAnswer::mirrorModel)
    // Test thread. Runs `function` on the mirror's event thread with the
    // mirror's root and waits for it; false when there is no mirror.
    bool inspectMirror(const std::function<void(core::ModelObject* root)>& function);

    // --- Flow control
    const base::core::String& getRequestSemaphoreName() const { return mRequestSemaphoreName; }
    const base::core::String& getResponseSemaphoreName() const { return mResponseSemaphoreName; }

    // Any thread. Shuts the socket down in both directions (the client sees
    // its connection end); the reader thread ends.
    void close();

private:
    void startReader();
    void readLoop();
    void takeResponsePermit(int32_t timeoutMillis);

    int mSocket;
    base::core::SmartPtr<FdInputStream> mRawInput;
    base::core::SmartPtr<FdOutputStream> mRawOutput;
    base::core::SmartPtr<base::core::BufferedInputStream> mInput;
    base::core::SmartPtr<base::core::BufferedOutputStream> mOutput;
    base::core::SmartPtr<core::CompactBinaryObjectInput> mObjectInput;
    base::core::SmartPtr<core::CompactBinaryObjectOutput> mObjectOutput;

    std::unique_ptr<base::core::Semaphore> mRequestSemaphore;
    std::unique_ptr<base::core::Semaphore> mResponseSemaphore;
    base::core::String mRequestSemaphoreName;
    base::core::String mResponseSemaphoreName;
    bool mGrantPermits = true;
    base::core::SmartPtr<MirrorSide> mMirror;

    std::mutex mMutex;
    std::condition_variable mArrived;
    std::deque<base::core::SmartPtr<core::ModelObject>> mReceived;
    bool mClientClosed = false;
    std::thread mReader;
};

} // namespace modrix::testserver
