/*
 * Holds a list of protocol values, bounds its depth and total size once it has been read, and
 * converts it element by element into a vector of objects.
 */
#include "modrix/protocol/ListProtocolValue.h"

#include <algorithm>

#include "ValueMembers.h"
#include "base/core/String.h"
#include "base/core/Vector.h"
#include "modrix/io/SerializationException.h"

namespace modrix::protocol {

base::core::SmartPtr<ListProtocolValue> ListProtocolValue::create()
{
    return detail::newValue<ListProtocolValue>();
}

// Nested lists must have been through objectRead already, because their nesting and count are
// added up here. The list counts itself: an empty one has nesting 1 and count 1, and [5, [6, 7]]
// has nesting 2 and count 1 + 1 + 3 = 5. A throw leaves both fields as they were.
void ListProtocolValue::objectRead(core::ReadOptions&)
{
    uint32_t inner = 0;
    uint64_t values = 1;
    for (uint64_t i = 0; i < getValuesCount(); ++i) {
        if (auto* list = dynamic_cast<ListProtocolValue*>(getValuesAt(i))) {
            inner = std::max(inner, list->getNesting());
            values += list->getValueCount();
        } else {
            ++values;
        }
    }
    if (inner >= MAX_NESTING) {
        throw io::SerializationException(base::core::String("Lists are nested too deeply"));
    }
    if (values > MAX_VALUES) {
        throw io::SerializationException(base::core::String("Lists hold too many values"));
    }
    mNesting = inner + 1;
    mValueCount = values;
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
