#include "modrix/protocol/InsertItemFromJSONDataChangeRequest.h"

#include "ObjectDataReading.h"

namespace modrix::protocol {

base::core::SmartPtr<core::ModelObject> InsertItemFromJSONDataChangeRequest::getObjectToInsert(
    ClientOrServer* client, core::OneToManyRelationship*)
{
    return detail::readObjectFromJSONData(
        client, mObjectData,
        "modrix/lib/cpp/client-server/src/main/model-cpp/requests/InsertItemFromJSONDataChangeRequest", 51);
}

} // namespace modrix::protocol
