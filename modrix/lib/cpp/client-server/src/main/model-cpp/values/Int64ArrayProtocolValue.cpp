#include "modrix/protocol/Int64ArrayProtocolValue.h"

#include "ValueMembers.h"
#include "modrix/core/ArrayAttributeDefinition.h"

namespace modrix::protocol {

namespace {
constexpr int32_t VALUE_MEMBER_ID = 58;
}

base::core::SmartPtr<Int64ArrayProtocolValue> Int64ArrayProtocolValue::create(const std::vector<long long>& elements)
{
    base::core::SmartPtr<Int64ArrayProtocolValue> value = detail::newValue<Int64ArrayProtocolValue>();
    detail::valueMember<core::Int64ArrayAttributeDefinition>(*value, VALUE_MEMBER_ID).getValueReference(value.get()) = elements;
    return value;
}

base::core::SmartPtr<base::core::Object> Int64ArrayProtocolValue::getValueAsObject(ClientOrServer* context)
{
    return detail::valueMember<core::Int64ArrayAttributeDefinition>(*this, VALUE_MEMBER_ID).getValueObject(this);
}

} // namespace modrix::protocol
