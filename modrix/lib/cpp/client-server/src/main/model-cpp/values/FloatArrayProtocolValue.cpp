/*
 * Carries a vector of floats as a protocol value: create fills a new value for sending, and
 * getValueAsObject boxes the stored elements again for the model side.
 */
#include "modrix/protocol/FloatArrayProtocolValue.h"

#include "ValueMembers.h"
#include "base/core/Vector.h"

namespace modrix::protocol {

base::core::SmartPtr<FloatArrayProtocolValue> FloatArrayProtocolValue::create(const std::vector<float>& elements)
{
    base::core::SmartPtr<FloatArrayProtocolValue> value = detail::newValue<FloatArrayProtocolValue>();
    value->mValue = elements;
    return value;
}

base::core::SmartPtr<base::core::Object> FloatArrayProtocolValue::getValueAsObject(ClientOrServer* context)
{
    // Each call allocates its own Vector; the context is not consulted.
    return base::core::SmartPtr<base::core::Object>(new base::core::Vector<float>(getValue()));
}

} // namespace modrix::protocol
