#include "modrix/protocol/Int64ProtocolValue.h"

#include "ValueMembers.h"
#include "base/core/PrimitiveValue.h"
#include "modrix/core/Int64AttributeDefinition.h"

namespace modrix::protocol {

namespace {
constexpr int32_t VALUE_MEMBER_ID = 46;
}

base::core::SmartPtr<base::core::Object> Int64ProtocolValue::getValueAsObject(ClientOrServer* context)
{
    auto value = detail::valueMember<core::Int64AttributeDefinition>(*this, VALUE_MEMBER_ID).getValue(this);
    return base::core::SmartPtr<base::core::Object>(
        new base::core::Int64(static_cast<int64_t>(value)));
}

} // namespace modrix::protocol
