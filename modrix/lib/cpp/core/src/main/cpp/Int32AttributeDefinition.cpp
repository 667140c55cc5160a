/*
 * Describes an int32 attribute with an optional default, which is boxed so that null can mean
 * none. The definition holds no attribute value itself, so each read, comparison or reset is given
 * the object concerned.
 */
#include "modrix/core/Int32AttributeDefinition.h"

#include "modrix/core/PrimitiveType.h"
#include "modrix/core/ValueType.h"

namespace modrix::core {

using base::core::SmartPtr;
using base::core::String;

Int32AttributeDefinition::Int32AttributeDefinition(const String& name, int32_t memberId, bool transient,
                                                   base::core::Int32* defaultValue, base::core::Int32* minimum,
                                                   base::core::Int32* maximum)
    : IntegerAttributeDefinition(name, memberId, transient),
      mDefaultValue(defaultValue),
      mMinimum(minimum),
      mMaximum(maximum)
{
}

SmartPtr<Type> Int32AttributeDefinition::getType()
{
    // One type object serves all attributes of this class and is made on the first call. Its extra
    // count is never given back, so callers dropping their SmartPtr cannot delete it.
    static ValueType* const type = [] {
        auto* made = new ValueType(Int32Type::instance());
        made->incrementRefCount();
        return made;
    }();
    return SmartPtr<Type>(type);
}

bool Int32AttributeDefinition::hasDefaultValue() const
{
    return getDefaultValue() != nullptr;
}

bool Int32AttributeDefinition::isDefaultValue(ModelObject* object)
{
    base::core::Int32* defaultValue = getDefaultValue();
    if (!defaultValue) {
        return false;
    }
    double value = getValue(object);
    double wanted = defaultValue->toDouble();
    // Neither smaller nor larger means equal. A double holds each int32 exactly, so 7 matches a
    // default of 7 and nothing else.
    return !(value < wanted) && !(wanted < value);
}

void Int32AttributeDefinition::resetToDefault(ModelObject* object)
{
    base::core::Int32* defaultValue = getDefaultValue();
    // Without a default the value becomes 0, although isDefaultValue answers false for any value
    // in that case.
    storeValue(object, defaultValue ? defaultValue->getValue() : 0);
}

SmartPtr<base::core::Object> Int32AttributeDefinition::getValueObject(ModelObject* object)
{
    return SmartPtr<base::core::Object>(new base::core::Int32(getValue(object)));
}

} // namespace modrix::core
