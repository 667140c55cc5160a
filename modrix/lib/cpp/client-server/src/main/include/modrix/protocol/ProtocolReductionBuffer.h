#pragma once

// ProtocolReductionBuffer: the per-client collector of outgoing changes.
//
// Aims: every change the engine makes to the objects of one connection, and
// every operation it calls on the peer's side, leaves in one message per
// flush, with only the latest value of each merged member.
//
// - Generated publish accessors add a change before they store the value, so
//   the buffer compares with the value the object still holds. Changes of a
//   reducible attribute (definition class traits bit 0) of the kinds bool,
//   int32, int64, float, double and string are merged per (object id, member
//   id): the first change fixes the entry's place, later ones overwrite its
//   value; a change to the value the object already holds, with nothing
//   pending, is dropped. Every other change (enum, UUID, arrays, and any
//   change of a member without the flag) is appended in call order.
// - Calls of a reducible operation are merged per (object id, operation id):
//   the pending call keeps its place and takes the latest arguments. A call of
//   an operation that supersedes a reducible one first moves the pending
//   superseded call of the same object into the ordered part, just before it.
// - `takeCompositeRequest` empties the buffer into one message, in this order:
//   the appended requests in call order; the merged values grouped by kind
//   (bool, int32, int64, float, double, string), each group in order of first
//   change; the merged operation calls; the extra (synchronous) request. It
//   answers null when nothing is pending, the request itself when there is
//   one, and a CompositeRequest otherwise.
//
// Invariants: per kind, keys and values have equal length and order, and a key
// occurs at most once. Merged changes cost no allocation while the reserved
// room (1024 entries per kind) lasts.
//
// Threads: the object manager's thread of the served tree, for every add and
// take; no lock is taken.

#include <cstdint>
#include <vector>

#include "base/core/Object.h"
#include "base/core/SmartPtr.h"
#include "base/core/String.h"
#include "base/core/UUID.h"
#include "modrix/core/OperationDefinition.h"

namespace modrix::core {
class BoolAttributeDefinition;
class ByteArrayAttributeDefinition;
class DoubleArrayAttributeDefinition;
class DoubleAttributeDefinition;
class EnumAttributeDefinition;
class EnumValue;
class FloatArrayAttributeDefinition;
class FloatAttributeDefinition;
class Int32ArrayAttributeDefinition;
class Int32AttributeDefinition;
class Int64AttributeDefinition;
class ModelObject;
class StringArrayAttributeDefinition;
class StringAttributeDefinition;
class UUIDAttributeDefinition;
} // namespace modrix::core

namespace modrix::protocol {

class ClientOrServer;
class InvokeOperationRequest;
class Request;

class ProtocolReductionBuffer : public base::core::Object {
public:
    // Any thread. An empty buffer; `context` (the client whose connection
    // carries the calls, may be null) converts operation arguments.
    explicit ProtocolReductionBuffer(ClientOrServer* context = nullptr);
    ~ProtocolReductionBuffer() override;

    // Owner thread. Merged per object and member when the definition is
    // reducible, appended otherwise. Throws std::bad_alloc.
    virtual void addBoolValueChange(core::ModelObject* object, core::BoolAttributeDefinition* definition,
                                    bool value);
    virtual void addInt32ValueChange(core::ModelObject* object, core::Int32AttributeDefinition* definition,
                                     int32_t value);
    virtual void addInt64ValueChange(core::ModelObject* object, core::Int64AttributeDefinition* definition,
                                     int64_t value);
    // A NaN equals only a NaN: a change to or from NaN is a change.
    virtual void addFloatValueChange(core::ModelObject* object, core::FloatAttributeDefinition* definition,
                                     float value);
    virtual void addDoubleValueChange(core::ModelObject* object, core::DoubleAttributeDefinition* definition,
                                      double value);
    // The String is shared; the null String equals the empty one.
    virtual void addStringValueChange(core::ModelObject* object, core::StringAttributeDefinition* definition,
                                      const base::core::String& value);
    // Owner thread. Always appended; arrays and the UUID are copied, the enum
    // value travels as its number. Throws std::bad_alloc.
    virtual void addEnumValueChange(core::ModelObject* object, core::EnumAttributeDefinition* definition,
                                    core::EnumValue* value);
    virtual void addUUIDValueChange(core::ModelObject* object, core::UUIDAttributeDefinition* definition,
                                    const base::core::UUID& value);
    virtual void addByteArrayValueChange(core::ModelObject* object, core::ByteArrayAttributeDefinition* definition,
                                         const std::vector<unsigned char>& value);
    virtual void addInt32ArrayValueChange(core::ModelObject* object, core::Int32ArrayAttributeDefinition* definition,
                                          const std::vector<int>& value);
    virtual void addFloatArrayValueChange(core::ModelObject* object, core::FloatArrayAttributeDefinition* definition,
                                          const std::vector<float>& value);
    virtual void addDoubleArrayValueChange(core::ModelObject* object,
                                           core::DoubleArrayAttributeDefinition* definition,
                                           const std::vector<double>& value);
    virtual void addStringArrayValueChange(core::ModelObject* object,
                                           core::StringArrayAttributeDefinition* definition,
                                           const std::vector<base::core::String>& value);
    // Owner thread. A call of a model operation for the peer, the boxed
    // arguments in parameter order (null for the null value) converted at
    // once; the caller keeps its references. An argument without a protocol
    // form stops the process.
    virtual void addInvokeOperationRequest(core::ModelObject* object, core::OperationDefinition* definition,
                                           const core::ObjectList& arguments);
    // Owner thread. Appends a finished request (held) to the ordered part, such
    // as a pointer change, which keeps its place among the unmerged requests.
    virtual void appendRequest(Request* request);
    // Owner thread. Everything pending, with `extra` (may be null) last, as
    // described above; the buffer is empty afterwards and keeps its room.
    virtual base::core::SmartPtr<Request> takeCompositeRequest(Request* extra);

    // Owner thread. True when nothing is pending.
    bool isEmpty() const noexcept;

private:
    template <class T>
    struct Merged {
        std::vector<uint64_t> keys;
        std::vector<T> values;
    };

    template <class T, class Definition, class Equal>
    void addMerged(Merged<T>& merged, core::ModelObject* object, Definition* definition, const T& value, Equal equal);
    template <class T>
    static void reserve(Merged<T>& merged);
    template <class T>
    static void clear(Merged<T>& merged);

    ClientOrServer* mContext;
    std::vector<base::core::SmartPtr<Request>> mPendingRequests;
    Merged<bool> mBools;
    Merged<int32_t> mInt32s;
    Merged<int64_t> mInt64s;
    Merged<float> mFloats;
    Merged<double> mDoubles;
    Merged<base::core::String> mStrings;
    std::vector<uint64_t> mOperationKeys;
    std::vector<base::core::SmartPtr<InvokeOperationRequest>> mPendingOperations;
};

} // namespace modrix::protocol
