#include "modrix/core/Relationship.h"

#include "IllegalState.h"
#include "modrix/core/ModelObject.h"
#include "modrix/core/ModelPath.h"
#include "modrix/core/OneToManyRelationshipDefinition.h"
#include "modrix/core/OneToOneRelationshipDefinition.h"

namespace modrix::core {

using base::core::SmartPtr;

RelationshipDefinition* Relationship::getRelationshipDefinition() const
{
    return static_cast<RelationshipDefinition*>(mDefinition);
}

uint64_t OneToOneRelationship::getValueCount()
{
    return getValue() ? 1 : 0;
}

uint64_t OneToOneRelationship::indexOf(ModelObject* value)
{
    return 0;
}

ModelObject* OneToOneRelationship::getValueAt(uint64_t index)
{
    return getValue();
}

ModelObject* OneToOneRelationship::getValue()
{
    return getRelationshipDefinition()->getValueAt(mOwner, 0);
}

void OneToOneRelationship::addValueListener(base::core::Object* listener)
{
    definition()->addListener(mOwner, listener);
}

bool OneToOneRelationship::traitFlag1() const
{
    return (mDefinition->getClassTraits() & OneToOneRelationshipDefinition::TRAIT_BUILT_IN) != 0;
}

bool OneToOneRelationship::isReducible() const
{
    return (mDefinition->getClassTraits() & OneToOneRelationshipDefinition::TRAIT_SETTABLE) != 0;
}

void OneToOneRelationship::removeValueListener(base::core::Object* listener)
{
    definition()->removeListener(mOwner, listener);
}

void OneToOneRelationship::publishValue(ModelObject* value)
{
    definition()->publishValue(mOwner, value);
}

OneToOneRelationshipDefinition* OneToOneRelationship::definition() const
{
    return static_cast<OneToOneRelationshipDefinition*>(mDefinition);
}

SmartPtr<ModelPath> OneToOneRelationship::getPathFromRoot(bool numeric)
{
    SmartPtr<ModelPath> ownerPath = mOwner->getPathFromRoot(numeric);
    return SmartPtr<ModelPath>(new OneToOneRelationshipPath(ownerPath.get(), mDefinition));
}

SmartPtr<ModelPath> OneToOneRelationship::getPathFromRoot()
{
    return getPathFromRoot(false);
}

uint64_t OneToManyRelationship::getValueCount()
{
    return getRelationshipDefinition()->getValueCount(mOwner);
}

uint64_t OneToManyRelationship::indexOf(ModelObject* value)
{
    return static_cast<OneToManyRelationshipDefinition*>(mDefinition)->indexOf(mOwner, value);
}

ModelObject* OneToManyRelationship::getValueAt(uint64_t index)
{
    return getRelationshipDefinition()->getValueAt(mOwner, index);
}

uint64_t OneToManyRelationship::indexOfValue(ModelObject* value)
{
    return indexOf(value);
}

void OneToManyRelationship::addValueListener(base::core::Object* listener)
{
    MODRIX_ILLEGAL_STATE("Cannot add value listener to 1-many relationship");
}

SmartPtr<base::core::Vector<SmartPtr<ModelObject>>> OneToManyRelationship::getValues()
{
    SmartPtr<base::core::Vector<SmartPtr<ModelObject>>> values(new base::core::Vector<SmartPtr<ModelObject>>());
    uint64_t count = getValueCount();
    values->reserve(static_cast<int>(count));
    for (uint64_t i = 0; i < count; ++i) {
        values->add(SmartPtr<ModelObject>(getValueAt(i)));
    }
    return values;
}

void OneToManyRelationship::removeValueListener(base::core::Object* listener)
{
    MODRIX_ILLEGAL_STATE("Cannot add or remove value lister from 1-many relationship");
}

void OneToManyRelationship::setValue(ModelObject* value)
{
    MODRIX_ILLEGAL_STATE("Cannot set value of a 1-many relationship");
}

bool OneToManyRelationship::isBuiltIn() const
{
    return static_cast<OneToManyRelationshipDefinition*>(mDefinition)->isBuiltIn();
}

void OneToManyRelationship::addListener(base::core::Object* listener)
{
    static_cast<OneToManyRelationshipDefinition*>(mDefinition)->addListener(mOwner, listener);
}

void OneToManyRelationship::removeListener(base::core::Object* listener)
{
    static_cast<OneToManyRelationshipDefinition*>(mDefinition)->removeListener(mOwner, listener);
}

} // namespace modrix::core
