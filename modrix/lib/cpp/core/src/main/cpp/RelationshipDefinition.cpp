#include "modrix/core/RelationshipDefinition.h"

#include <typeinfo>

#include "IllegalState.h"
#include "base/core/Vector.h"
#include "modrix/core/ClassDefinition.h"
#include "modrix/core/ListType.h"
#include "modrix/core/ModelObject.h"
#include "modrix/core/OneToManyRelationshipDefinition.h"
#include "modrix/core/OneToOneRelationshipDefinition.h"
#include "modrix/core/OwnershipKind.h"
#include "modrix/core/ValueType.h"

namespace modrix::core {

using base::core::SmartPtr;
using base::core::String;

RelationshipDefinition::RelationshipDefinition(const String& name, int32_t memberId, bool transient,
                                               const String* ownershipKind, const String& singularName)
    : PropertyDefinition(name, memberId, transient), mOwnershipKind(ownershipKind), mSingularName(singularName)
{
}

void RelationshipDefinition::foreachValue(ModelObject* owner, const std::function<void(ModelObject&)>& function,
                                          bool flag)
{
    uint64_t count = getValueCount(owner);
    for (uint64_t i = 0; i < count; ++i) {
        if (ModelObject* value = getValueAt(owner, i)) {
            function(*value);
        }
    }
}

void RelationshipDefinition::listValues(ModelObject* owner, std::vector<ModelObject*>& values, bool flag)
{
    foreachValue(owner, [&values](ModelObject& value) { values.push_back(&value); }, flag);
}

bool RelationshipDefinition::isStrong() const noexcept
{
    return mOwnershipKind == OwnershipKind::strong();
}

bool RelationshipDefinition::isWeak() const noexcept
{
    return mOwnershipKind == OwnershipKind::weak();
}

OneToOneRelationshipDefinition::OneToOneRelationshipDefinition(const String& name, int32_t memberId, bool transient,
                                                               const String* ownershipKind, bool nullAllowed)
    : RelationshipDefinition(name, memberId, transient, ownershipKind, name), mNullAllowed(nullAllowed)
{
}

SmartPtr<Type> OneToOneRelationshipDefinition::getType()
{
    return SmartPtr<Type>(new ValueType(getTargetClass()->getClassType()));
}

bool OneToOneRelationshipDefinition::isDefaultValue(ModelObject* object)
{
    return getValueAt(object, 0) == nullptr;
}

SmartPtr<base::core::Object> OneToOneRelationshipDefinition::getValueObject(ModelObject* object)
{
    return SmartPtr<base::core::Object>(getValueAt(object, 0));
}

uint64_t OneToOneRelationshipDefinition::getValueCount(ModelObject* owner)
{
    if (!mNullAllowed) {
        return 1;
    }
    return getValueAt(owner, 0) ? 1 : 0;
}

void OneToOneRelationshipDefinition::addListener(ModelObject* owner, base::core::Object* listener)
{
    MODRIX_ILLEGAL_STATE(getName() << " is not observable");
}

void OneToOneRelationshipDefinition::removeListener(ModelObject* owner, base::core::Object* listener)
{
    MODRIX_ILLEGAL_STATE(getName() << " is not observable");
}

void OneToOneRelationshipDefinition::publishValue(ModelObject* owner, ModelObject* value)
{
    notSettable(__FILE__, __LINE__);
}

void OneToOneRelationshipDefinition::applyValue(ModelObject* owner, ModelObject* value)
{
    notSettable(__FILE__, __LINE__);
}

void OneToOneRelationshipDefinition::notSettable(const char* file, int line) const
{
    base::core::StringBuilder text;
    text << getName() << " is not settable";
    base::core::abortWithPrefixedMessage("Illegal state: ", text.toString(), file, line);
}

OneToManyRelationshipDefinition::OneToManyRelationshipDefinition(const String& name, int32_t memberId,
                                                                 bool transient, const String* ownershipKind,
                                                                 const String& singularName, uint64_t minimumCount,
                                                                 uint64_t maximumCount, bool hasMaximum)
    : RelationshipDefinition(name, memberId, transient, ownershipKind, singularName),
      mMinimumCount(minimumCount),
      mMaximumCount(maximumCount),
      mHasMaximum(hasMaximum)
{
}

SmartPtr<Type> OneToManyRelationshipDefinition::getType()
{
    SmartPtr<Type> list(new ListType(getTargetClass()->getClassType()));
    return SmartPtr<Type>(new ValueType(list.get()));
}

bool OneToManyRelationshipDefinition::isDefaultValue(ModelObject* object)
{
    return getValueCount(object) == 0;
}

SmartPtr<base::core::Object> OneToManyRelationshipDefinition::getValueObject(ModelObject* object)
{
    SmartPtr<base::core::Vector<SmartPtr<ModelObject>>> values(new base::core::Vector<SmartPtr<ModelObject>>());
    uint64_t count = getValueCount(object);
    for (uint64_t i = 0; i < count; ++i) {
        values->add(SmartPtr<ModelObject>(getValueAt(object, i)));
    }
    return SmartPtr<base::core::Object>(values.get());
}

uint64_t OneToManyRelationshipDefinition::indexOf(ModelObject* owner, ModelObject* value)
{
    uint64_t count = getValueCount(owner);
    for (uint64_t i = 0; i < count; ++i) {
        if (getValueAt(owner, i) == value) {
            return i;
        }
    }
    return count;
}

void OneToManyRelationshipDefinition::insert(ModelObject* owner, ModelObject* value, uint64_t index)
{
    MODRIX_ILLEGAL_STATE("Cannot edit items");
}

void OneToManyRelationshipDefinition::remove(ModelObject* owner, ModelObject* value, uint64_t index, bool release)
{
    MODRIX_ILLEGAL_STATE("Cannot edit items");
}

void OneToManyRelationshipDefinition::clear(ModelObject* owner)
{
    MODRIX_ILLEGAL_STATE("Cannot edit items");
}

bool OneToManyRelationshipDefinition::isBuiltIn() const
{
    return typeid(*this) == typeid(OneToManyRelationshipDefinition);
}

void OneToManyRelationshipDefinition::addListener(ModelObject* owner, base::core::Object* listener)
{
    MODRIX_ILLEGAL_STATE(getName() << " is not observable");
}

void OneToManyRelationshipDefinition::removeListener(ModelObject* owner, base::core::Object* listener)
{
    MODRIX_ILLEGAL_STATE(getName() << " is not observable");
}

} // namespace modrix::core
