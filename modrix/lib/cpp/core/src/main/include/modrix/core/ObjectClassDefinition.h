#pragma once

#include "modrix/core/ClassDefinition.h"
#include "modrix/core/Int32AttributeDefinition.h"

namespace modrix::core {

// The class definition of model objects and the base of every generated class
// object (suffix Class). Its schema module calls `linkSuperclass` on every
// class, then `defineProperties` on every class; a generated override of
// `defineProperties` first runs its superclass's on itself, so every class
// holds its own definitions of all inherited members, "managed_object_ID"
// (member id 14) first. As the core class "object" it is abstract.
class ObjectClassDefinition : public ClassDefinition {
public:
    using ClassDefinition::ClassDefinition;
    ~ObjectClassDefinition() override;

    bool isAbstract() const override;

    // Start-up only. Links the superclass; nothing here ("object" is a root).
    virtual void linkSuperclass();
    // Start-up only. Creates and adds the object-id attribute.
    virtual void defineProperties();
    // Any thread. Null before `defineProperties`.
    virtual Int32AttributeDefinition* getIdAttributeDefinition() const;

    class IDAttributeDefinition;

private:
    base::core::SmartPtr<Int32AttributeDefinition> mIdAttributeDefinition;
};

// "managed_object_ID" (member id 14, transient, no default): the object id,
// read and stored as int32; reset stores 0. Declared by core.object.
class ObjectClassDefinition::IDAttributeDefinition final : public Int32AttributeDefinition {
public:
    IDAttributeDefinition();

    ClassDefinition* getDeclaringClass() const override;
    base::core::SmartPtr<Member> createMember(ModelObject* object) override;
    int32_t getValue(ModelObject* object) override;
    void storeValue(ModelObject* object, int32_t value) override;
};

} // namespace modrix::core
