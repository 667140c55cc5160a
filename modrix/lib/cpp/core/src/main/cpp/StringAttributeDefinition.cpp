/*
 * Keeps the default and length limits of a string attribute and carries out the generic attribute
 * operations through typed hooks. Resetting and copying write with storeValue, whereas
 * setValueObject unboxes its argument and passes it to publishValue. The publishValue and
 * applyValue defined here refuse the change, so a definition whose value may be changed has to
 * override them. None of these methods checks a text against the length limits.
 */
#include "modrix/core/StringAttributeDefinition.h"

#include "base/core/Value.h"
#include "modrix/core/PrimitiveType.h"
#include "modrix/core/ValueType.h"

namespace modrix::core {

using base::core::SmartPtr;
using base::core::String;

// Leaves the attribute without a default and with a minimum length of 0, so no text is too short
// for it.
StringAttributeDefinition::StringAttributeDefinition(const String& name, int32_t memberId, bool transient)
    : StringAttributeDefinition(name, memberId, transient, false, String(), String(), 0, NO_MAXIMUM_LENGTH)
{
}

StringAttributeDefinition::StringAttributeDefinition(const String& name, int32_t memberId, bool transient,
                                                     bool hasDefault, const String& defaultValue,
                                                     const String& furtherText, uint64_t minimumLength,
                                                     uint64_t maximumLength)
    : AttributeDefinition(name, memberId, transient),
      mHasDefault(hasDefault),
      mDefaultValue(defaultValue),
      mFurtherText(furtherText),
      mMinimumLength(minimumLength),
      mMaximumLength(maximumLength)
{
}

// Equal buffers settle the answer without looking at the characters; equals is asked only when the
// buffers differ.
bool StringAttributeDefinition::isSameValue(const String& left, const String& right) noexcept
{
    // String equality compares code points and takes null as empty.
    return left.getBuffer() == right.getBuffer() || left.equals(right);
}

SmartPtr<Type> StringAttributeDefinition::getType()
{
    return SmartPtr<Type>(sharedValueType<StringType>());
}

bool StringAttributeDefinition::isDefaultValue(ModelObject* object)
{
    // Without a declared default the empty string takes that role: "" gives true and "a" gives
    // false. With "a" declared as the default, "a" gives true and "" gives false.
    String value = getValue(object);
    return mHasDefault ? isSameValue(value, getDefaultValue()) : value.isEmpty();
}

void StringAttributeDefinition::resetToDefault(ModelObject* object)
{
    storeValue(object, getDefaultValue());
}

SmartPtr<base::core::Object> StringAttributeDefinition::getValueObject(ModelObject* object)
{
    return SmartPtr<base::core::Object>(new base::core::Value<String>(getValue(object)));
}

void StringAttributeDefinition::setValueObject(ModelObject* object, base::core::Object* value)
{
    publishValue(object, unbox<base::core::Value<String>>(value, "a string").getValue());
}

void StringAttributeDefinition::copyValue(ModelObject* target, ModelObject* source,
                                          CloneInformation* cloneInformation, ModelObject* cloneRoot)
{
    storeValue(target, getValue(source));
}

void StringAttributeDefinition::publishValue(ModelObject* object, const String& value)
{
    valueCannotBeChanged(__FILE__, __LINE__);
}

void StringAttributeDefinition::applyValue(ModelObject* object, const String& value)
{
    valueCannotBeChanged(__FILE__, __LINE__);
}

} // namespace modrix::core
