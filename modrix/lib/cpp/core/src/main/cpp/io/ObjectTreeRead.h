#pragma once

// The steps of reading an object tree that the general walk and the compact
// tree reader share, so that both find the same properties, make the same
// checks and throw the same exceptions.

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <type_traits>
#include <vector>

#include "base/core/String.h"

namespace modrix::io {
class ObjectInput;
class TypeIdentifier;
struct ClassIdentifier;
struct PropertyIdentifier;
} // namespace modrix::io

namespace modrix::core {
class BoolAttributeDefinition;
class ClassDefinition;
class DoubleAttributeDefinition;
class FloatAttributeDefinition;
class Int32AttributeDefinition;
class Int64AttributeDefinition;
class Model;
class ModelObject;
class PropertyDefinition;
class ReadInfo;
class ReadOptions;
class RelationshipDefinition;
class StringAttributeDefinition;
} // namespace modrix::core

namespace modrix::core::detail {

// The class the identifier names in `model`; the Model's exception when it
// holds none.
ClassDefinition* resolveReadClass(Model* model, const modrix::io::ClassIdentifier& identifier);
// `found`, when it is `expected` or a subclass and not abstract; else
// UnexpectedObjectTypeException or CannotReadAbstractObjectException.
ClassDefinition* checkReadableClass(ClassDefinition* expected, ClassDefinition* found);
// The property the identifier names in the class (by member id, else by
// name); null for none or for an operation.
PropertyDefinition* findReadProperty(ClassDefinition* classDefinition, const modrix::io::PropertyIdentifier& identifier);
// The pending entry the identifier names, taken out of the list (searching
// from `hint` on); null when the property is not pending.
PropertyDefinition* takePendingProperty(std::vector<PropertyDefinition*>& pending, std::size_t& hint,
                                        const modrix::io::PropertyIdentifier& identifier);
// A value of a member that was not found or not accepted, objects in it
// entered in the table as they are read.
void skipReadValue(Model* model, const modrix::io::TypeIdentifier* type, modrix::io::ObjectInput& input,
                   ReadOptions* options, ReadInfo& info, int32_t depth);

// The checks of a relationship value read: a reference's target class, a
// counted value that would close a cycle, a strong value that already has a
// place in the tree.
void checkReadTarget(RelationshipDefinition* relationship, ModelObject* value);
void checkNoReadCycle(RelationshipDefinition* relationship, const ReadInfo& info, ModelObject* value);
void checkNewReadChild(RelationshipDefinition* relationship, ModelObject* owner, ModelObject* value);

// Whether a number lies outside an attribute's limits (a limit that is absent
// bounds nothing): a NaN is below any minimum and above no maximum.
template <class T>
bool outsideReadLimits(T value, bool hasMinimum, T minimum, bool hasMaximum, T maximum) noexcept
{
    if constexpr (std::is_floating_point_v<T>) {
        return (hasMinimum && (std::isnan(value) || value < minimum)) ||
               (hasMaximum && !std::isnan(value) && value > maximum);
    } else {
        return (hasMinimum && value < minimum) || (hasMaximum && value > maximum);
    }
}

// An attribute value read, stored after its limits are checked
// (ValueOutOfRangeException, StringTooShort/TooLongException).
void storeReadAttribute(Int32AttributeDefinition* attribute, ModelObject* object, int32_t value);
void storeReadAttribute(Int64AttributeDefinition* attribute, ModelObject* object, int64_t value);
void storeReadAttribute(FloatAttributeDefinition* attribute, ModelObject* object, float value);
void storeReadAttribute(DoubleAttributeDefinition* attribute, ModelObject* object, double value);
void storeReadAttribute(StringAttributeDefinition* attribute, ModelObject* object, const base::core::String& value);
// As above, moving a text made for the object into it.
void storeReadAttribute(StringAttributeDefinition* attribute, ModelObject* object, base::core::String&& value);

} // namespace modrix::core::detail
