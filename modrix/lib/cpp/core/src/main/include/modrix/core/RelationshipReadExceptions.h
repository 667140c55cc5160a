#pragma once

#include <cstdint>

#include "modrix/core/PropertyException.h"

namespace modrix::core {

class RelationshipDefinition;

// A reference number that names no object read before it: "Bad object
// reference <n> for relationship <name> in class <class>.".
class BadObjectReferenceException : public PropertyException {
public:
    BadObjectReferenceException(RelationshipDefinition* relationship, uint32_t reference);
    BASE_CORE_EXCEPTION_CLONE(BadObjectReferenceException)

    uint32_t getReference() const noexcept { return mReference; }

private:
    uint32_t mReference;
};

// "Null value is not allowed for relationship <name> in class <class>.".
class NullValueNotAllowedException : public modrix::io::SerializationException {
public:
    explicit NullValueNotAllowedException(RelationshipDefinition* relationship);
    BASE_CORE_EXCEPTION_CLONE(NullValueNotAllowedException)

    RelationshipDefinition* getRelationshipDefinition() const noexcept { return mRelationship; }

private:
    RelationshipDefinition* mRelationship;
};

// "Invalid number of objects (<n>) found in one to many relationship <name>
// in class <class>.".
class InvalidNumberOfObjectsInOneToManyRelationshipException : public modrix::io::SerializationException {
public:
    InvalidNumberOfObjectsInOneToManyRelationshipException(RelationshipDefinition* relationship, uint32_t count);
    BASE_CORE_EXCEPTION_CLONE(InvalidNumberOfObjectsInOneToManyRelationshipException)

    RelationshipDefinition* getRelationshipDefinition() const noexcept { return mRelationship; }
    uint32_t getCount() const noexcept { return mCount; }

private:
    RelationshipDefinition* mRelationship;
    uint32_t mCount;
};

} // namespace modrix::core
