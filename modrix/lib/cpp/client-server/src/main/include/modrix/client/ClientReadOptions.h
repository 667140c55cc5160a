#pragma once

#include "modrix/core/ReadOptions.h"

namespace modrix::client {

class Client;

// The read options a client uses for object data that refers to objects of
// its tree: every member is read, and an external reference is the decimal
// object id of an object the client's object manager holds.
class ClientReadOptions : public core::ReadOptions {
public:
    explicit ClientReadOptions(Client* client);

    // Reader's thread. The object registered under the decimal id `text`.
    // Throws InvalidExternalReferenceException (relationship, text) for a text
    // that is not a 32-bit decimal number or an id without an object.
    core::ModelObject* resolveExternalReference(core::RelationshipDefinition* relationship,
                                                const base::core::String& text) override;

    Client* getClient() const noexcept { return mClient; }

private:
    Client* mClient;
};

} // namespace modrix::client
