#include "modrix/protocol/ListProtocolValue.h"

#include "ValueMembers.h"
#include "base/core/Vector.h"

namespace modrix::protocol {

base::core::SmartPtr<ListProtocolValue> ListProtocolValue::create()
{
    return detail::newValue<ListProtocolValue>();
}

base::core::SmartPtr<base::core::Object> ListProtocolValue::getValueAsObject(ClientOrServer* context)
{
    uint64_t count = getValuesCount();
    base::core::SmartPtr<base::core::Vector<base::core::SmartPtr<base::core::Object>>> objects(
        new base::core::Vector<base::core::SmartPtr<base::core::Object>>());
    objects->reserve(static_cast<int>(count));
    for (uint64_t i = 0; i < count; ++i) {
        // An empty slot stays an empty entry.
        ProtocolValue* element = getValuesAt(i);
        objects->add(element ? element->getValueAsObject(context) : nullptr);
    }
    return objects;
}

} // namespace modrix::protocol
