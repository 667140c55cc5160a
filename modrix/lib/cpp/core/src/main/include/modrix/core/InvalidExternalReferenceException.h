#pragma once

#include "modrix/core/PropertyException.h"

namespace modrix::core {

class RelationshipDefinition;

// An external reference the read options cannot resolve: "Invalid external
// reference <text> for relationship <name> in class <owner class>.".
class InvalidExternalReferenceException : public PropertyException {
public:
    InvalidExternalReferenceException(RelationshipDefinition* relationship, const base::core::String& text);
    BASE_CORE_EXCEPTION_CLONE(InvalidExternalReferenceException)

    RelationshipDefinition* getRelationshipDefinition() const noexcept { return mRelationship; }
    const base::core::String& getReference() const noexcept { return mReference; }

private:
    RelationshipDefinition* mRelationship;
    base::core::String mReference;
};

} // namespace modrix::core
