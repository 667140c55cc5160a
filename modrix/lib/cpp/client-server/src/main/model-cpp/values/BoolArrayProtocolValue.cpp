#include "modrix/protocol/BoolArrayProtocolValue.h"

#include "ValueMembers.h"
#include "modrix/core/ArrayAttributeDefinition.h"

namespace modrix::protocol {

namespace {
constexpr int32_t VALUE_MEMBER_ID = 18;
}

base::core::SmartPtr<BoolArrayProtocolValue> BoolArrayProtocolValue::create(const std::vector<bool>& elements)
{
    base::core::SmartPtr<BoolArrayProtocolValue> value = detail::newValue<BoolArrayProtocolValue>();
    detail::valueMember<core::BoolArrayAttributeDefinition>(*value, VALUE_MEMBER_ID).getValueReference(value.get()) = elements;
    return value;
}

base::core::SmartPtr<base::core::Object> BoolArrayProtocolValue::getValueAsObject(ClientOrServer* context)
{
    return detail::valueMember<core::BoolArrayAttributeDefinition>(*this, VALUE_MEMBER_ID).getValueObject(this);
}

} // namespace modrix::protocol
