#include "modrix/protocol/Request.h"

#include "modrix/protocol/ClientOrServer.h"

namespace modrix::protocol {

void ClientOrServer::processResponse(core::ModelObject* message)
{
    if (auto* request = dynamic_cast<Request*>(message)) {
        request->applyToClient(this);
    }
}

} // namespace modrix::protocol
