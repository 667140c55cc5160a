/*
 * Wraps a single bool as a protocol value that can also be read as a generic object, with its
 * memory taken from the small object pools.
 */
#include "modrix/protocol/BoolProtocolValue.h"

#include "ValueMembers.h"
#include "base/core/PrimitiveValue.h"
#include "base/core/SmallObjectPools.h"

namespace modrix::protocol {

base::core::SmartPtr<BoolProtocolValue> BoolProtocolValue::create(bool value)
{
    base::core::SmartPtr<BoolProtocolValue> made = detail::newValue<BoolProtocolValue>();
    made->mValue = value;
    return made;
}

base::core::SmartPtr<base::core::Object> BoolProtocolValue::getValueAsObject(ClientOrServer* context)
{
    // The object comes from valueOf instead of a direct new.
    return base::core::SmartPtr<base::core::Object>(base::core::BoolObject::valueOf(getValue()));
}

void* BoolProtocolValue::operator new(std::size_t size)
{
    return base::core::allocateSmallObject(size);
}

void BoolProtocolValue::operator delete(void* memory, std::size_t size)
{
    // Size goes first here, unlike in the operator's own parameters.
    base::core::freeSmallObject(size, memory);
}

} // namespace modrix::protocol
