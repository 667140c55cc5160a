/*
 * Three field-less types, each shared as a single instance, so assignability comes down to pointer
 * identity; the void type also reports itself as not instantiable.
 */
#include "modrix/core/SpecialTypes.h"

#include "TypeSingleton.h"

namespace modrix::core {

MODRIX_CORE_TYPE_SINGLETON(UUIDType, "UUID")
MODRIX_CORE_TYPE_SINGLETON(VoidType, "void")
MODRIX_CORE_TYPE_SINGLETON(ModelPathType, "model_path")

bool UUIDType::isAssignableTo(Type* other)
{
    return other == this;
}

bool VoidType::isAssignableTo(Type* other)
{
    return other == this;
}

bool VoidType::isInstantiable()
{
    return false;
}

bool ModelPathType::isAssignableTo(Type* other)
{
    return other == this;
}

} // namespace modrix::core
