#include "modrix/protocol/ByteArrayProtocolValue.h"

#include "ValueMembers.h"
#include "modrix/core/ArrayAttributeDefinition.h"

namespace modrix::protocol {

namespace {
constexpr int32_t VALUE_MEMBER_ID = 62;
}

base::core::SmartPtr<ByteArrayProtocolValue> ByteArrayProtocolValue::create(const std::vector<unsigned char>& elements)
{
    base::core::SmartPtr<ByteArrayProtocolValue> value = detail::newValue<ByteArrayProtocolValue>();
    detail::valueMember<core::ByteArrayAttributeDefinition>(*value, VALUE_MEMBER_ID).getValueReference(value.get()) = elements;
    return value;
}

base::core::SmartPtr<base::core::Object> ByteArrayProtocolValue::getValueAsObject(ClientOrServer* context)
{
    return detail::valueMember<core::ByteArrayAttributeDefinition>(*this, VALUE_MEMBER_ID).getValueObject(this);
}

} // namespace modrix::protocol
