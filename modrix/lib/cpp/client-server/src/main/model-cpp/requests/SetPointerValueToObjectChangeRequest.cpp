/*
 * Points a member at an object that the receiver already knows: the request carries only the
 * object's id, and getNewValue looks it up when the request is applied.
 */
#include "modrix/protocol/SetPointerValueToObjectChangeRequest.h"

#include "base/core/Assertions.h"
#include "base/core/StringBuilder.h"
#include "modrix/protocol/ClientOrServer.h"

namespace modrix::protocol {

base::core::SmartPtr<SetPointerValueToObjectChangeRequest> SetPointerValueToObjectChangeRequest::create(
    int32_t objectId, int32_t memberId, int32_t toObjectId)
{
    base::core::SmartPtr<SetPointerValueToObjectChangeRequest> request(new SetPointerValueToObjectChangeRequest());
    request->initRelationships();
    request->setTargetObjectId(objectId);
    request->setPropertyId(memberId);
    request->setToObjectId(toObjectId);
    return request;
}

base::core::SmartPtr<core::ModelObject> SetPointerValueToObjectChangeRequest::getNewValue(ClientOrServer* client,
                                                                                          core::Property*)
{
    core::ModelObject* object = client->getObjectById(static_cast<uint32_t>(mToObjectId));
    // An unknown id aborts with the id in the message. It cannot be passed on as null, since
    // applyToProperty would take that as a request to clear the member.
    if (!object) {
        base::core::StringBuilder text("Illegal state: ");
        text << "Object with id " << static_cast<int>(mToObjectId) << " not found";
        base::core::abortWithMessage(text.toString(),
                                     "modrix/lib/cpp/client-server/src/main/model-cpp/requests/"
                                     "SetPointerValueToObjectChangeRequest",
                                     42);
    }
    // Holds the existing object while the change is applied; no copy is made.
    return base::core::SmartPtr<core::ModelObject>(object);
}

} // namespace modrix::protocol
