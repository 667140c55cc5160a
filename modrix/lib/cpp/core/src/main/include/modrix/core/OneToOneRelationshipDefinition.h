#pragma once

#include "modrix/core/RelationshipDefinition.h"

namespace modrix::core {

// A relationship holding at most one object. Generated subclasses read the
// owner's field through `getValueAt` (any index) and supply the setter path:
// `applyValue` calls the model class's setter (which hand-written classes may
// override); `publishValue`, for settable relationships, asks the peer to set
// the target and leaves the field unchanged until that change comes back.
//
// Class traits: bit 0 settable by the engine (`isReducible`), bit 1 built-in
// (only the framework's own classes), bit 2 on every one-to-one class.
class OneToOneRelationshipDefinition : public RelationshipDefinition {
public:
    static constexpr uint8_t TRAIT_SETTABLE = 0x01;
    static constexpr uint8_t TRAIT_BUILT_IN = 0x02;
    static constexpr uint8_t TRAIT_ONE_TO_ONE = 0x04;
    static constexpr uint8_t FRAMEWORK_TRAITS = 0x07;

    OneToOneRelationshipDefinition(const base::core::String& name, int32_t memberId, bool transient,
                                   const base::core::String* ownershipKind, bool nullAllowed);

    uint8_t getClassTraits() const override { return FRAMEWORK_TRAITS; }
    bool isOneToOne() const override { return true; }
    // Any thread. A new value type of the target class's type.
    base::core::SmartPtr<Type> getType() override;
    bool hasDefaultValue() const override { return mNullAllowed; }
    bool isRequired() const override { return !mNullAllowed; }
    // Owner's thread. True when the field is null.
    bool isDefaultValue(ModelObject* object) override;
    // Relationships have no default to return to: does nothing.
    void resetToDefault(ModelObject* object) override {}
    // Owner's thread. The value itself.
    base::core::SmartPtr<base::core::Object> getValueObject(ModelObject* object) override;

    uint64_t getMinimumCount() const override { return mNullAllowed ? 0 : 1; }
    bool hasMaximumCount() const override { return true; }
    uint64_t getMaximumCount() const override { return 1; }
    // 1 when null is not allowed, otherwise 1 when the field holds an object.
    uint64_t getValueCount(ModelObject* owner) override;

    // Any thread. Traits bit 1 and bit 0.
    virtual bool isBuiltIn() const { return (getClassTraits() & TRAIT_BUILT_IN) != 0; }
    virtual bool isReducible() const { return (getClassTraits() & TRAIT_SETTABLE) != 0; }
    // Never: relationships are not observable; both stop the process.
    virtual void addListener(ModelObject* owner, base::core::Object* listener);
    virtual void removeListener(ModelObject* owner, base::core::Object* listener);
    // Owner's thread. Queues a request asking the peer to set this member of
    // `owner` to `value` (by object id) or to null; the field is unchanged.
    // Generated for settable relationships; this version stops the process.
    virtual void publishValue(ModelObject* owner, ModelObject* value);
    // Owner's thread. A target from the peer: calls the model's setter.
    // Generated; this version stops the process.
    virtual void applyValue(ModelObject* owner, ModelObject* value);

    // Any thread.
    bool isNullAllowed() const noexcept { return mNullAllowed; }

protected:
    [[noreturn]] void notSettable(const char* file, int line) const;

private:
    bool mNullAllowed;
};

// A one-to-one relationship whose value can be taken out for a move: the
// device-chain preview's playback device, the modulator-grid preview's device
// and a clip-launcher slot's clip.
class MovableOneToOneRelationshipDefinition : public OneToOneRelationshipDefinition {
public:
    using OneToOneRelationshipDefinition::OneToOneRelationshipDefinition;

    // Owner's thread, inside an event. When the field holds an object: sets
    // the owner's moving flag, records the change with release false, clears
    // the value's parent link, empties the field and clears the flag. The
    // value stays alive in its object manager until it is inserted again.
    // Generated.
    virtual void releaseForMove(ModelObject* owner) = 0;
};

} // namespace modrix::core
