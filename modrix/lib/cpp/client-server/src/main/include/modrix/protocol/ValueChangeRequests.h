#pragma once

// The sixteen typed value change requests: each carries one new value for one
// attribute of its target and hands it to that attribute's definition, which
// must be of the request's kind (`BoolValueChangeRequest` needs a bool
// attribute, and so on). A member of another kind is reported as an
// unsupported operation and nothing is stored; a member the peer may not
// change stops the process through its definition ("Illegal state: The value
// of the ... attribute cannot be changed"), which is always the outcome for
// int16-array and int64-array members.
//
// `create` makes a plain request for sending: object id, member id and value
// set, an array copied element for element; the caller holds the one
// reference. Any thread; throws std::bad_alloc.

#include <cstdint>
#include <vector>

#include "base/core/SmartPtr.h"
#include "base/core/String.h"
#include "base/core/UUID.h"
#include "modrix/protocol/ValueChangeRequestBases.h"

#define MODRIX_PROTOCOL_VALUE_CHANGE_REQUEST(Stem, Field, ValueType, Parameter)                                       \
    class Stem##ValueChangeRequest : public Stem##ValueChangeRequestBase {                                             \
    public:                                                                                                            \
        static base::core::SmartPtr<Stem##ValueChangeRequest> create(int32_t objectId, int32_t memberId,               \
                                                                     Parameter value);                                 \
        void applyToProperty(ClientOrServer* client, core::Property* property) override;                               \
        const ValueType& getValue() const noexcept { return Field; }                                                   \
        void setValue(Parameter newValue) { Field = newValue; }                                                        \
    };

namespace modrix::protocol {

MODRIX_PROTOCOL_VALUE_CHANGE_REQUEST(Bool, value, bool, bool)
MODRIX_PROTOCOL_VALUE_CHANGE_REQUEST(Int32, value, int32_t, int32_t)
MODRIX_PROTOCOL_VALUE_CHANGE_REQUEST(Int64, value, int64_t, int64_t)
MODRIX_PROTOCOL_VALUE_CHANGE_REQUEST(Float, value, float, float)
MODRIX_PROTOCOL_VALUE_CHANGE_REQUEST(Double, value, double, double)
MODRIX_PROTOCOL_VALUE_CHANGE_REQUEST(String, value, base::core::String, const base::core::String&)
MODRIX_PROTOCOL_VALUE_CHANGE_REQUEST(UUID, value, base::core::UUID, const base::core::UUID&)
// The value is the numeric id of an enum value, matched by id, never by
// position; an id that no value of the member's enumeration has is reported.
MODRIX_PROTOCOL_VALUE_CHANGE_REQUEST(Enum, enumValueId, int32_t, int32_t)
MODRIX_PROTOCOL_VALUE_CHANGE_REQUEST(ByteArray, value, std::vector<unsigned char>, const std::vector<unsigned char>&)
MODRIX_PROTOCOL_VALUE_CHANGE_REQUEST(BoolArray, value, std::vector<bool>, const std::vector<bool>&)
MODRIX_PROTOCOL_VALUE_CHANGE_REQUEST(Int16Array, value, std::vector<short>, const std::vector<short>&)
MODRIX_PROTOCOL_VALUE_CHANGE_REQUEST(Int32Array, value, std::vector<int>, const std::vector<int>&)
MODRIX_PROTOCOL_VALUE_CHANGE_REQUEST(Int64Array, value, std::vector<long long>, const std::vector<long long>&)
MODRIX_PROTOCOL_VALUE_CHANGE_REQUEST(FloatArray, value, std::vector<float>, const std::vector<float>&)
MODRIX_PROTOCOL_VALUE_CHANGE_REQUEST(DoubleArray, value, std::vector<double>, const std::vector<double>&)
MODRIX_PROTOCOL_VALUE_CHANGE_REQUEST(StringArray, value, std::vector<base::core::String>,
                                     const std::vector<base::core::String>&)

} // namespace modrix::protocol

#undef MODRIX_PROTOCOL_VALUE_CHANGE_REQUEST
