#pragma once

// Request: a message of the protocol that the receiving side applies to its
// copy of a model tree.
//
// Aims: every change of a shared tree travels as a request naming its target
// by object id (and member id); the receiver applies requests one at a time,
// in arrival order, on the object manager's thread of the tree. What a peer
// sends is checked before it is used: an id that names nothing, a member of
// another kind than the request expects, or an index outside a list is
// reported ("Unsupported operation: ...") and leaves the tree as it was; it is
// never handed to a definition of another kind.
//
// Life cycle: made by its class object while a message is read (or by `create`
// and the reduction buffer for sending), applied once with `applyToClient`,
// released with its batch.

#include "modrix/protocol/RequestBase.h"

namespace modrix::protocol {

class ClientOrServer;

class Request : public RequestBase {
public:
    // Any thread. True for the Sync twins, whose sender waits for an answer.
    virtual bool isSynchronous() const { return false; }
    // Object manager's thread of `client`'s tree. Applies the request.
    virtual void applyToClient(ClientOrServer* client) = 0;
};

} // namespace modrix::protocol
