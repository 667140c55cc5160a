#pragma once

// The array attribute definitions: byte, bool, int16, int32, int64, float,
// double and string arrays. The value is a vector inside the object, reached
// through `getValueReference`; there is no default (reset does nothing), no
// limit, and publishing and applying take a whole vector.

#include <cmath>
#include <cstddef>
#include <type_traits>
#include <vector>

#include "base/core/String.h"
#include "base/core/Vector.h"
#include "modrix/core/ArrayType.h"
#include "modrix/core/AttributeDefinition.h"
#include "modrix/core/ValueType.h"

namespace modrix::core {

namespace detail {

template <class Element, class ArrayTypeClass>
class ArrayAttributeDefinitionOf : public AttributeDefinition {
public:
    using ElementType = Element;
    using Storage = std::vector<Element>;

    using AttributeDefinition::AttributeDefinition;

    // Any thread. Whether two arrays are the same value: equal lengths and
    // equal elements, where a NaN element equals only a NaN (and texts
    // compare code point by code point). Generated `applyValue` uses this.
    static bool isSameValue(const Storage& left, const Storage& right)
    {
        if (left.size() != right.size()) {
            return false;
        }
        for (std::size_t i = 0; i < left.size(); ++i) {
            if constexpr (std::is_floating_point_v<Element>) {
                Element a = left[i];
                Element b = right[i];
                if (std::isnan(a) || std::isnan(b) ? !(std::isnan(a) && std::isnan(b)) : a != b) {
                    return false;
                }
            } else {
                if (!(left[i] == right[i])) {
                    return false;
                }
            }
        }
        return true;
    }

    // Any thread. The process-wide value type of the array.
    base::core::SmartPtr<Type> getType() override
    {
        return base::core::SmartPtr<Type>(sharedValueType<ArrayTypeClass>());
    }
    bool hasDefaultValue() const override { return false; }
    bool isDefaultValue(ModelObject* object) override { return false; }
    // Does nothing: arrays have no default.
    void resetToDefault(ModelObject* object) override {}
    // Owner's thread. A new Vector holding a copy of the elements.
    base::core::SmartPtr<base::core::Object> getValueObject(ModelObject* object) override
    {
        return base::core::SmartPtr<base::core::Object>(new base::core::Vector<Element>(getValueReference(object)));
    }
    // Owner's thread. Publishes the elements of a Vector of this element type.
    void setValueObject(ModelObject* object, base::core::Object* value) override
    {
        auto& box = unbox<base::core::Vector<Element>>(value, "an array of this element type");
        publishValue(object, box.getElements());
    }
    // Replaces the target's elements with the source's; a vector copied onto
    // itself stays as it is.
    void copyValue(ModelObject* target, ModelObject* source, CloneInformation* cloneInformation,
                   ModelObject* cloneRoot) override
    {
        Storage& to = getValueReference(target);
        Storage& from = getValueReference(source);
        if (&to != &from) {
            to = from;
        }
    }

    // Owner's thread. Queue the whole array for the peer; the stored vector
    // keeps its elements until the change comes back (generated; this version
    // stops the process).
    virtual void publishValue(ModelObject* object, const Storage& value) { valueCannotBeChanged(__FILE__, __LINE__); }
    // Owner's thread. Store only differing contents (generated; this version
    // stops the process).
    virtual void applyValue(ModelObject* object, const Storage& value) { valueCannotBeChanged(__FILE__, __LINE__); }
    // Owner's thread. The object's vector itself (generated).
    virtual Storage& getValueReference(ModelObject* object) = 0;
};

} // namespace detail

#define MODRIX_CORE_ARRAY_ATTRIBUTE_DEFINITION(Name, Element, TypeClass)                                             \
    class Name : public detail::ArrayAttributeDefinitionOf<Element, TypeClass> {                                       \
    public:                                                                                                            \
        using ArrayAttributeDefinitionOf::ArrayAttributeDefinitionOf;                                                  \
    };

MODRIX_CORE_ARRAY_ATTRIBUTE_DEFINITION(ByteArrayAttributeDefinition, unsigned char, ByteArrayType)
MODRIX_CORE_ARRAY_ATTRIBUTE_DEFINITION(BoolArrayAttributeDefinition, bool, BoolArrayType)
MODRIX_CORE_ARRAY_ATTRIBUTE_DEFINITION(Int16ArrayAttributeDefinition, short, Int16ArrayType)
MODRIX_CORE_ARRAY_ATTRIBUTE_DEFINITION(Int32ArrayAttributeDefinition, int, Int32ArrayType)
MODRIX_CORE_ARRAY_ATTRIBUTE_DEFINITION(Int64ArrayAttributeDefinition, long long, Int64ArrayType)
MODRIX_CORE_ARRAY_ATTRIBUTE_DEFINITION(FloatArrayAttributeDefinition, float, FloatArrayType)
MODRIX_CORE_ARRAY_ATTRIBUTE_DEFINITION(DoubleArrayAttributeDefinition, double, DoubleArrayType)
MODRIX_CORE_ARRAY_ATTRIBUTE_DEFINITION(StringArrayAttributeDefinition, base::core::String, StringArrayType)

#undef MODRIX_CORE_ARRAY_ATTRIBUTE_DEFINITION

} // namespace modrix::core
