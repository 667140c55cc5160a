/*
 * Carries one string as a protocol value: create fills a new value for sending, and
 * getValueAsObject boxes the string again in a newly allocated Value object.
 */
#include "modrix/protocol/StringProtocolValue.h"

#include "ValueMembers.h"
#include "base/core/Value.h"

namespace modrix::protocol {

base::core::SmartPtr<StringProtocolValue> StringProtocolValue::create(const base::core::String& value)
{
    base::core::SmartPtr<StringProtocolValue> made = detail::newValue<StringProtocolValue>();
    made->mValue = value;
    return made;
}

base::core::SmartPtr<base::core::Object> StringProtocolValue::getValueAsObject(ClientOrServer* context)
{
    return base::core::SmartPtr<base::core::Object>(new base::core::Value<base::core::String>(getValue()));
}

} // namespace modrix::protocol
