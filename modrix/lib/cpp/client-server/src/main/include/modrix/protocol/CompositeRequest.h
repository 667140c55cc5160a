#pragma once

#include "base/core/SmartPtr.h"
#include "modrix/protocol/CompositeRequestBase.h"

namespace modrix::protocol {

// An ordered batch of messages: requests, and protocol values as answers of a
// synchronous call.
class CompositeRequest : public CompositeRequestBase {
public:
    // Any thread. A new empty batch, held by the caller.
    static base::core::SmartPtr<CompositeRequest> create();

    // Object manager's thread. Hands each message, in order, to the client's
    // handling of a received message; a nested batch is applied completely
    // before the next element.
    void applyToClient(ClientOrServer* client) override;

    // Object manager's thread. Appends `message` (held).
    void append(core::ModelObject* message) { insertIntoRequests(message, getRequestsCount()); }
};

} // namespace modrix::protocol
