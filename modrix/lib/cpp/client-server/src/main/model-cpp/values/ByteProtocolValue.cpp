#include "modrix/protocol/ByteProtocolValue.h"

#include "ValueMembers.h"
#include "base/core/PrimitiveValue.h"
#include "modrix/core/Int32AttributeDefinition.h"

namespace modrix::protocol {

namespace {
constexpr int32_t VALUE_MEMBER_ID = 39;
}

base::core::SmartPtr<base::core::Object> ByteProtocolValue::getValueAsObject(ClientOrServer* context)
{
    auto value = detail::valueMember<core::Int32AttributeDefinition>(*this, VALUE_MEMBER_ID).getValue(this);
    return base::core::SmartPtr<base::core::Object>(
        new base::core::Int8(static_cast<int8_t>(value)));
}

} // namespace modrix::protocol
