/*
 * Supplies the new value of a pointer member by reading an object from the data carried in the
 * request; the property itself plays no part in the reading.
 */
#include "modrix/protocol/SetPointerValueFromDataChangeRequest.h"

#include "ObjectDataReading.h"

namespace modrix::protocol {

base::core::SmartPtr<core::ModelObject> SetPointerValueFromDataChangeRequest::getNewValue(ClientOrServer* client,
                                                                                          core::Property*)
{
    return detail::readObjectFromData(
        client, mObjectData,
        "modrix/lib/cpp/client-server/src/main/model-cpp/requests/SetPointerValueFromDataChangeRequest", 46);
}

} // namespace modrix::protocol
