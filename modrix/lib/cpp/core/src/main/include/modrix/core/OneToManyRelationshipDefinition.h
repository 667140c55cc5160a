#pragma once

#include "modrix/core/RelationshipDefinition.h"

namespace modrix::core {

// A relationship holding an ordered list of objects (nulls allowed).
// Generated subclasses answer `getValueCount` and `getValueAt` from the
// owner's vector and forward `insert`, `remove` and `clear` to the model
// class's accessors. No traits bits.
class OneToManyRelationshipDefinition : public RelationshipDefinition {
public:
    OneToManyRelationshipDefinition(const base::core::String& name, int32_t memberId, bool transient,
                                    const base::core::String* ownershipKind,
                                    const base::core::String& singularName, uint64_t minimumCount = 0,
                                    uint64_t maximumCount = 0, bool hasMaximum = false);

    // Any thread. A new value type of a new list of the target class's type.
    base::core::SmartPtr<Type> getType() override;
    bool hasDefaultValue() const override { return mMinimumCount == 0; }
    bool isRequired() const override { return mMinimumCount != 0; }
    // Owner's thread. True when there are no elements.
    bool isDefaultValue(ModelObject* object) override;
    void resetToDefault(ModelObject* object) override {}
    // Owner's thread. A new vector of every element, nulls included.
    base::core::SmartPtr<base::core::Object> getValueObject(ModelObject* object) override;

    uint64_t getMinimumCount() const override { return mMinimumCount; }
    bool hasMaximumCount() const override { return mHasMaximum; }
    uint64_t getMaximumCount() const override { return mMaximumCount; }

    // Owner's thread. Index of the first element equal to `value`, or the
    // count when there is none.
    virtual uint64_t indexOf(ModelObject* owner, ModelObject* value);
    // Owner's thread, inside an event. The model class's inserter, remover
    // and clearer (generated where the engine or the peer edits the list);
    // these versions stop the process ("Cannot edit items").
    virtual void insert(ModelObject* owner, ModelObject* value, uint64_t index);
    virtual void remove(ModelObject* owner, ModelObject* value, uint64_t index, bool release);
    virtual void clear(ModelObject* owner);
    // Any thread. True for the framework class itself only.
    virtual bool isBuiltIn() const;
    // Never: relationships are not observable; both stop the process.
    virtual void addListener(ModelObject* owner, base::core::Object* listener);
    virtual void removeListener(ModelObject* owner, base::core::Object* listener);

private:
    uint64_t mMinimumCount;
    uint64_t mMaximumCount;
    bool mHasMaximum;
};

} // namespace modrix::core
