/*
 * Carries a vector of strings as a protocol value: create fills a new value for sending, and
 * getValueAsObject boxes the stored elements again for the model side.
 */
#include "modrix/protocol/StringArrayProtocolValue.h"

#include "ValueMembers.h"
#include "base/core/Vector.h"

namespace modrix::protocol {

base::core::SmartPtr<StringArrayProtocolValue> StringArrayProtocolValue::create(const std::vector<base::core::String>& elements)
{
    base::core::SmartPtr<StringArrayProtocolValue> value = detail::newValue<StringArrayProtocolValue>();
    value->mValue = elements;
    return value;
}

base::core::SmartPtr<base::core::Object> StringArrayProtocolValue::getValueAsObject(ClientOrServer* context)
{
    // Each call allocates its own Vector; the context is not consulted.
    return base::core::SmartPtr<base::core::Object>(new base::core::Vector<base::core::String>(getValue()));
}

} // namespace modrix::protocol
