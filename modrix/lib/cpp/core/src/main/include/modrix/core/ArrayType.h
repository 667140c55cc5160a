#pragma once

#include "modrix/core/PrimitiveType.h"

namespace modrix::core {

// The array value types. Byte and int16 values exist only as array elements.
// One process-wide instance per class, compared by identity.
class ArrayType : public PrimitiveType {
public:
    // Any thread. The type of an array's indices and length.
    virtual Type* getInt32Type();
};

#define MODRIX_CORE_DECLARE_ARRAY_TYPE(Name)                                                                           \
    class Name final : public ArrayType {                                                                              \
    public:                                                                                                            \
        static Name* instance();                                                                                       \
        base::core::String toString() const override;                                                                  \
    };

MODRIX_CORE_DECLARE_ARRAY_TYPE(BoolArrayType)
MODRIX_CORE_DECLARE_ARRAY_TYPE(ByteArrayType)
MODRIX_CORE_DECLARE_ARRAY_TYPE(Int16ArrayType)
MODRIX_CORE_DECLARE_ARRAY_TYPE(Int32ArrayType)
MODRIX_CORE_DECLARE_ARRAY_TYPE(Int64ArrayType)
MODRIX_CORE_DECLARE_ARRAY_TYPE(FloatArrayType)
MODRIX_CORE_DECLARE_ARRAY_TYPE(DoubleArrayType)
MODRIX_CORE_DECLARE_ARRAY_TYPE(StringArrayType)

#undef MODRIX_CORE_DECLARE_ARRAY_TYPE

} // namespace modrix::core
