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
// reference. Any thread; throws std::bad_alloc. The "sync_" twins are the
// generated subclasses of these and are applied alike.
//
// Each class has a header of its own name that includes this one.

#include <cstddef>
#include <cstdint>
#include <vector>

#include "base/core/SmartPtr.h"
#include "base/core/String.h"
#include "base/core/UUID.h"
#include "modrix/protocol/BoolValueChangeRequestBase.h"
#include "modrix/protocol/BoolArrayValueChangeRequestBase.h"
#include "modrix/protocol/ByteArrayValueChangeRequestBase.h"
#include "modrix/protocol/DoubleValueChangeRequestBase.h"
#include "modrix/protocol/DoubleArrayValueChangeRequestBase.h"
#include "modrix/protocol/EnumValueChangeRequestBase.h"
#include "modrix/protocol/FloatValueChangeRequestBase.h"
#include "modrix/protocol/FloatArrayValueChangeRequestBase.h"
#include "modrix/protocol/Int16ArrayValueChangeRequestBase.h"
#include "modrix/protocol/Int32ValueChangeRequestBase.h"
#include "modrix/protocol/Int32ArrayValueChangeRequestBase.h"
#include "modrix/protocol/Int64ValueChangeRequestBase.h"
#include "modrix/protocol/Int64ArrayValueChangeRequestBase.h"
#include "modrix/protocol/StringValueChangeRequestBase.h"
#include "modrix/protocol/StringArrayValueChangeRequestBase.h"
#include "modrix/protocol/UUIDValueChangeRequestBase.h"

#define MODRIX_PROTOCOL_VALUE_CHANGE_REQUEST(Stem, Field, ValueType, Parameter)                                       \
    class Stem##ValueChangeRequest : public Stem##ValueChangeRequestBase {                                             \
    public:                                                                                                            \
        static base::core::SmartPtr<Stem##ValueChangeRequest> create(int32_t objectId, int32_t memberId,               \
                                                                     Parameter value);                                 \
        void applyToProperty(ClientOrServer* client, core::Property* property) override;                               \
        void setValue(Parameter newValue) { Field = newValue; }                                                        \
    };

namespace modrix::protocol {

MODRIX_PROTOCOL_VALUE_CHANGE_REQUEST(Bool, mValue, bool, bool)
MODRIX_PROTOCOL_VALUE_CHANGE_REQUEST(Int32, mValue, int32_t, int32_t)
MODRIX_PROTOCOL_VALUE_CHANGE_REQUEST(Int64, mValue, int64_t, int64_t)
MODRIX_PROTOCOL_VALUE_CHANGE_REQUEST(Float, mValue, float, float)
// Double changes are the most frequent (automation, meters): the plain
// request and its twin come from the small-object pools.
class DoubleValueChangeRequest : public DoubleValueChangeRequestBase {
public:
    static base::core::SmartPtr<DoubleValueChangeRequest> create(int32_t objectId, int32_t memberId, double value);
    void applyToProperty(ClientOrServer* client, core::Property* property) override;
    void setValue(double newValue) { mValue = newValue; }

    static void* operator new(std::size_t size);
    static void operator delete(void* pointer, std::size_t size);
};
MODRIX_PROTOCOL_VALUE_CHANGE_REQUEST(String, mValue, base::core::String, const base::core::String&)
MODRIX_PROTOCOL_VALUE_CHANGE_REQUEST(UUID, mValue, base::core::UUID, const base::core::UUID&)
// The value is the numeric id of an enum value, matched by id, never by
// position; an id that no value of the member's enumeration has is reported.
MODRIX_PROTOCOL_VALUE_CHANGE_REQUEST(Enum, mEnumValueId, int32_t, int32_t)
MODRIX_PROTOCOL_VALUE_CHANGE_REQUEST(ByteArray, mValue, std::vector<unsigned char>, const std::vector<unsigned char>&)
MODRIX_PROTOCOL_VALUE_CHANGE_REQUEST(BoolArray, mValue, std::vector<bool>, const std::vector<bool>&)
MODRIX_PROTOCOL_VALUE_CHANGE_REQUEST(Int16Array, mValue, std::vector<short>, const std::vector<short>&)
MODRIX_PROTOCOL_VALUE_CHANGE_REQUEST(Int32Array, mValue, std::vector<int>, const std::vector<int>&)
MODRIX_PROTOCOL_VALUE_CHANGE_REQUEST(Int64Array, mValue, std::vector<long long>, const std::vector<long long>&)
MODRIX_PROTOCOL_VALUE_CHANGE_REQUEST(FloatArray, mValue, std::vector<float>, const std::vector<float>&)
MODRIX_PROTOCOL_VALUE_CHANGE_REQUEST(DoubleArray, mValue, std::vector<double>, const std::vector<double>&)
MODRIX_PROTOCOL_VALUE_CHANGE_REQUEST(StringArray, mValue, std::vector<base::core::String>,
                                     const std::vector<base::core::String>&)

} // namespace modrix::protocol

#undef MODRIX_PROTOCOL_VALUE_CHANGE_REQUEST
