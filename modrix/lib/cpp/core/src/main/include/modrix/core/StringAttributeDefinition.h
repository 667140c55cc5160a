#pragma once

#include <cstdint>

#include "modrix/core/AttributeDefinition.h"

namespace modrix::core {

// A string attribute: an optional default text, a further text that nothing
// reads, and length limits in code points (0 and 2147483647 when the schema
// gives none). A null string is the empty string throughout.
class StringAttributeDefinition : public AttributeDefinition {
public:
    static constexpr uint64_t NO_MAXIMUM_LENGTH = 2147483647;

    // No default text, no limits.
    StringAttributeDefinition(const base::core::String& name, int32_t memberId, bool transient);
    StringAttributeDefinition(const base::core::String& name, int32_t memberId, bool transient, bool hasDefault,
                              const base::core::String& defaultValue, const base::core::String& furtherText,
                              uint64_t minimumLength, uint64_t maximumLength);

    // Any thread. Whether two texts are the same value: code point by code
    // point, null equal to empty. Generated `applyValue` uses this.
    static bool isSameValue(const base::core::String& left, const base::core::String& right) noexcept;

    // Any thread. The process-wide value<string> type.
    base::core::SmartPtr<Type> getType() override;
    bool hasDefaultValue() const override { return mHasDefault; }
    // Owner's thread. Equal to the default text; without one, true only for
    // the empty text.
    bool isDefaultValue(ModelObject* object) override;
    // Owner's thread. Stores the default text (which may be empty).
    void resetToDefault(ModelObject* object) override;
    // Owner's thread. A new Value<String> of the text.
    base::core::SmartPtr<base::core::Object> getValueObject(ModelObject* object) override;
    // Owner's thread. Takes the text out of a Value<String> and publishes it.
    void setValueObject(ModelObject* object, base::core::Object* value) override;
    // Shares the immutable text.
    void copyValue(ModelObject* target, ModelObject* source, CloneInformation* cloneInformation,
                   ModelObject* cloneRoot) override;

    // Any thread.
    virtual const base::core::String& getDefaultValue() const { return mDefaultValue; }
    virtual const base::core::String& getFurtherText() const { return mFurtherText; }
    virtual uint64_t getMinimumLength() const { return mMinimumLength; }
    virtual uint64_t getMaximumLength() const { return mMaximumLength; }
    // Owner's thread. Queue for the peer, then store (generated; this version
    // stops the process).
    virtual void publishValue(ModelObject* object, const base::core::String& value);
    // Owner's thread. Store only a differing text (generated; this version
    // stops the process).
    virtual void applyValue(ModelObject* object, const base::core::String& value);
    // Owner's thread. The stored text (generated).
    virtual base::core::String getValue(ModelObject* object) = 0;
    // Owner's thread. The stored text without a copy, for readers that only
    // look at it (a copy costs a reference-count pair on the text's buffer).
    // Generated definitions hand out their field; this version copies
    // `getValue` into `scratch` and hands out that. The reference lasts until
    // the text is stored again or `scratch` changes.
    virtual const base::core::String& getValueReference(ModelObject* object, base::core::String& scratch)
    {
        scratch = getValue(object);
        return scratch;
    }
    // Owner's thread. Writes the field and nothing else; the very same text
    // object changes nothing (generated).
    virtual void storeValue(ModelObject* object, const base::core::String& value) = 0;
    // Owner's thread. As storeValue, taking the text over: generated
    // definitions move it into their field, so a text made for the object
    // (as a reader's) costs no reference count of its own; this version
    // copies it.
    virtual void storeMovedValue(ModelObject* object, base::core::String&& value) { storeValue(object, value); }

private:
    bool mHasDefault;
    base::core::String mDefaultValue;
    base::core::String mFurtherText;
    uint64_t mMinimumLength;
    uint64_t mMaximumLength;
};

} // namespace modrix::core
