#pragma once

// What the compact binary reader and writer share: which of the value kinds
// they handle themselves a property holds, reading a number stored most
// significant byte first, and what a to-one value's marker says it is.

#include <cstddef>
#include <cstdint>

#include "modrix/core/ArrayAttributeDefinition.h"
#include "modrix/core/BoolAttributeDefinition.h"
#include "modrix/core/DoubleAttributeDefinition.h"
#include "modrix/core/EnumAttributeDefinition.h"
#include "modrix/core/FloatAttributeDefinition.h"
#include "modrix/core/Int32AttributeDefinition.h"
#include "modrix/core/Int64AttributeDefinition.h"
#include "modrix/core/RelationshipDefinition.h"
#include "modrix/core/StringAttributeDefinition.h"
#include "modrix/core/UUIDAttributeDefinition.h"
#include "modrix/core/CompactBinaryObjectOutput.h"
#include "modrix/io/TypeIdentifier.h"

namespace modrix::core::detail {

enum class PropertyKind : uint8_t {
    Int32,
    Int64,
    Float,
    Double,
    Bool,
    String,
    UUID,
    Enum,
    BoolArray,
    ToOne,
    ToMany,
    // Any other kind: the property's own read or write handles it.
    Other,
};

// The attribute definition kinds are unrelated classes, so the order of the
// tests changes no answer.
inline PropertyKind findPropertyKind(PropertyDefinition* property)
{
    if (auto* relationship = dynamic_cast<RelationshipDefinition*>(property)) {
        return relationship->isOneToOne() ? PropertyKind::ToOne : PropertyKind::ToMany;
    }
    if (dynamic_cast<Int32AttributeDefinition*>(property)) return PropertyKind::Int32;
    if (dynamic_cast<Int64AttributeDefinition*>(property)) return PropertyKind::Int64;
    if (dynamic_cast<FloatAttributeDefinition*>(property)) return PropertyKind::Float;
    if (dynamic_cast<DoubleAttributeDefinition*>(property)) return PropertyKind::Double;
    if (dynamic_cast<BoolAttributeDefinition*>(property)) return PropertyKind::Bool;
    if (dynamic_cast<StringAttributeDefinition*>(property)) return PropertyKind::String;
    if (dynamic_cast<UUIDAttributeDefinition*>(property)) return PropertyKind::UUID;
    if (dynamic_cast<EnumAttributeDefinition*>(property)) return PropertyKind::Enum;
    if (dynamic_cast<BoolArrayAttributeDefinition*>(property)) return PropertyKind::BoolArray;
    return PropertyKind::Other;
}

// Found once per definition and kept in it: each failed dynamic_cast above
// compares type names, which costs more than writing a small tree. A
// definition's class never changes, so racing threads store the same byte.
inline PropertyKind propertyKindOf(PropertyDefinition* property)
{
    const uint8_t kept = property->getCompactKind();
    if (kept != 0) {
        return static_cast<PropertyKind>(kept - 1);
    }
    const PropertyKind kind = findPropertyKind(property);
    property->setCompactKind(static_cast<uint8_t>(static_cast<uint8_t>(kind) + 1));
    return kind;
}

template <class U>
U loadBigEndian(const uint8_t* bytes)
{
    U value = 0;
    for (std::size_t i = 0; i < sizeof(U); ++i) {
        value = static_cast<U>((value << 8) | bytes[i]);
    }
    return value;
}

// The type a to-one value's marker announces; any other marker begins an object.
inline const modrix::io::TypeIdentifier* typeOfToOneMarker(int32_t marker)
{
    switch (marker) {
    case CompactBinaryObjectOutput::MARKER_NULL:
        return modrix::io::types::nullObjectType;
    case CompactBinaryObjectOutput::MARKER_REFERENCE:
        return modrix::io::types::objectReferenceType;
    case CompactBinaryObjectOutput::MARKER_EXTERNAL_REFERENCE:
        return modrix::io::types::externalObjectReferenceType;
    default:
        return modrix::io::types::objectType;
    }
}

} // namespace modrix::core::detail
