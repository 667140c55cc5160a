#pragma once

#include "modrix/core/Type.h"

namespace modrix::core {

// The three field-less types that are neither scalars nor arrays: UUID values,
// the absent result of an operation, and model paths. One process-wide
// instance each, compared by identity.

class UUIDType final : public Type {
public:
    static UUIDType* instance();
    base::core::String toString() const override;
    bool isAssignableTo(Type* other) override;
};

// Nothing can be instantiated from void.
class VoidType final : public Type {
public:
    static VoidType* instance();
    base::core::String toString() const override;
    bool isAssignableTo(Type* other) override;
    bool isInstantiable() override;
};

class ModelPathType final : public Type {
public:
    static ModelPathType* instance();
    base::core::String toString() const override;
    bool isAssignableTo(Type* other) override;
};

} // namespace modrix::core
