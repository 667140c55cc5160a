#pragma once

#include "modrix/protocol/ErrorValueBase.h"

namespace modrix::protocol {

// Server to client: the answer to a synchronous call that ended in an error.
class ErrorValue : public ErrorValueBase {
public:
    // Object-manager thread. Ends the pending synchronous call with no result
    // (ClientOrServer::syncCallFailed); with no call pending it is dropped.
    void applyToClient(ClientOrServer* client) override;
};

} // namespace modrix::protocol
