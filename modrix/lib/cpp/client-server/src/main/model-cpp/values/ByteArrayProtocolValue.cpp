/*
 * Carries a byte vector as a protocol value: create fills a new value for sending, and
 * getValueAsObject boxes the stored bytes again for the model side.
 */
#include "modrix/protocol/ByteArrayProtocolValue.h"

#include "ValueMembers.h"
#include "base/core/Vector.h"

namespace modrix::protocol {

base::core::SmartPtr<ByteArrayProtocolValue> ByteArrayProtocolValue::create(const std::vector<unsigned char>& elements)
{
    base::core::SmartPtr<ByteArrayProtocolValue> value = detail::newValue<ByteArrayProtocolValue>();
    value->mValue = elements;
    return value;
}

base::core::SmartPtr<base::core::Object> ByteArrayProtocolValue::getValueAsObject(ClientOrServer* context)
{
    // Each call allocates its own Vector; the context is not consulted.
    return base::core::SmartPtr<base::core::Object>(new base::core::Vector<unsigned char>(getValue()));
}

} // namespace modrix::protocol
