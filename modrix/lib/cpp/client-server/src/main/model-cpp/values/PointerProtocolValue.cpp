/*
 * Resolves an object id sent by the peer to the object the context knows under it.
 */
#include "modrix/protocol/PointerProtocolValue.h"

#include "base/core/Assertions.h"
#include "base/core/StringBuilder.h"
#include "modrix/protocol/ClientOrServer.h"

namespace modrix::protocol {

base::core::SmartPtr<base::core::Object> PointerProtocolValue::getValueAsObject(ClientOrServer* context)
{
    int32_t pointerId = getPointerId();
    // The id is stored signed but looked up unsigned: -1 is looked up as 4294967295.
    core::ModelObject* object = context->getObjectById(static_cast<uint32_t>(pointerId));
    if (!object) {
        base::core::StringBuilder text;
        text << "No object found with id " << pointerId;
        BASE_ASSERT_MSG(object != nullptr, text.toString());
    }
    // If a failed assertion returns, the result is an empty pointer.
    return base::core::SmartPtr<base::core::Object>(object);
}

} // namespace modrix::protocol
