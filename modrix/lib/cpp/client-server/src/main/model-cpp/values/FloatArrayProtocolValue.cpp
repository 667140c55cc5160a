#include "modrix/protocol/FloatArrayProtocolValue.h"

#include "ValueMembers.h"
#include "modrix/core/ArrayAttributeDefinition.h"

namespace modrix::protocol {

namespace {
constexpr int32_t VALUE_MEMBER_ID = 33;
}

base::core::SmartPtr<FloatArrayProtocolValue> FloatArrayProtocolValue::create(const std::vector<float>& elements)
{
    base::core::SmartPtr<FloatArrayProtocolValue> value = detail::newValue<FloatArrayProtocolValue>();
    detail::valueMember<core::FloatArrayAttributeDefinition>(*value, VALUE_MEMBER_ID).getValueReference(value.get()) = elements;
    return value;
}

base::core::SmartPtr<base::core::Object> FloatArrayProtocolValue::getValueAsObject(ClientOrServer* context)
{
    return detail::valueMember<core::FloatArrayAttributeDefinition>(*this, VALUE_MEMBER_ID).getValueObject(this);
}

} // namespace modrix::protocol
