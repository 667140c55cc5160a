#include "modrix/protocol/BoolProtocolValue.h"

#include "ValueMembers.h"
#include "base/core/PrimitiveValue.h"
#include "base/core/SmallObjectPools.h"
#include "modrix/core/BoolAttributeDefinition.h"

namespace modrix::protocol {

namespace {
constexpr int32_t VALUE_MEMBER_ID = 22;
}

base::core::SmartPtr<BoolProtocolValue> BoolProtocolValue::create(bool value)
{
    base::core::SmartPtr<BoolProtocolValue> made = detail::newValue<BoolProtocolValue>();
    detail::valueMember<core::BoolAttributeDefinition>(*made, VALUE_MEMBER_ID).storeValue(made.get(), value);
    return made;
}

base::core::SmartPtr<base::core::Object> BoolProtocolValue::getValueAsObject(ClientOrServer* context)
{
    bool value = detail::valueMember<core::BoolAttributeDefinition>(*this, VALUE_MEMBER_ID).getValue(this);
    return base::core::SmartPtr<base::core::Object>(base::core::BoolObject::valueOf(value));
}

void* BoolProtocolValue::operator new(std::size_t size)
{
    return base::core::allocateSmallObject(size);
}

void BoolProtocolValue::operator delete(void* memory, std::size_t size)
{
    base::core::freeSmallObject(size, memory);
}

} // namespace modrix::protocol
