#include "modrix/protocol/CompositeRequest.h"

#include <algorithm>

#include "base/core/String.h"
#include "modrix/io/SerializationException.h"
#include "modrix/protocol/ClientOrServer.h"
#include "modrix/protocol/ListProtocolValue.h"

namespace modrix::protocol {

base::core::SmartPtr<CompositeRequest> CompositeRequest::create()
{
    base::core::SmartPtr<CompositeRequest> composite(new CompositeRequest());
    composite->initRelationships();
    return composite;
}

void CompositeRequest::objectRead(core::ReadOptions&)
{
    uint32_t inner = 0;
    uint64_t values = 1;
    for (uint64_t i = 0; i < getRequestsCount(); ++i) {
        core::ModelObject* message = getRequestsAt(i);
        if (auto* batch = dynamic_cast<CompositeRequest*>(message)) {
            inner = std::max(inner, batch->getNesting());
            values += batch->getValueCount();
        } else if (auto* list = dynamic_cast<ListProtocolValue*>(message)) {
            inner = std::max(inner, list->getNesting());
            values += list->getValueCount();
        } else {
            ++values;
        }
    }
    if (inner >= MAX_NESTING) {
        throw io::SerializationException(base::core::String("Batches and lists are nested too deeply"));
    }
    if (values > MAX_VALUES) {
        throw io::SerializationException(base::core::String("Batches and lists hold too many messages and values"));
    }
    mNesting = inner + 1;
    mValueCount = values;
}

void CompositeRequest::applyToClient(ClientOrServer* client)
{
    for (uint64_t i = 0; i < getRequestsCount(); ++i) {
        base::core::SmartPtr<core::ModelObject> message(getRequestsAt(i));
        client->processResponse(message.get());
    }
}

} // namespace modrix::protocol
