#pragma once

#include <cstdint>

#include "base/core/Vector.h"
#include "modrix/core/Property.h"

namespace modrix::core {

class OneToOneRelationshipDefinition;
class RelationshipDefinition;

// The member instance of a relationship, bound to its owner, which holds one
// reference on it for its whole life (generated classes make it on first use
// in a `RelationshipSlot`; a class may also embed it and bind it at start).
// It is the parent link of the objects a strong relationship holds.
class Relationship : public Property {
public:
    using Property::Property;

    // Owner's thread.
    virtual uint64_t getValueCount() = 0;
    virtual uint64_t indexOf(ModelObject* value) = 0;
    virtual ModelObject* getValueAt(uint64_t index) = 0;

    RelationshipDefinition* getRelationshipDefinition() const;
};

// The member instance of a one-to-one relationship.
class OneToOneRelationship : public Relationship {
public:
    using Relationship::Relationship;

    uint64_t getValueCount() override;
    // Always 0.
    uint64_t indexOf(ModelObject* value) override;
    // The value, whatever the index.
    ModelObject* getValueAt(uint64_t index) override;
    // A one-to-one relationship path rather than a member path.
    base::core::SmartPtr<ModelPath> getPathFromRoot(bool numeric) override;
    base::core::SmartPtr<ModelPath> getPathFromRoot() override;

    // Owner's thread. The value, or null.
    virtual ModelObject* getValue();
    // Never: stops the process (the definition's `addListener`).
    virtual void addValueListener(base::core::Object* listener);
    // Any thread. The definition class's traits bits 1 and 0.
    virtual bool traitFlag1() const;
    virtual bool isReducible() const;
    // Never: stops the process (the definition's `removeListener`).
    virtual void removeValueListener(base::core::Object* listener);
    // Owner's thread. The definition's `publishValue` for the owner.
    virtual void publishValue(ModelObject* value);

private:
    OneToOneRelationshipDefinition* definition() const;
};

// The member instance of a one-to-many relationship; answers through its
// definition.
class OneToManyRelationship : public Relationship {
public:
    using Relationship::Relationship;

    uint64_t getValueCount() override;
    uint64_t indexOf(ModelObject* value) override;
    ModelObject* getValueAt(uint64_t index) override;

    // Owner's thread. The same answer as `indexOf`.
    virtual uint64_t indexOfValue(ModelObject* value);
    // Never: the three stop the process.
    virtual void addValueListener(base::core::Object* listener);
    // Owner's thread. A new vector holding every element, nulls included.
    virtual base::core::SmartPtr<base::core::Vector<base::core::SmartPtr<ModelObject>>> getValues();
    virtual void removeValueListener(base::core::Object* listener);
    virtual void setValue(ModelObject* value);
    // Any thread. True when the definition is the framework class itself.
    virtual bool isBuiltIn() const;
    // Never: the definition's operations, which stop the process.
    virtual void addListener(base::core::Object* listener);
    virtual void removeListener(base::core::Object* listener);
};

} // namespace modrix::core
