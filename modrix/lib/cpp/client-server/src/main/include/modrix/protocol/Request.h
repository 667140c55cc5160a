#pragma once

#include "modrix/protocol/RequestBase.h"

namespace modrix::client {
class Client;
}

namespace modrix::protocol {

// The root of every message that its receiver applies: change requests,
// invocations, batches, and the messages a server sends for the client alone.
class Request : public RequestBase {
public:
    // Any thread. True for the "sync_" twins, whose sender waits for an answer;
    // the receiver applies both twins alike.
    virtual bool isSynchronous() const;
    // The object manager's thread, once per received request: applies it to
    // the client's tree. Each message family implements it; a request class
    // that a client cannot apply stops the process ("Illegal state: ").
    virtual void applyToClient(client::Client* client);
};

} // namespace modrix::protocol
