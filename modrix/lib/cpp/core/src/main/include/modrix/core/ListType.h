#pragma once

#include "modrix/core/Type.h"

namespace modrix::core {

// An ordered list of values of one element type ("list<" element ">").
class ListType final : public Type {
public:
    explicit ListType(Type* elementType);

    base::core::String toString() const override;
    base::core::SmartPtr<Type> mapType(void* first, void* second) override;
    // A list is assignable to a list whose element type its own elements are
    // assignable to.
    bool isAssignableTo(Type* other) override;
    bool isSameType(Type* other) override;

    // Any thread.
    Type* getElementType() const { return mElementType.get(); }

private:
    base::core::SmartPtr<Type> mElementType;
};

} // namespace modrix::core
