#pragma once

#include <atomic>
#include <cstdint>

#include "base/core/Object.h"
#include "modrix/core/MemberDefinition.h"

namespace modrix::io {
class ObjectInput;
class ObjectOutput;
class TypeIdentifier;
} // namespace modrix::io

namespace modrix::core {

class CloneInformation;
class ReadInfo;
class ReadOptions;
class WriteInfo;
class WriteOptions;

// The common part of attribute and relationship definitions: members that
// hold a value of the object.
class PropertyDefinition : public MemberDefinition {
public:
    PropertyDefinition(const base::core::String& name, int32_t memberId, bool transient);

    // Any thread. A transient member is reset instead of copied when cloning
    // and never required in input.
    virtual bool isTransient() const;
    // Any thread. Neither transient nor with a default value.
    virtual bool isRequired() const;
    // Any thread.
    virtual bool hasDefaultValue() const = 0;
    // Owner's thread. True when the object's value is the default.
    virtual bool isDefaultValue(ModelObject* object) = 0;
    // Owner's thread. Stores the default (or the type's zero value).
    virtual void resetToDefault(ModelObject* object) = 0;
    // Owner's thread. The object's current value, boxed.
    virtual base::core::SmartPtr<base::core::Object> getValueObject(ModelObject* object) = 0;
    // Owner's thread. This member's step of the class's invariant check: runs
    // the member instance's own hook.
    virtual void checkInvariants(ModelObject* object);

    // Any thread. The shared TypeIdentifier of the value's stored form.
    virtual const modrix::io::TypeIdentifier* getTypeIdentifier() const;
    // Reader's thread. Reads one value that the input announced as `type` and
    // stores it in `object`; throws the value's conversion or check errors.
    virtual void readValue(modrix::io::ObjectInput& input, ReadOptions* options, ReadInfo& info,
                           const modrix::io::TypeIdentifier* type, ModelObject* object);
    // Writer's thread. `writePropertyBegin` (name, member id), `writeValue`,
    // `writePropertyEnd`.
    virtual void writeProperty(ModelObject* object, const WriteOptions* options, modrix::io::ObjectOutput& output,
                               WriteInfo& info);
    // Writer's thread. The value alone.
    virtual void writeValue(ModelObject* object, const WriteOptions* options, modrix::io::ObjectOutput& output,
                            WriteInfo& info);
    // Cloning thread. Stores the source's value in the target; the clone
    // information and root are passed on.
    virtual void copyValue(ModelObject* target, ModelObject* source, CloneInformation* cloneInformation,
                           ModelObject* cloneRoot);

    // Any thread. Always the name and the member id.
    const base::core::String& getSerializedName() const noexcept { return mSerializedName; }
    int32_t getSerializedMemberId() const noexcept { return mSerializedMemberId; }
    // Any thread. A byte the compact form's walks keep here once they have
    // found which value kind this definition holds; 0 before.
    uint8_t getCompactKind() const noexcept { return mCompactKind.load(std::memory_order_relaxed); }
    void setCompactKind(uint8_t kind) const noexcept { mCompactKind.store(kind, std::memory_order_relaxed); }

private:
    bool mTransient;
    mutable std::atomic<uint8_t> mCompactKind{0};
    // How this attribute's value travels, found once from its kind.
    mutable std::atomic<const void*> mValueCodec{nullptr};
    base::core::String mSerializedName;
    int32_t mSerializedMemberId;
};

} // namespace modrix::core
