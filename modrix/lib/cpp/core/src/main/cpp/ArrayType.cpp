/*
 * Defines the array types through one singleton macro, pairing a class with its type name, such as
 * Int32ArrayType with "int32[]". The base class also hands out the shared int32 type.
 */
#include "modrix/core/ArrayType.h"

#include "TypeSingleton.h"

namespace modrix::core {

Type* ArrayType::getInt32Type()
{
    return Int32Type::instance();
}

MODRIX_CORE_TYPE_SINGLETON(BoolArrayType, "bool[]")
MODRIX_CORE_TYPE_SINGLETON(ByteArrayType, "byte[]")
MODRIX_CORE_TYPE_SINGLETON(Int16ArrayType, "int16[]")
MODRIX_CORE_TYPE_SINGLETON(Int32ArrayType, "int32[]")
MODRIX_CORE_TYPE_SINGLETON(Int64ArrayType, "int64[]")
MODRIX_CORE_TYPE_SINGLETON(FloatArrayType, "float[]")
MODRIX_CORE_TYPE_SINGLETON(DoubleArrayType, "double[]")
MODRIX_CORE_TYPE_SINGLETON(StringArrayType, "string[]")

} // namespace modrix::core
