/*
 * Carries a vector of ints as a protocol value: create fills a new value for sending, and
 * getValueAsObject boxes the stored elements again for the model side.
 */
#include "modrix/protocol/Int32ArrayProtocolValue.h"

#include "ValueMembers.h"
#include "base/core/Vector.h"

namespace modrix::protocol {

base::core::SmartPtr<Int32ArrayProtocolValue> Int32ArrayProtocolValue::create(const std::vector<int>& elements)
{
    base::core::SmartPtr<Int32ArrayProtocolValue> value = detail::newValue<Int32ArrayProtocolValue>();
    value->mValue = elements;
    return value;
}

base::core::SmartPtr<base::core::Object> Int32ArrayProtocolValue::getValueAsObject(ClientOrServer* context)
{
    // Each call allocates its own Vector; the context is not consulted.
    return base::core::SmartPtr<base::core::Object>(new base::core::Vector<int>(getValue()));
}

} // namespace modrix::protocol
