#include "modrix/protocol/InsertItemFromDataChangeRequest.h"

#include "ObjectDataReading.h"

namespace modrix::protocol {

base::core::SmartPtr<core::ModelObject> InsertItemFromDataChangeRequest::getObjectToInsert(
    ClientOrServer* client, core::OneToManyRelationship*)
{
    return detail::readObjectFromData(
        client, mObjectData, "modrix/lib/cpp/client-server/src/main/model-cpp/requests/InsertItemFromDataChangeRequest",
        46);
}

} // namespace modrix::protocol
