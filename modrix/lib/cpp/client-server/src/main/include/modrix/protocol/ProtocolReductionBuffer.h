#pragma once

// ProtocolReductionBuffer: the per-client collector of outgoing changes.
//
// Generated `publishValue` accessors queue every engine-made attribute change
// here, before they store the value. Changes of a reducible attribute (class
// traits bit 0) are merged per (object id, member id) so only the latest value
// leaves at the next flush; every other change is appended in call order.
// Enum, UUID and array changes are always appended. The client takes the
// collected requests at the end of each object-manager event.
//
// Threads: the owner thread of the tree the client serves.

#include <vector>

#include "base/core/Object.h"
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

class ProtocolReductionBuffer : public base::core::Object {
public:
    // Owner thread. Merged per object and member when the definition is
    // reducible, appended otherwise.
    virtual void addBoolValueChange(core::ModelObject* object, core::BoolAttributeDefinition* definition,
                                    bool value) = 0;
    virtual void addInt32ValueChange(core::ModelObject* object, core::Int32AttributeDefinition* definition,
                                     int32_t value) = 0;
    virtual void addInt64ValueChange(core::ModelObject* object, core::Int64AttributeDefinition* definition,
                                     int64_t value) = 0;
    virtual void addFloatValueChange(core::ModelObject* object, core::FloatAttributeDefinition* definition,
                                     float value) = 0;
    virtual void addDoubleValueChange(core::ModelObject* object, core::DoubleAttributeDefinition* definition,
                                      double value) = 0;
    virtual void addStringValueChange(core::ModelObject* object, core::StringAttributeDefinition* definition,
                                      const base::core::String& value) = 0;
    // Owner thread. Always appended.
    virtual void addEnumValueChange(core::ModelObject* object, core::EnumAttributeDefinition* definition,
                                    core::EnumValue* value) = 0;
    virtual void addUUIDValueChange(core::ModelObject* object, core::UUIDAttributeDefinition* definition,
                                    const base::core::UUID& value) = 0;
    virtual void addByteArrayValueChange(core::ModelObject* object, core::ByteArrayAttributeDefinition* definition,
                                         const std::vector<unsigned char>& value) = 0;
    virtual void addInt32ArrayValueChange(core::ModelObject* object, core::Int32ArrayAttributeDefinition* definition,
                                          const std::vector<int>& value) = 0;
    virtual void addFloatArrayValueChange(core::ModelObject* object, core::FloatArrayAttributeDefinition* definition,
                                          const std::vector<float>& value) = 0;
    virtual void addDoubleArrayValueChange(core::ModelObject* object,
                                           core::DoubleArrayAttributeDefinition* definition,
                                           const std::vector<double>& value) = 0;
    virtual void addStringArrayValueChange(core::ModelObject* object,
                                           core::StringArrayAttributeDefinition* definition,
                                           const std::vector<base::core::String>& value) = 0;
    // Owner thread. A call of a model operation for the peer: a reducible
    // operation replaces the arguments of its pending call on the same object.
    virtual void addInvokeOperationRequest(core::ModelObject* object, core::OperationDefinition* definition,
                                           const core::ObjectList& arguments) = 0;
};

} // namespace modrix::protocol
