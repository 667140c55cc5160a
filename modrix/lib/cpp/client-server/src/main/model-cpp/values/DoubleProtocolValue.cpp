#include "modrix/protocol/DoubleProtocolValue.h"

#include "ValueMembers.h"
#include "base/core/PrimitiveValue.h"
#include "base/core/SmallObjectPools.h"
#include "modrix/core/DoubleAttributeDefinition.h"

namespace modrix::protocol {

namespace {
constexpr int32_t VALUE_MEMBER_ID = 66;
}

base::core::SmartPtr<DoubleProtocolValue> DoubleProtocolValue::create(double value)
{
    base::core::SmartPtr<DoubleProtocolValue> made = detail::newValue<DoubleProtocolValue>();
    detail::valueMember<core::DoubleAttributeDefinition>(*made, VALUE_MEMBER_ID).storeValue(made.get(), value);
    return made;
}

base::core::SmartPtr<base::core::Object> DoubleProtocolValue::getValueAsObject(ClientOrServer* context)
{
    double value = detail::valueMember<core::DoubleAttributeDefinition>(*this, VALUE_MEMBER_ID).getValue(this);
    return base::core::SmartPtr<base::core::Object>(new base::core::Double(value));
}

void* DoubleProtocolValue::operator new(std::size_t size)
{
    return base::core::allocateSmallObject(size);
}

void DoubleProtocolValue::operator delete(void* memory, std::size_t size)
{
    base::core::freeSmallObject(size, memory);
}

} // namespace modrix::protocol
