/*
 * Carries a vector of long longs as a protocol value: create fills a new value for sending, and
 * getValueAsObject boxes the stored elements again for the model side.
 */
#include "modrix/protocol/Int64ArrayProtocolValue.h"

#include "ValueMembers.h"
#include "base/core/Vector.h"

namespace modrix::protocol {

base::core::SmartPtr<Int64ArrayProtocolValue> Int64ArrayProtocolValue::create(const std::vector<long long>& elements)
{
    base::core::SmartPtr<Int64ArrayProtocolValue> value = detail::newValue<Int64ArrayProtocolValue>();
    value->mValue = elements;
    return value;
}

base::core::SmartPtr<base::core::Object> Int64ArrayProtocolValue::getValueAsObject(ClientOrServer* context)
{
    // Each call allocates its own Vector; the context is not consulted.
    return base::core::SmartPtr<base::core::Object>(new base::core::Vector<long long>(getValue()));
}

} // namespace modrix::protocol
