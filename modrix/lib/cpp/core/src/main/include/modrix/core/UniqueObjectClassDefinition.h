#pragma once

#include "modrix/core/ObjectClassDefinition.h"
#include "modrix/core/UUIDAttributeDefinition.h"

namespace modrix::core {

// The class definition of core.unique_object and of the classes below it:
// objects with a UUID. Abstract. Its superclass is core.object.
class UniqueObjectClassDefinition : public ObjectClassDefinition {
public:
    class UUIDAttributeDefinition;

    using ObjectClassDefinition::ObjectClassDefinition;
    ~UniqueObjectClassDefinition() override;

    bool isAbstract() const override;

    // Start-up only. Makes core.object the superclass.
    void linkSuperclass() override;
    // Start-up only. The object-id attribute, then "UUID".
    void defineProperties() override;
    // Any thread. Null before `defineProperties`.
    virtual modrix::core::UUIDAttributeDefinition* getUUIDAttributeDefinition() const;

private:
    base::core::SmartPtr<modrix::core::UUIDAttributeDefinition> mUUIDAttributeDefinition;
};

// "UUID" (member id 15, not transient, no default, so required in input):
// the object's UUID through its getter and setter. Declared by
// core.unique_object.
class UniqueObjectClassDefinition::UUIDAttributeDefinition final : public modrix::core::UUIDAttributeDefinition {
public:
    UUIDAttributeDefinition();

    ClassDefinition* getDeclaringClass() const override;
    base::core::SmartPtr<Member> createMember(ModelObject* object) override;
    base::core::UUID getValue(ModelObject* object) override;
    void storeValue(ModelObject* object, const base::core::UUID& value) override;
};

} // namespace modrix::core
