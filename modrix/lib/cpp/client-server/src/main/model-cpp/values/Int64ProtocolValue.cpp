/*
 * Boxes the stored number as a new Int64, casting it to int64_t first; the context is not used.
 */
#include "modrix/protocol/Int64ProtocolValue.h"

#include "base/core/PrimitiveValue.h"

namespace modrix::protocol {

base::core::SmartPtr<base::core::Object> Int64ProtocolValue::getValueAsObject(ClientOrServer* context)
{
    return base::core::SmartPtr<base::core::Object>(new base::core::Int64(static_cast<int64_t>(getValue())));
}

} // namespace modrix::protocol
