#pragma once

#include "base/core/Object.h"
#include "base/core/SmartPtr.h"
#include "base/core/String.h"
#include "modrix/core/Type.h"

namespace modrix::core {

// A name and type an expression may refer to while it is checked.
class LocalVariableDeclaration : public base::core::Object {
public:
    LocalVariableDeclaration(const base::core::String& name, Type* type) : mName(name), mType(type) {}

    const base::core::String& getName() const noexcept { return mName; }
    Type* getType() const noexcept { return mType.get(); }

private:
    base::core::String mName;
    base::core::SmartPtr<Type> mType;
};

// A named, typed value an expression may refer to while it is evaluated.
// One thread at a time.
class LocalVariable : public base::core::Object {
public:
    LocalVariable(const base::core::String& name, Type* type, base::core::Object* value)
        : mName(name), mType(type), mValue(value)
    {
    }

    virtual base::core::Object* getValue() const { return mValue.get(); }
    virtual void setValue(base::core::Object* value) { mValue = value; }
    virtual const base::core::String& getName() const { return mName; }
    virtual Type* getType() const { return mType.get(); }

private:
    base::core::String mName;
    base::core::SmartPtr<Type> mType;
    base::core::SmartPtr<base::core::Object> mValue;
};

} // namespace modrix::core
