/*
 * Sets a pointer member to null: create fills in the target object and member ids, and getNewValue
 * supplies the null.
 */
#include "modrix/protocol/SetPointerValueToNullChangeRequest.h"

namespace modrix::protocol {

base::core::SmartPtr<SetPointerValueToNullChangeRequest> SetPointerValueToNullChangeRequest::create(int32_t objectId,
                                                                                                    int32_t memberId)
{
    base::core::SmartPtr<SetPointerValueToNullChangeRequest> request(new SetPointerValueToNullChangeRequest());
    request->initRelationships();
    request->setTargetObjectId(objectId);
    request->setPropertyId(memberId);
    return request;
}

base::core::SmartPtr<core::ModelObject> SetPointerValueToNullChangeRequest::getNewValue(ClientOrServer*,
                                                                                        core::Property*)
{
    // With null, applyToProperty skips its checks of type, owner and tree, and passes null on to
    // the definition.
    return nullptr;
}

} // namespace modrix::protocol
