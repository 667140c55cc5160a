/*
 * Boxes the stored number as a new Float, casting it to single precision first; the context is not
 * used.
 */
#include "modrix/protocol/FloatProtocolValue.h"

#include "base/core/PrimitiveValue.h"

namespace modrix::protocol {

base::core::SmartPtr<base::core::Object> FloatProtocolValue::getValueAsObject(ClientOrServer* context)
{
    return base::core::SmartPtr<base::core::Object>(new base::core::Float(static_cast<float>(getValue())));
}

} // namespace modrix::protocol
