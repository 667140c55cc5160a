/*
 * Wraps a socket in the compact binary object streams that messages are read from and written to.
 * The constructor opens both streams, and close() ends the traffic without releasing them, so a
 * thread still inside a read or write keeps a valid stream.
 */
#include "modrix/client/RemoteServerConnection.h"

#include "base/core/Socket.h"
#include "modrix/core/CompactBinaryObjectInput.h"
#include "modrix/core/CompactBinaryObjectOutput.h"
#include "modrix/core/ReadOptions.h"
#include "modrix/protocol/ProtocolModel.h"

#include <sys/socket.h>

namespace modrix::client {

RemoteServerConnection::RemoteServerConnection(base::core::Socket* socket) : mSocket(socket)
{
    // The socket must not be null, since it is dereferenced here.
    openObjectStreams(mSocket->getInputStream(), mSocket->getOutputStream());
}

RemoteServerConnection::~RemoteServerConnection() = default;

io::ObjectInput* RemoteServerConnection::getObjectInput()
{
    // The connection keeps ownership, so the pointer must not outlive it.
    return mObjectInput.get();
}

io::ObjectOutput* RemoteServerConnection::getObjectOutput()
{
    return mObjectOutput.get();
}

void RemoteServerConnection::close()
{
    // The atomic exchange lets one caller through, so threads that close at the same time shut the
    // socket down once.
    if (mClosed.exchange(true)) {
        return;
    }
    // Shut down, not closed: the handle stays valid for a reader or writer
    // blocked on it, which now fails at once.
    if (mSocket && mSocket->getHandle() >= 0) {
        ::shutdown(mSocket->getHandle(), SHUT_RDWR);
    }
}

void RemoteServerConnection::openObjectStreams(base::core::InputStream* input, base::core::OutputStream* output)
{
    mObjectInput = new core::CompactBinaryObjectInput(input, protocol::ProtocolModel::getInstance(),
                                                      core::ReadOptions::nonTransientProperties);
    mObjectOutput = new core::CompactBinaryObjectOutput(output);
}

} // namespace modrix::client
