#include "modrix/core/EnumValue.h"

#include "IllegalState.h"

namespace modrix::core {

using base::core::String;

EnumValue::EnumValue(const String& name, int32_t number) : mName(name), mNumber(number)
{
    // Held by itself: releasing the references that others take never frees
    // a value.
    incrementRefCount();
}

String EnumValue::toString() const
{
    return mName;
}

void* EnumValue::operator new(std::size_t size)
{
    return ::operator new(size);
}

void EnumValue::operator delete(void* memory)
{
    MODRIX_ILLEGAL_STATE("Never call delete on modrix::core::EnumValue.");
}

void EnumValue::operator delete(void* memory, std::size_t size)
{
    MODRIX_ILLEGAL_STATE("Never call delete on modrix::core::EnumValue.");
}

} // namespace modrix::core
