/*
 * Boxes the stored number as a new Int32, casting it to int32_t first; the context is not used.
 */
#include "modrix/protocol/Int32ProtocolValue.h"

#include "base/core/PrimitiveValue.h"

namespace modrix::protocol {

base::core::SmartPtr<base::core::Object> Int32ProtocolValue::getValueAsObject(ClientOrServer* context)
{
    return base::core::SmartPtr<base::core::Object>(new base::core::Int32(static_cast<int32_t>(getValue())));
}

} // namespace modrix::protocol
