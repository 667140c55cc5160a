/*
 * Carries one double as a protocol value, boxes it as a Double on request, and takes its own
 * memory from the small object allocator.
 */
#include "modrix/protocol/DoubleProtocolValue.h"

#include "ValueMembers.h"
#include "base/core/PrimitiveValue.h"
#include "base/core/SmallObjectPools.h"

namespace modrix::protocol {

base::core::SmartPtr<DoubleProtocolValue> DoubleProtocolValue::create(double value)
{
    base::core::SmartPtr<DoubleProtocolValue> made = detail::newValue<DoubleProtocolValue>();
    made->mValue = value;
    return made;
}

base::core::SmartPtr<base::core::Object> DoubleProtocolValue::getValueAsObject(ClientOrServer* context)
{
    return base::core::SmartPtr<base::core::Object>(new base::core::Double(getValue()));
}

void* DoubleProtocolValue::operator new(std::size_t size)
{
    return base::core::allocateSmallObject(size);
}

// Must stay paired with operator new above. The size goes along with the pointer, and
// freeSmallObject takes it first.
void DoubleProtocolValue::operator delete(void* memory, std::size_t size)
{
    base::core::freeSmallObject(size, memory);
}

} // namespace modrix::protocol
