/*
 * Carries a vector of doubles as a protocol value: create fills a new value for sending, and
 * getValueAsObject boxes the stored elements again for the model side.
 */
#include "modrix/protocol/DoubleArrayProtocolValue.h"

#include "ValueMembers.h"
#include "base/core/Vector.h"

namespace modrix::protocol {

base::core::SmartPtr<DoubleArrayProtocolValue> DoubleArrayProtocolValue::create(const std::vector<double>& elements)
{
    base::core::SmartPtr<DoubleArrayProtocolValue> value = detail::newValue<DoubleArrayProtocolValue>();
    value->mValue = elements;
    return value;
}

base::core::SmartPtr<base::core::Object> DoubleArrayProtocolValue::getValueAsObject(ClientOrServer* context)
{
    // Each call allocates its own Vector; the context is not consulted.
    return base::core::SmartPtr<base::core::Object>(new base::core::Vector<double>(getValue()));
}

} // namespace modrix::protocol
