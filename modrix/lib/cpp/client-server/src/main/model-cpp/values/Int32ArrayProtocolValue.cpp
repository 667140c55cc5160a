#include "modrix/protocol/Int32ArrayProtocolValue.h"

#include "ValueMembers.h"
#include "modrix/core/ArrayAttributeDefinition.h"

namespace modrix::protocol {

namespace {
constexpr int32_t VALUE_MEMBER_ID = 23;
}

base::core::SmartPtr<Int32ArrayProtocolValue> Int32ArrayProtocolValue::create(const std::vector<int>& elements)
{
    base::core::SmartPtr<Int32ArrayProtocolValue> value = detail::newValue<Int32ArrayProtocolValue>();
    detail::valueMember<core::Int32ArrayAttributeDefinition>(*value, VALUE_MEMBER_ID).getValueReference(value.get()) = elements;
    return value;
}

base::core::SmartPtr<base::core::Object> Int32ArrayProtocolValue::getValueAsObject(ClientOrServer* context)
{
    return detail::valueMember<core::Int32ArrayAttributeDefinition>(*this, VALUE_MEMBER_ID).getValueObject(this);
}

} // namespace modrix::protocol
