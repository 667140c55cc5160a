#pragma once

#include "modrix/core/Type.h"

namespace modrix::core {

class ClassDefinition;

// The type of references to objects of one schema class. Owned by its class
// definition (one per class); its name is the class's qualified name.
// Assignable to the class types of the class itself and of its superclasses.
class ClassType final : public Type {
public:
    // `definition` is a plain back-link: the definition owns this type.
    explicit ClassType(ClassDefinition* definition);

    base::core::String toString() const override;
    bool isAssignableTo(Type* other) override;
    // True exactly when the class is not abstract.
    bool isInstantiable() override;
    // Appends every member definition of the class, in member-list order.
    // A class type has no "string" member.
    void addMembers(TypeMemberList& members) override;
    bool canConvertToString() override;
    // An upcast needs no conversion: answers `operand` itself.
    base::core::SmartPtr<Expression> createTypeConversion(Expression* operand, Type* target) override;

    // Any thread.
    ClassDefinition* getClassDefinition() const { return mDefinition; }

private:
    ClassDefinition* mDefinition;
};

} // namespace modrix::core
