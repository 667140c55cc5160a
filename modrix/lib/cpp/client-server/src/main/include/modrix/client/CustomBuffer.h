#pragma once

#include "base/core/Object.h"

namespace modrix::core {
class ModelObject;
}

namespace modrix::client {

class Client;

// An engine object that collects requests of its own and adds them to its
// client's reduction buffer at every flush.
class CustomBuffer : public base::core::Object {
public:
    // Object-manager thread. Registers with the client serving `object`'s
    // tree, when there is one.
    explicit CustomBuffer(core::ModelObject* object);
    // Leaves the client's list when still attached.
    ~CustomBuffer() override;

    // Object-manager thread, under the client's mutex, at every flush: passes
    // pending data on as requests in the client's reduction buffer.
    virtual void flushInto() = 0;

    // Null once the client has cleaned up.
    Client* getClient() const noexcept { return mClient; }
    // Object-manager thread. Called by the client's clean-up.
    void detach() noexcept { mClient = nullptr; }

private:
    Client* mClient;
};

} // namespace modrix::client
