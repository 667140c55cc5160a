#pragma once

#include <atomic>

#include "base/core/SmartPtr.h"
#include "modrix/protocol/ServerConnection.h"

namespace base::core {
class InputStream;
class OutputStream;
class Socket;
} // namespace base::core

namespace modrix::core {
class CompactBinaryObjectInput;
class CompactBinaryObjectOutput;
} // namespace modrix::core

namespace modrix::client {

// A protocol connection over a connected TCP socket whose service handshake
// is done: compact binary object streams over the socket's buffered streams,
// with class ids resolved in the protocol's model.
class RemoteServerConnection : public protocol::ServerConnection {
public:
    // Any thread. Takes the connected socket and opens the object streams.
    explicit RemoteServerConnection(base::core::Socket* socket);
    ~RemoteServerConnection() override;

    io::ObjectInput* getObjectInput() override;
    io::ObjectOutput* getObjectOutput() override;
    // Any thread; idempotent. Shuts the socket down in both directions.
    void close() override;
    // Owner thread. Makes the object reader over `input` (protocol model,
    // non-transient properties) and the writer over `output`, releasing any
    // earlier pair.
    virtual void openObjectStreams(base::core::InputStream* input, base::core::OutputStream* output);

    base::core::Socket* getSocket() const { return mSocket.get(); }

private:
    base::core::SmartPtr<base::core::Socket> mSocket;
    base::core::SmartPtr<core::CompactBinaryObjectInput> mObjectInput;
    base::core::SmartPtr<core::CompactBinaryObjectOutput> mObjectOutput;
    std::atomic<bool> mClosed{false};
};

} // namespace modrix::client
