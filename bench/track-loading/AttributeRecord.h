#pragma once

// Benchmark support: a model attribute's value as the peer format's record
// (project.proto), shared by the benches that give protobuf the same objects.

#include "base/core/Object.h"
#include "base/core/PrimitiveValue.h"
#include "base/core/SmartPtr.h"
#include "base/core/String.h"
#include "base/core/UUID.h"
#include "base/core/Value.h"
#include "modrix/core/EnumValue.h"
#include "modrix/core/ModelObject.h"
#include "modrix/core/PropertyDefinition.h"
#include "project.pb.h"

namespace quonta::bench {

// Stores `value` into `out`; false for a kind the record has no field for.
inline bool recordValue(base::core::Object* value, Attribute& out)
{
    if (auto* flag = dynamic_cast<base::core::BoolObject*>(value)) {
        out.set_flag(flag->getValue());
    } else if (auto* integer = dynamic_cast<base::core::Integer*>(value)) {
        out.set_integer(integer->toInt64());
    } else if (auto* real = dynamic_cast<base::core::Number*>(value)) {
        out.set_real(real->toDouble());
    } else if (auto* e = dynamic_cast<modrix::core::EnumValue*>(value)) {
        out.set_integer(e->getNumber());
    } else if (auto* text = dynamic_cast<base::core::Value<base::core::String>*>(value)) {
        out.set_text(text->getValue().toStdString());
    } else if (auto* uuid = dynamic_cast<base::core::Value<base::core::UUID>*>(value)) {
        out.set_uuid(uuid->getValue().toString().toStdString());
    } else {
        return false;
    }
    return true;
}

// Adds the value of `object`'s attribute `property` to `out`, by member id,
// when the record has a field for its kind.
inline void recordAttribute(modrix::core::ModelObject* object, modrix::core::PropertyDefinition* property,
                            ModelObject& out)
{
    base::core::SmartPtr<base::core::Object> value = property->getValueObject(object);
    Attribute a;
    a.set_member_id(property->getMemberId());
    if (recordValue(value.get(), a)) {
        *out.add_attributes() = a;
    }
}

} // namespace quonta::bench
