#include "modrix/protocol/Int32ProtocolValue.h"

#include "ValueMembers.h"
#include "base/core/PrimitiveValue.h"
#include "modrix/core/Int32AttributeDefinition.h"

namespace modrix::protocol {

namespace {
constexpr int32_t VALUE_MEMBER_ID = 75;
}

base::core::SmartPtr<base::core::Object> Int32ProtocolValue::getValueAsObject(ClientOrServer* context)
{
    auto value = detail::valueMember<core::Int32AttributeDefinition>(*this, VALUE_MEMBER_ID).getValue(this);
    return base::core::SmartPtr<base::core::Object>(
        new base::core::Int32(static_cast<int32_t>(value)));
}

} // namespace modrix::protocol
