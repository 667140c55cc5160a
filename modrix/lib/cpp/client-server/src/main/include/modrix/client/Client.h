#pragma once

// Client: the protocol client that serves one tree of model objects.
//
// This declares what the object model's generated code needs of it: the
// process-wide map from the root of a tree to the client serving it
// (`clientsByRoot`, entered when the client logs in), the client's reduction
// buffer, and the request that asks the peer to set a one-to-one
// relationship. The connection, the protocol threads and the flushing at the
// end of each event complete the class.

#include <map>
#include <mutex>

#include "base/core/Object.h"
#include "base/core/SmartPtr.h"

namespace modrix::core {
class ModelObject;
class OneToOneRelationship;
} // namespace modrix::core

namespace modrix::protocol {
class ProtocolReductionBuffer;
}

namespace modrix::client {

class Client;

// Which client serves which tree. Locked: clients log in and out on their
// own threads while the event thread publishes.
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

class Client : public base::core::Object {
public:
    // Any thread. The process-wide map.
    static ClientsByRoot& clientsByRoot();
    // Owner thread of the object's tree. Follows the parent links from
    // `object` to its root and answers the client entered for that root, or
    // null when no client serves the tree (publishing then only stores).
    static Client* findClient(core::ModelObject* object);

    // Owner thread. The buffer that collects this client's outgoing changes.
    virtual protocol::ProtocolReductionBuffer* getReductionBuffer() = 0;
    // Owner thread. Appends a request that sets `member` (owner's object id,
    // member id) of the peer's copy to `target`'s object id, or to null.
    virtual void addSetPointerValueChange(core::OneToOneRelationship& member, core::ModelObject* target) = 0;
};

} // namespace modrix::client
