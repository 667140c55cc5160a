/*
 * Wraps a list of bools as a protocol value: create stores a copy of the elements, and
 * getValueAsObject returns them as a generic object.
 */
#include "modrix/protocol/BoolArrayProtocolValue.h"

#include "ValueMembers.h"
#include "base/core/Vector.h"

namespace modrix::protocol {

base::core::SmartPtr<BoolArrayProtocolValue> BoolArrayProtocolValue::create(const std::vector<bool>& elements)
{
    base::core::SmartPtr<BoolArrayProtocolValue> value = detail::newValue<BoolArrayProtocolValue>();
    value->mValue = elements;
    return value;
}

base::core::SmartPtr<base::core::Object> BoolArrayProtocolValue::getValueAsObject(ClientOrServer* context)
{
    // Each call makes a new Vector.
    return base::core::SmartPtr<base::core::Object>(new base::core::Vector<bool>(getValue()));
}

} // namespace modrix::protocol
