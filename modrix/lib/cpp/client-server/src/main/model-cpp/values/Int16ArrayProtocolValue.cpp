/*
 * Carries a vector of shorts as a protocol value: create fills a new value for sending, and
 * getValueAsObject boxes the stored elements again for the model side.
 */
#include "modrix/protocol/Int16ArrayProtocolValue.h"

#include "ValueMembers.h"
#include "base/core/Vector.h"

namespace modrix::protocol {

base::core::SmartPtr<Int16ArrayProtocolValue> Int16ArrayProtocolValue::create(const std::vector<short>& elements)
{
    base::core::SmartPtr<Int16ArrayProtocolValue> value = detail::newValue<Int16ArrayProtocolValue>();
    value->mValue = elements;
    return value;
}

base::core::SmartPtr<base::core::Object> Int16ArrayProtocolValue::getValueAsObject(ClientOrServer* context)
{
    // Each call allocates its own Vector; the context is not consulted.
    return base::core::SmartPtr<base::core::Object>(new base::core::Vector<short>(getValue()));
}

} // namespace modrix::protocol
