#pragma once

// The holders of the eight array attribute kinds.

#include "base/core/Vector.h"
#include "modrix/core/ArrayAttributeDefinition.h"
#include "modrix/core/Attribute.h"

namespace modrix::core {

namespace detail {

template <class Definition>
class ArrayAttributeOf : public Attribute {
public:
    using Storage = typename Definition::Storage;

    ArrayAttributeOf(ModelObject* owner, Definition* definition) : Attribute(owner, definition) {}

    // Owner's thread. Hands the box's vector straight to the definition's
    // `publishValue`.
    void setValueObject(base::core::Object* value) override { definition()->setValueObject(mOwner, value); }
    // Owner's thread. The definition's `applyValue` for the owner.
    virtual void applyValue(const Storage& value) { definition()->applyValue(mOwner, value); }

private:
    Definition* definition() const { return static_cast<Definition*>(mDefinition); }
};

} // namespace detail

#define MODRIX_CORE_ARRAY_ATTRIBUTE(Name, DefinitionClass)                                                             \
    class Name : public detail::ArrayAttributeOf<DefinitionClass> {                                                    \
    public:                                                                                                            \
        using ArrayAttributeOf::ArrayAttributeOf;                                                                      \
    };

MODRIX_CORE_ARRAY_ATTRIBUTE(ByteArrayAttribute, ByteArrayAttributeDefinition)
MODRIX_CORE_ARRAY_ATTRIBUTE(BoolArrayAttribute, BoolArrayAttributeDefinition)
MODRIX_CORE_ARRAY_ATTRIBUTE(Int16ArrayAttribute, Int16ArrayAttributeDefinition)
MODRIX_CORE_ARRAY_ATTRIBUTE(Int32ArrayAttribute, Int32ArrayAttributeDefinition)
MODRIX_CORE_ARRAY_ATTRIBUTE(Int64ArrayAttribute, Int64ArrayAttributeDefinition)
MODRIX_CORE_ARRAY_ATTRIBUTE(FloatArrayAttribute, FloatArrayAttributeDefinition)
MODRIX_CORE_ARRAY_ATTRIBUTE(DoubleArrayAttribute, DoubleArrayAttributeDefinition)
MODRIX_CORE_ARRAY_ATTRIBUTE(StringArrayAttribute, StringArrayAttributeDefinition)

#undef MODRIX_CORE_ARRAY_ATTRIBUTE

} // namespace modrix::core
