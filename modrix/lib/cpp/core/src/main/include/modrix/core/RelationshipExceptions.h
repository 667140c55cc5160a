#pragma once

// The failures of reading a relationship value.

#include <cstdint>

#include "modrix/core/PropertyException.h"
#include "modrix/io/SerializationException.h"

namespace modrix::core {

class RelationshipDefinition;

// A reference number that names no object read so far: "Bad object reference
// <n> for relationship <name> in class <class>."
class BadObjectReferenceException : public PropertyException {
public:
    BadObjectReferenceException(RelationshipDefinition* definition, uint32_t reference);
    BASE_CORE_EXCEPTION_CLONE(BadObjectReferenceException)

    PropertyDefinition* getProperty() const noexcept { return getPropertyDefinition(); }
    RelationshipDefinition* getRelationshipDefinition() const noexcept { return mDefinition; }
    uint32_t getReference() const noexcept { return mReference; }

private:
    RelationshipDefinition* mDefinition;
    uint32_t mReference;
};

// A to-many value with fewer or more objects than allowed: "Invalid number
// of objects (<n>) found in one to many relationship <name> in class <class>."
class InvalidNumberOfObjectsInOneToManyRelationshipException : public io::SerializationException {
public:
    InvalidNumberOfObjectsInOneToManyRelationshipException(RelationshipDefinition* definition, uint32_t count);
    BASE_CORE_EXCEPTION_CLONE(InvalidNumberOfObjectsInOneToManyRelationshipException)

    RelationshipDefinition* getRelationshipDefinition() const noexcept { return mDefinition; }
    uint32_t getCount() const noexcept { return mCount; }

private:
    RelationshipDefinition* mDefinition;
    uint32_t mCount;
};

// A null value for a one-to-one that does not allow it: "Null value is not
// allowed for relationship <name> in class <class>."
class NullValueNotAllowedException : public io::SerializationException {
public:
    explicit NullValueNotAllowedException(RelationshipDefinition* definition);
    BASE_CORE_EXCEPTION_CLONE(NullValueNotAllowedException)

    RelationshipDefinition* getRelationshipDefinition() const noexcept { return mDefinition; }

private:
    RelationshipDefinition* mDefinition;
};

} // namespace modrix::core
