/*
 * Boxes the stored number as a new Int8, casting it to int8_t first; the context is not used.
 */
#include "modrix/protocol/ByteProtocolValue.h"

#include "base/core/PrimitiveValue.h"

namespace modrix::protocol {

base::core::SmartPtr<base::core::Object> ByteProtocolValue::getValueAsObject(ClientOrServer* context)
{
    return base::core::SmartPtr<base::core::Object>(new base::core::Int8(static_cast<int8_t>(getValue())));
}

} // namespace modrix::protocol
