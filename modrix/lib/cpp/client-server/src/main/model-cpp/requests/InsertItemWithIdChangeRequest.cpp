#include "modrix/protocol/InsertItemWithIdChangeRequest.h"

#include "base/core/Assertions.h"
#include "base/core/StringBuilder.h"
#include "modrix/protocol/ClientOrServer.h"

namespace modrix::protocol {

base::core::SmartPtr<core::ModelObject> InsertItemWithIdChangeRequest::getObjectToInsert(ClientOrServer* client,
                                                                                         core::OneToManyRelationship*)
{
    core::ModelObject* object = client->getObjectById(static_cast<uint32_t>(mObjectIdToInsert));
    if (!object) {
        base::core::StringBuilder text("Illegal state: ");
        text << "No object with id " << static_cast<int>(mObjectIdToInsert)
             << " found to insert into 1-many relationship";
        base::core::abortWithMessage(text.toString(),
                                     "modrix/lib/cpp/client-server/src/main/model-cpp/requests/"
                                     "InsertItemWithIdChangeRequest",
                                     42);
    }
    return base::core::SmartPtr<core::ModelObject>(object);
}

} // namespace modrix::protocol
