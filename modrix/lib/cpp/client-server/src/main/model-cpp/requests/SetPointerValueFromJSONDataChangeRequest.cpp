/*
 * Supplies the new value of a pointer member by reading an object from the JSON data carried in
 * the request, whichever property it is meant for.
 */
#include "modrix/protocol/SetPointerValueFromJSONDataChangeRequest.h"

#include "ObjectDataReading.h"

namespace modrix::protocol {

base::core::SmartPtr<core::ModelObject> SetPointerValueFromJSONDataChangeRequest::getNewValue(ClientOrServer* client,
                                                                                              core::Property*)
{
    return detail::readObjectFromJSONData(
        client, mObjectData,
        "modrix/lib/cpp/client-server/src/main/model-cpp/requests/SetPointerValueFromJSONDataChangeRequest", 55);
}

} // namespace modrix::protocol
