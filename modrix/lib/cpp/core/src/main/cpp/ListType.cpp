/*
 * A list type is defined by its element type alone, so naming, mapping and comparison pass down to
 * the element and nested lists work by recursion. A list<int32> is assignable to list<double>
 * because int32 is assignable to double.
 */
#include "modrix/core/ListType.h"

#include "base/core/StringBuilder.h"

namespace modrix::core {

using base::core::SmartPtr;
using base::core::String;

ListType::ListType(Type* elementType) : mElementType(elementType) {}

String ListType::toString() const
{
    base::core::StringBuilder text("list<");
    text << mElementType->toString() << ">";
    return text.toString();
}

SmartPtr<Type> ListType::mapType(void* first, void* second)
{
    // Leaves this type unchanged and wraps the mapped element in a new list type. The local
    // pointer keeps that element alive until the new type holds it.
    SmartPtr<Type> mapped = mElementType->mapType(first, second);
    return SmartPtr<Type>(new ListType(mapped.get()));
}

bool ListType::isAssignableTo(Type* other)
{
    auto* otherList = dynamic_cast<ListType*>(other);
    return otherList && mElementType->isAssignableTo(otherList->mElementType.get());
}

bool ListType::isSameType(Type* other)
{
    auto* otherList = dynamic_cast<ListType*>(other);
    return otherList && mElementType->isSameType(otherList->mElementType.get());
}

} // namespace modrix::core
