#include "modrix/protocol/PointerProtocolValue.h"

#include "ValueMembers.h"
#include "base/core/Assertions.h"
#include "base/core/StringBuilder.h"
#include "modrix/core/Int32AttributeDefinition.h"
#include "modrix/protocol/ClientOrServer.h"

namespace modrix::protocol {

namespace {
constexpr int32_t POINTER_ID_MEMBER_ID = 70;
}

base::core::SmartPtr<base::core::Object> PointerProtocolValue::getValueAsObject(ClientOrServer* context)
{
    int32_t pointerId =
        detail::valueMember<core::Int32AttributeDefinition>(*this, POINTER_ID_MEMBER_ID).getValue(this);
    core::ModelObject* object = context->getObjectById(static_cast<uint32_t>(pointerId));
    if (!object) {
        base::core::StringBuilder text;
        text << "No object found with id " << pointerId;
        BASE_ASSERT_MSG(object != nullptr, text.toString());
    }
    return base::core::SmartPtr<base::core::Object>(object);
}

} // namespace modrix::protocol
