/*
 * Stands for the absence of a result, so its conversion yields an empty pointer.
 */
#include "modrix/protocol/VoidProtocolValue.h"

namespace modrix::protocol {

base::core::SmartPtr<base::core::Object> VoidProtocolValue::getValueAsObject(ClientOrServer* context)
{
    return nullptr;
}

} // namespace modrix::protocol
