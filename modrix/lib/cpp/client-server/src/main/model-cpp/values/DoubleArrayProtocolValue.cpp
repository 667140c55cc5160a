#include "modrix/protocol/DoubleArrayProtocolValue.h"

#include "ValueMembers.h"
#include "modrix/core/ArrayAttributeDefinition.h"

namespace modrix::protocol {

namespace {
constexpr int32_t VALUE_MEMBER_ID = 31;
}

base::core::SmartPtr<DoubleArrayProtocolValue> DoubleArrayProtocolValue::create(const std::vector<double>& elements)
{
    base::core::SmartPtr<DoubleArrayProtocolValue> value = detail::newValue<DoubleArrayProtocolValue>();
    detail::valueMember<core::DoubleArrayAttributeDefinition>(*value, VALUE_MEMBER_ID).getValueReference(value.get()) = elements;
    return value;
}

base::core::SmartPtr<base::core::Object> DoubleArrayProtocolValue::getValueAsObject(ClientOrServer* context)
{
    return detail::valueMember<core::DoubleArrayAttributeDefinition>(*this, VALUE_MEMBER_ID).getValueObject(this);
}

} // namespace modrix::protocol
