/*
 * Carries one UUID as a protocol value: create fills a new value for sending, and getValueAsObject
 * boxes it again in a newly allocated Value object.
 */
#include "modrix/protocol/UUIDProtocolValue.h"

#include "ValueMembers.h"
#include "base/core/Value.h"

namespace modrix::protocol {

base::core::SmartPtr<UUIDProtocolValue> UUIDProtocolValue::create(const base::core::UUID& value)
{
    base::core::SmartPtr<UUIDProtocolValue> made = detail::newValue<UUIDProtocolValue>();
    made->mValue = value;
    return made;
}

base::core::SmartPtr<base::core::Object> UUIDProtocolValue::getValueAsObject(ClientOrServer* context)
{
    return base::core::SmartPtr<base::core::Object>(new base::core::Value<base::core::UUID>(getValue()));
}

} // namespace modrix::protocol
