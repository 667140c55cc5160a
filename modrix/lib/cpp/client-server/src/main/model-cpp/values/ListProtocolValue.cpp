#include "modrix/protocol/ListProtocolValue.h"

#include "ValueMembers.h"
#include "base/core/Vector.h"
#include "modrix/core/OneToManyRelationshipDefinition.h"

namespace modrix::protocol {

namespace {
constexpr int32_t VALUES_MEMBER_ID = 49;
}

base::core::SmartPtr<ListProtocolValue> ListProtocolValue::create()
{
    return detail::newValue<ListProtocolValue>();
}

base::core::SmartPtr<base::core::Object> ListProtocolValue::getValueAsObject(ClientOrServer* context)
{
    auto& values = detail::valueMember<core::OneToManyRelationshipDefinition>(*this, VALUES_MEMBER_ID);
    uint64_t count = values.getValueCount(this);
    base::core::SmartPtr<base::core::Vector<base::core::SmartPtr<base::core::Object>>> objects(
        new base::core::Vector<base::core::SmartPtr<base::core::Object>>());
    objects->reserve(static_cast<int>(count));
    for (uint64_t i = 0; i < count; ++i) {
        // The relationship holds protocol values only; an empty slot stays
        // an empty entry.
        auto* element = dynamic_cast<ProtocolValue*>(values.getValueAt(this, i));
        objects->add(element ? element->getValueAsObject(context) : nullptr);
    }
    return objects;
}

} // namespace modrix::protocol
