#include "modrix/protocol/UUIDProtocolValue.h"

#include "ValueMembers.h"
#include "base/core/Value.h"
#include "modrix/core/UUIDAttributeDefinition.h"

namespace modrix::protocol {

namespace {
constexpr int32_t VALUE_MEMBER_ID = 32;
}

base::core::SmartPtr<UUIDProtocolValue> UUIDProtocolValue::create(const base::core::UUID& value)
{
    base::core::SmartPtr<UUIDProtocolValue> made = detail::newValue<UUIDProtocolValue>();
    detail::valueMember<core::UUIDAttributeDefinition>(*made, VALUE_MEMBER_ID).storeValue(made.get(), value);
    return made;
}

base::core::SmartPtr<base::core::Object> UUIDProtocolValue::getValueAsObject(ClientOrServer* context)
{
    base::core::UUID value = detail::valueMember<core::UUIDAttributeDefinition>(*this, VALUE_MEMBER_ID).getValue(this);
    return base::core::SmartPtr<base::core::Object>(new base::core::Value<base::core::UUID>(value));
}

} // namespace modrix::protocol
