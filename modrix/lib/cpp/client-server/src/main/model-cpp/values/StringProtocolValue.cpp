#include "modrix/protocol/StringProtocolValue.h"

#include "ValueMembers.h"
#include "base/core/Value.h"
#include "modrix/core/StringAttributeDefinition.h"

namespace modrix::protocol {

namespace {
constexpr int32_t VALUE_MEMBER_ID = 41;
}

base::core::SmartPtr<StringProtocolValue> StringProtocolValue::create(const base::core::String& value)
{
    base::core::SmartPtr<StringProtocolValue> made = detail::newValue<StringProtocolValue>();
    detail::valueMember<core::StringAttributeDefinition>(*made, VALUE_MEMBER_ID).storeValue(made.get(), value);
    return made;
}

base::core::SmartPtr<base::core::Object> StringProtocolValue::getValueAsObject(ClientOrServer* context)
{
    base::core::String value =
        detail::valueMember<core::StringAttributeDefinition>(*this, VALUE_MEMBER_ID).getValue(this);
    return base::core::SmartPtr<base::core::Object>(new base::core::Value<base::core::String>(value));
}

} // namespace modrix::protocol
