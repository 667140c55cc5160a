#pragma once

#include <cstdint>
#include <functional>
#include <vector>

#include "modrix/core/PropertyDefinition.h"

namespace modrix::core {

// A member whose value is another model object (one-to-one) or an ordered
// list of them (one-to-many). The ownership kind is one of the OwnershipKind
// constants, compared by identity.
class RelationshipDefinition : public PropertyDefinition {
public:
    RelationshipDefinition(const base::core::String& name, int32_t memberId, bool transient,
                           const base::core::String* ownershipKind, const base::core::String& singularName);

    // Any thread. The class every value is an instance of (or of a subclass).
    virtual ClassDefinition* getTargetClass() const = 0;
    virtual uint64_t getMinimumCount() const = 0;
    virtual bool hasMaximumCount() const = 0;
    virtual uint64_t getMaximumCount() const = 0;
    // Any thread. One of OwnershipKind::weak(), shared(), strong().
    virtual const base::core::String* getOwnershipKind() const { return mOwnershipKind; }
    virtual const base::core::String& getSingularName() const { return mSingularName; }
    // Owner's thread.
    virtual uint64_t getValueCount(ModelObject* owner) = 0;
    // Owner's thread. No bounds check; callers stay below the count.
    virtual ModelObject* getValueAt(ModelObject* owner, uint64_t index) = 0;
    // Owner's thread. Calls `function` on every non-null value in index
    // order; the flag is accepted and not used.
    virtual void foreachValue(ModelObject* owner, const std::function<void(ModelObject&)>& function, bool flag);
    // Owner's thread. Appends every non-null value in index order.
    virtual void listValues(ModelObject* owner, std::vector<ModelObject*>& values, bool flag);

    // The stored form: "object_list" for one-to-many; one-to-one values are
    // typed by their marker, so asking reports a failed assertion (null).
    const modrix::io::TypeIdentifier* getTypeIdentifier() const override;
    // Reads a null, an object, a reference or an external reference (a list
    // of them for one-to-many) and stores it with `storeReadValue`; throws
    // NullValueNotAllowed, BadObjectReference, UnexpectedObjectType,
    // InvalidNumberOfObjectsInOneToManyRelationship and the conversion and
    // external-reference errors.
    void readValue(modrix::io::ObjectInput& input, ReadOptions* options, ReadInfo& info,
                   const modrix::io::TypeIdentifier* type, ModelObject* owner) override;
    // Each value: null, a reference when already written, else in full.
    void writeValue(ModelObject* owner, const WriteOptions* options, modrix::io::ObjectOutput& output,
                    WriteInfo& info) override;
    // Strong values are copied; weak and shared ones point at the copy made
    // in this clone, are left out when they lead back up from the clone root,
    // and are otherwise copied once.
    void copyValue(ModelObject* target, ModelObject* source, CloneInformation* cloneInformation,
                   ModelObject* cloneRoot) override;
    // Reader's and cloning thread. Stores `value` without records or
    // notifications: one-to-one replaces the field (null leaves it), one-to-
    // many appends (null included); weak without a reference, shared and
    // strong with one, strong also linking the value to the owner's member.
    // Generated; this version stops the process.
    virtual void storeReadValue(ModelObject* owner, ModelObject* value);
    // Reader's thread, weak relationships. Empties the value at `index` that
    // storeReadValue stored (one-to-one: the field becomes null; one-to-many:
    // the element becomes null, the count stays), for a target that will not
    // outlive the read. Generated; this version stops the process.
    virtual void dropReadValue(ModelObject* owner, uint64_t index);

    // Any thread.
    bool isStrong() const noexcept;
    bool isWeak() const noexcept;

private:
    const base::core::String* mOwnershipKind;
    base::core::String mSingularName;
};

} // namespace modrix::core
