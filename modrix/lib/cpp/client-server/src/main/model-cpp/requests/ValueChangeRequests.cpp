/*
 * Creates the requests that carry a new attribute value and applies them to a property. Creation
 * goes through one template that sets the target object, the member and the value. Applying first
 * casts the member's definition to the kind the request expects, reports a mismatch, and otherwise
 * hands the value to the definition together with the property's owner. Macros generate the
 * uniform cases, while int32 and enum values have their own code because they need a further
 * check.
 */
#include "modrix/protocol/ValueChangeRequests.h"

#include "base/core/SmallObjectPools.h"
#include "base/core/StringBuilder.h"
#include "modrix/core/ArrayAttributeDefinition.h"
#include "modrix/core/BoolAttributeDefinition.h"
#include "modrix/core/DoubleAttributeDefinition.h"
#include "modrix/core/EnumAttributeDefinition.h"
#include "modrix/core/EnumDefinition.h"
#include "modrix/core/EnumValue.h"
#include "modrix/core/FloatAttributeDefinition.h"
#include "modrix/core/Int32AttributeDefinition.h"
#include "modrix/core/Int64AttributeDefinition.h"
#include "modrix/core/Property.h"
#include "modrix/core/StringAttributeDefinition.h"
#include "modrix/core/UUIDAttributeDefinition.h"

namespace modrix::protocol {

namespace {

// Shared by all the create methods below. The request type needs a default constructor and the
// three setters used here.
template <class Request, class Value>
base::core::SmartPtr<Request> make(int32_t objectId, int32_t memberId, const Value& value)
{
    base::core::SmartPtr<Request> request(new Request());
    request->initRelationships();
    request->setTargetObjectId(objectId);
    request->setPropertyId(memberId);
    request->setValue(value);
    return request;
}

// The member's definition as the request's kind, or null when the member is
// of another kind: a value is never handed to a definition of another kind.
template <class Definition>
Definition* definitionAs(core::Property* property)
{
    return dynamic_cast<Definition*>(property->getDefinition());
}

} // namespace

// Defines applyToProperty for a kind that needs no check beyond the cast. The macro adds the core
// namespace to the definition name, and KindText appears only in the report of a mismatch.
#define MODRIX_PROTOCOL_APPLY_AS(Stem, Definition, KindText)                                                           \
    void Stem##ValueChangeRequest::applyToProperty(ClientOrServer*, core::Property* property)                          \
    {                                                                                                                  \
        auto* definition = definitionAs<core::Definition>(property);                                                   \
        if (!definition) {                                                                                             \
            reportWrongKind(property, KindText);                                                                       \
            return;                                                                                                    \
        }                                                                                                              \
        definition->applyValue(property->getOwner(), getValue());                                                      \
    }

// Defines create for one kind. Parameter is the full parameter type, so strings, UUIDs and arrays
// can be taken by const reference and small values by copy.
#define MODRIX_PROTOCOL_CREATE(Stem, Parameter)                                                                        \
    base::core::SmartPtr<Stem##ValueChangeRequest> Stem##ValueChangeRequest::create(int32_t objectId,                  \
                                                                                    int32_t memberId, Parameter value) \
    {                                                                                                                  \
        return make<Stem##ValueChangeRequest>(objectId, memberId, value);                                              \
    }

// Int32 and Enum are absent from this list because their versions are written out below; adding
// them here would define the method twice.
MODRIX_PROTOCOL_APPLY_AS(Bool, BoolAttributeDefinition, "a bool attribute")
MODRIX_PROTOCOL_APPLY_AS(Int64, Int64AttributeDefinition, "an int64 attribute")
MODRIX_PROTOCOL_APPLY_AS(Float, FloatAttributeDefinition, "a float attribute")
MODRIX_PROTOCOL_APPLY_AS(Double, DoubleAttributeDefinition, "a double attribute")
MODRIX_PROTOCOL_APPLY_AS(String, StringAttributeDefinition, "a string attribute")
MODRIX_PROTOCOL_APPLY_AS(UUID, UUIDAttributeDefinition, "a UUID attribute")
MODRIX_PROTOCOL_APPLY_AS(ByteArray, ByteArrayAttributeDefinition, "a byte array attribute")
MODRIX_PROTOCOL_APPLY_AS(BoolArray, BoolArrayAttributeDefinition, "a bool array attribute")
MODRIX_PROTOCOL_APPLY_AS(Int16Array, Int16ArrayAttributeDefinition, "an int16 array attribute")
MODRIX_PROTOCOL_APPLY_AS(Int32Array, Int32ArrayAttributeDefinition, "an int32 array attribute")
MODRIX_PROTOCOL_APPLY_AS(Int64Array, Int64ArrayAttributeDefinition, "an int64 array attribute")
MODRIX_PROTOCOL_APPLY_AS(FloatArray, FloatArrayAttributeDefinition, "a float array attribute")
MODRIX_PROTOCOL_APPLY_AS(DoubleArray, DoubleArrayAttributeDefinition, "a double array attribute")
MODRIX_PROTOCOL_APPLY_AS(StringArray, StringArrayAttributeDefinition, "a string array attribute")

// The reader refuses an int32 outside the member's declared range; a value
// applied later is held to the same range, since a member with a narrow range
// is stored in 8 or 16 bits and would otherwise keep only the low bits.
void Int32ValueChangeRequest::applyToProperty(ClientOrServer*, core::Property* property)
{
    auto* definition = definitionAs<core::Int32AttributeDefinition>(property);
    if (!definition) {
        reportWrongKind(property, "an int32 attribute");
        return;
    }
    // Either bound may be null, which leaves that side open.
    const base::core::Int32* minimum = definition->getMinimum();
    const base::core::Int32* maximum = definition->getMaximum();
    // Both bounds are inclusive: with a minimum of 0 and a maximum of 100, the values 0 and 100
    // pass while -1 and 101 are refused.
    if ((minimum && mValue < minimum->getValue()) || (maximum && mValue > maximum->getValue())) {
        base::core::StringBuilder text;
        text << "Value " << static_cast<int>(mValue) << " is outside the range of member " << property->getName()
             << " (";
        // A missing bound leaves its side of the text empty, so a minimum of 0 without a maximum
        // reads (0..).
        if (minimum) {
            text << static_cast<int>(minimum->getValue());
        }
        text << "..";
        if (maximum) {
            text << static_cast<int>(maximum->getValue());
        }
        text << ")";
        reportUnsupported(text.toString());
        // A refused value is not clamped; the member keeps what it had.
        return;
    }
    definition->applyValue(property->getOwner(), mValue);
}

// The request holds only the number of an enum value, so the value object has to be found in the
// member's own enumeration before it can be applied.
void EnumValueChangeRequest::applyToProperty(ClientOrServer*, core::Property* property)
{
    auto* definition = definitionAs<core::EnumAttributeDefinition>(property);
    if (!definition) {
        reportWrongKind(property, "an enum attribute");
        return;
    }
    core::EnumDefinition* enumeration = definition->getEnumDefinition();
    // The first definition with the number wins and ends the search.
    for (const base::core::SmartPtr<core::EnumValueDefinition>& candidate : enumeration->getValues()) {
        core::EnumValue* value = candidate->getValue();
        // A definition may have no value object; it is skipped, not treated as an error.
        if (value && value->getNumber() == mEnumValueId) {
            definition->applyValue(property->getOwner(), value);
            return;
        }
    }
    // Reached only when no value has the number, which includes an empty enumeration. The member
    // stays unchanged.
    base::core::StringBuilder text;
    text << "No value with id " << static_cast<int>(mEnumValueId) << " in the enumeration "
         << enumeration->getName() << " of member " << property->getName();
    reportUnsupported(text.toString());
}

// Enum is created from the number of the value, not from an EnumValue, to match the lookup in its
// applyToProperty.
MODRIX_PROTOCOL_CREATE(Bool, bool)
MODRIX_PROTOCOL_CREATE(Int32, int32_t)
MODRIX_PROTOCOL_CREATE(Int64, int64_t)
MODRIX_PROTOCOL_CREATE(Float, float)
MODRIX_PROTOCOL_CREATE(Double, double)
MODRIX_PROTOCOL_CREATE(String, const base::core::String&)
MODRIX_PROTOCOL_CREATE(UUID, const base::core::UUID&)
MODRIX_PROTOCOL_CREATE(Enum, int32_t)
MODRIX_PROTOCOL_CREATE(ByteArray, const std::vector<unsigned char>&)
MODRIX_PROTOCOL_CREATE(BoolArray, const std::vector<bool>&)
MODRIX_PROTOCOL_CREATE(Int16Array, const std::vector<short>&)
MODRIX_PROTOCOL_CREATE(Int32Array, const std::vector<int>&)
MODRIX_PROTOCOL_CREATE(Int64Array, const std::vector<long long>&)
MODRIX_PROTOCOL_CREATE(FloatArray, const std::vector<float>&)
MODRIX_PROTOCOL_CREATE(DoubleArray, const std::vector<double>&)
MODRIX_PROTOCOL_CREATE(StringArray, const std::vector<base::core::String>&)

void* DoubleValueChangeRequest::operator new(std::size_t size)
{
    // Double requests take their memory from the small object pools, so they must be given back
    // through the matching operator delete below.
    return base::core::allocateSmallObject(size);
}

void DoubleValueChangeRequest::operator delete(void* pointer, std::size_t size)
{
    // The pool function takes the size first, the reverse of this operator's parameter order.
    base::core::freeSmallObject(size, pointer);
}

} // namespace modrix::protocol
