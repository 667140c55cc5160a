#include "modrix/core/Relationship.h"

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

} // namespace modrix::core
