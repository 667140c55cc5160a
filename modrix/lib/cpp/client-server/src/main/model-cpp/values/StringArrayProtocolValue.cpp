#include "modrix/protocol/StringArrayProtocolValue.h"

#include "ValueMembers.h"
#include "modrix/core/ArrayAttributeDefinition.h"

namespace modrix::protocol {

namespace {
constexpr int32_t VALUE_MEMBER_ID = 80;
}

base::core::SmartPtr<StringArrayProtocolValue> StringArrayProtocolValue::create(const std::vector<base::core::String>& elements)
{
    base::core::SmartPtr<StringArrayProtocolValue> value = detail::newValue<StringArrayProtocolValue>();
    detail::valueMember<core::StringArrayAttributeDefinition>(*value, VALUE_MEMBER_ID).getValueReference(value.get()) = elements;
    return value;
}

base::core::SmartPtr<base::core::Object> StringArrayProtocolValue::getValueAsObject(ClientOrServer* context)
{
    return detail::valueMember<core::StringArrayAttributeDefinition>(*this, VALUE_MEMBER_ID).getValueObject(this);
}

} // namespace modrix::protocol
