#include "modrix/core/ObjectManagerModelChangeListener.h"

#include "modrix/core/ObjectManager.h"
#include "modrix/core/Relationship.h"
#include "modrix/core/RelationshipDefinition.h"

namespace modrix::core {

namespace {

bool isStrong(Relationship& member)
{
    return member.getRelationshipDefinition()->isStrong();
}

} // namespace

void ObjectManagerModelChangeListener::recordToOneChange(OneToOneRelationship& member, ModelObject* newValue,
                                                         bool release)
{
    if (!isStrong(member)) {
        return;
    }
    if (ModelObject* current = member.getValue()) {
        mManager->detachObject(current, release);
    }
    if (newValue) {
        mManager->attachObject(newValue);
    }
}

void ObjectManagerModelChangeListener::recordInsertion(OneToManyRelationship& member, ModelObject* inserted)
{
    if (isStrong(member)) {
        mManager->attachObject(inserted);
    }
}

void ObjectManagerModelChangeListener::recordRemoval(OneToManyRelationship& member, ModelObject* removed,
                                                     uint64_t index, bool release)
{
    if (isStrong(member)) {
        mManager->detachObject(removed, release);
    }
}

void ObjectManagerModelChangeListener::recordClear(OneToManyRelationship& member)
{
    if (isStrong(member)) {
        mManager->recordClear(member);
    }
}

} // namespace modrix::core
