#include "modrix/protocol/CompositeRequest.h"

#include "modrix/protocol/ClientOrServer.h"

namespace modrix::protocol {

base::core::SmartPtr<CompositeRequest> CompositeRequest::create()
{
    base::core::SmartPtr<CompositeRequest> composite(new CompositeRequest());
    composite->initRelationships();
    return composite;
}

void CompositeRequest::applyToClient(ClientOrServer* client)
{
    for (uint64_t i = 0; i < getRequestsCount(); ++i) {
        base::core::SmartPtr<core::ModelObject> message(getRequestsAt(i));
        client->processResponse(message.get());
    }
}

} // namespace modrix::protocol
