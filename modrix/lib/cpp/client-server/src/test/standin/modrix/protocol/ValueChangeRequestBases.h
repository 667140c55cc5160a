/*
 * Builds sixteen request classes from one macro, differing in name stem, field name and field
 * type. They derive from AttributeValueChangeRequest, add a single public field and report their
 * class object through a static pointer. The macro is undefined at the end so that it does not
 * leak into files that include this header.
 */
#pragma once

// Stand-ins of the generated bases of the sixteen typed value change
// requests: each holds its value field.

#include <cstdint>
#include <vector>

#include "base/core/String.h"
#include "base/core/UUID.h"
#include "modrix/protocol/AttributeValueChangeRequest.h"
#include "modrix/protocol/StandInSupport.h"

// The empty braces value-initialize the field, so a new request starts with false, 0 or an empty
// vector rather than an indeterminate value.
#define MODRIX_PROTOCOL_STANDIN_VALUE_BASE(Stem, Field, FieldType)                                                    \
    class Stem##ValueChangeRequestBase : public AttributeValueChangeRequest {                                          \
        MODRIX_PROTOCOL_STANDIN_CLASS()                                                                                \
        FieldType Field{};                                                                                             \
    };

namespace modrix::protocol {

// Expands to BoolValueChangeRequestBase with a field "bool value{}". Enum is the one stem with
// another field name: it holds an int32_t called enumValueId.
MODRIX_PROTOCOL_STANDIN_VALUE_BASE(Bool, value, bool)
MODRIX_PROTOCOL_STANDIN_VALUE_BASE(Int32, value, int32_t)
MODRIX_PROTOCOL_STANDIN_VALUE_BASE(Int64, value, int64_t)
MODRIX_PROTOCOL_STANDIN_VALUE_BASE(Float, value, float)
MODRIX_PROTOCOL_STANDIN_VALUE_BASE(Double, value, double)
MODRIX_PROTOCOL_STANDIN_VALUE_BASE(String, value, base::core::String)
MODRIX_PROTOCOL_STANDIN_VALUE_BASE(UUID, value, base::core::UUID)
MODRIX_PROTOCOL_STANDIN_VALUE_BASE(Enum, enumValueId, int32_t)
MODRIX_PROTOCOL_STANDIN_VALUE_BASE(ByteArray, value, std::vector<unsigned char>)
MODRIX_PROTOCOL_STANDIN_VALUE_BASE(BoolArray, value, std::vector<bool>)
MODRIX_PROTOCOL_STANDIN_VALUE_BASE(Int16Array, value, std::vector<short>)
MODRIX_PROTOCOL_STANDIN_VALUE_BASE(Int32Array, value, std::vector<int>)
MODRIX_PROTOCOL_STANDIN_VALUE_BASE(Int64Array, value, std::vector<long long>)
MODRIX_PROTOCOL_STANDIN_VALUE_BASE(FloatArray, value, std::vector<float>)
MODRIX_PROTOCOL_STANDIN_VALUE_BASE(DoubleArray, value, std::vector<double>)
MODRIX_PROTOCOL_STANDIN_VALUE_BASE(StringArray, value, std::vector<base::core::String>)

} // namespace modrix::protocol

#undef MODRIX_PROTOCOL_STANDIN_VALUE_BASE
