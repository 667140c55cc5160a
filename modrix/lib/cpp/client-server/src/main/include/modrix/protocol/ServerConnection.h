#pragma once

#include "base/core/Object.h"

namespace modrix::io {
class ObjectInput;
class ObjectOutput;
} // namespace modrix::io

namespace modrix::protocol {

// One connection to the protocol's peer, seen as the object streams that the
// protocol reads and writes.
//
// Threads: the object input belongs to the client's response thread, the
// object output to its request thread; close() may come from any thread.
class ServerConnection : public base::core::Object {
public:
    // The reader of incoming messages; valid until the connection is released.
    virtual io::ObjectInput* getObjectInput() = 0;
    // The writer of outgoing messages; valid until the connection is released.
    virtual io::ObjectOutput* getObjectOutput() = 0;
    // Any thread; idempotent. Shuts the connection down in both directions, so
    // that a blocked read or write fails; the streams stay valid.
    virtual void close() = 0;
};

} // namespace modrix::protocol
