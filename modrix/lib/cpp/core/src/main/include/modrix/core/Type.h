#pragma once

#include <vector>

#include "base/core/Object.h"
#include "base/core/SmartPtr.h"
#include "base/core/String.h"
#include "modrix/core/TypeMemberDefinition.h"

namespace modrix::core {

class Expression;
class Type;

using TypeMemberList = std::vector<base::core::SmartPtr<TypeMemberDefinition>>;

// The type system of schema values.
//
// Every definition that carries a value names its type through a Type. The
// types answer four questions: their name (toString), whether a value of one
// type may stand where another is expected (isAssignableTo), which built-in
// members a value offers (addMembers, findMember), and how to build the
// expression that converts a value to text or to a wider type.
//
// The seventeen field-less types (primitives, arrays, UUID, void, model path)
// are process-wide singletons reached through `instance()` and compared by
// identity. Class types belong to their class definition; list, value and
// function types are made where they are needed. Types are immutable and may
// be read from any thread.
class Type : public base::core::Object {
public:
    ~Type() override = default;

    // Any thread. Returns this type; list types map their element type.
    // The two arguments are only passed on.
    virtual base::core::SmartPtr<Type> mapType(void* first, void* second);
    // Any thread. True when a value of this type may stand where `other` is
    // expected.
    virtual bool isAssignableTo(Type* other) = 0;
    // Any thread. `other->isAssignableTo(this)`.
    virtual bool isAssignableFrom(Type* other);
    // Any thread. False for void and for abstract class types.
    virtual bool isInstantiable();
    // Any thread. Type identity.
    virtual bool isSameType(Type* other);
    // Any thread. Appends the built-in members of this type to `members`.
    virtual void addMembers(TypeMemberList& members);
    // Any thread. False for class types only.
    virtual bool canConvertToString();
    // Any thread. The expression that yields `operand` as text. Types that
    // cannot convert stop the process (programming error).
    virtual base::core::SmartPtr<Expression> createConvertToStringExpression(Expression* operand,
                                                                             TypeMemberDefinition* member);
    // Any thread. The first member named `name` (code point comparison), held
    // so that a member made for this lookup stays alive; null when none.
    virtual base::core::SmartPtr<TypeMemberDefinition> findMember(const base::core::String& name);
    // Any thread. The expression that converts `operand` to `target`; stops
    // the process where the conversion does not exist (programming error).
    virtual base::core::SmartPtr<Expression> createTypeConversion(Expression* operand, Type* target);

    class StringAttributeDefinition;
};

// The member "string" that every type able to print itself offers; its access
// is the offering type's conversion to text.
class Type::StringAttributeDefinition : public BuiltinTypeAttributeDefinition {
public:
    // `owner` is a plain link: the type outlives the members it hands out.
    explicit StringAttributeDefinition(Type* owner);

    base::core::SmartPtr<Type> getType() override;
    base::core::SmartPtr<Expression> createMemberAccess(Expression* target) override;

private:
    Type* mOwner;
};

} // namespace modrix::core
