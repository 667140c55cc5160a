#pragma once

// Request: the root of every message that its receiver applies: change
// requests, invocations, batches, and the messages a server sends for the
// client alone.
//
// Aims: every change of a shared tree travels as a request naming its target
// by object id (and member id); the receiver applies requests one at a time,
// in arrival order, on the object manager's thread of the tree. What a peer
// sends is checked before it is used: an id that names nothing, a member of
// another kind than the request expects, or an index outside a list is
// reported ("Unsupported operation: ...") and leaves the tree as it was; it is
// never handed to a definition of another kind.
//
// Life cycle: made by its class object while a message is read (or by a
// creation function and the reduction buffer for sending), applied once with
// `applyToClient`, released with its batch.

#include "modrix/protocol/RequestBase.h"

namespace modrix::protocol {

class ClientOrServer;

class Request : public RequestBase {
public:
    // Any thread. True for the "sync_" twins, whose sender waits for an answer;
    // the receiver applies both twins alike.
    virtual bool isSynchronous() const;
    // The object manager's thread, once per received request: applies it to
    // the client's tree. Each message family implements it; a request class
    // that a client cannot apply stops the process ("Illegal state: ").
    virtual void applyToClient(ClientOrServer* client);
};

} // namespace modrix::protocol
