/*
 * Stands for a null object, so its conversion yields an empty pointer.
 */
#include "modrix/protocol/NullProtocolValue.h"

namespace modrix::protocol {

base::core::SmartPtr<base::core::Object> NullProtocolValue::getValueAsObject(ClientOrServer* context)
{
    return nullptr;
}

} // namespace modrix::protocol
