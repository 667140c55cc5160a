#include "modrix/protocol/ObjectChangeRequest.h"

#include "base/core/Assertions.h"
#include "base/core/StringBuilder.h"
#include "modrix/protocol/ClientOrServer.h"

namespace modrix::protocol {

void ObjectChangeRequest::applyToClient(ClientOrServer* client)
{
    core::ModelObject* object = client->getObjectById(static_cast<uint32_t>(mObjectId));
    if (object) {
        applyToClientObject(client, object);
        return;
    }
    base::core::StringBuilder text("Unsupported operation: ");
    text << "No object with id " << static_cast<int>(mObjectId) << " exists on the client. Change request: "
         << toString();
    BASE_ASSERT_MSG(false, text.toString());
}

void ObjectChangeRequest::reportUnsupported(const base::core::String& problem)
{
    base::core::StringBuilder text("Unsupported operation: ");
    text << problem << ". Change request: " << toString();
    BASE_ASSERT_MSG(false, text.toString());
}

} // namespace modrix::protocol
