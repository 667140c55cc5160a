#include "modrix/protocol/Int16ArrayProtocolValue.h"

#include "ValueMembers.h"
#include "modrix/core/ArrayAttributeDefinition.h"

namespace modrix::protocol {

namespace {
constexpr int32_t VALUE_MEMBER_ID = 76;
}

base::core::SmartPtr<Int16ArrayProtocolValue> Int16ArrayProtocolValue::create(const std::vector<short>& elements)
{
    base::core::SmartPtr<Int16ArrayProtocolValue> value = detail::newValue<Int16ArrayProtocolValue>();
    detail::valueMember<core::Int16ArrayAttributeDefinition>(*value, VALUE_MEMBER_ID).getValueReference(value.get()) = elements;
    return value;
}

base::core::SmartPtr<base::core::Object> Int16ArrayProtocolValue::getValueAsObject(ClientOrServer* context)
{
    return detail::valueMember<core::Int16ArrayAttributeDefinition>(*this, VALUE_MEMBER_ID).getValueObject(this);
}

} // namespace modrix::protocol
