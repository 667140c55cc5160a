/*
 * Boxes the stored number as a new Int16, casting it to int16_t first; the context is not used.
 */
#include "modrix/protocol/Int16ProtocolValue.h"

#include "base/core/PrimitiveValue.h"

namespace modrix::protocol {

base::core::SmartPtr<base::core::Object> Int16ProtocolValue::getValueAsObject(ClientOrServer* context)
{
    return base::core::SmartPtr<base::core::Object>(new base::core::Int16(static_cast<int16_t>(getValue())));
}

} // namespace modrix::protocol
