#include "modrix/core/ObjectManagerModelChangeListener.h"

#include "modrix/core/ObjectManager.h"

namespace modrix::core {

void ObjectManagerModelChangeListener::recordToOneChange(OneToOneRelationship& member, ModelObject* newValue,
                                                         bool release)
{
    mManager->recordToOneChange(member, newValue, release);
}

void ObjectManagerModelChangeListener::recordInsertion(OneToManyRelationship& member, ModelObject* inserted)
{
    mManager->recordInsertion(member, inserted);
}

void ObjectManagerModelChangeListener::recordRemoval(OneToManyRelationship& member, ModelObject* removed,
                                                     uint64_t index, bool release)
{
    mManager->recordRemoval(member, removed, index, release);
}

void ObjectManagerModelChangeListener::recordClear(OneToManyRelationship& member)
{
    mManager->recordClear(member);
}

} // namespace modrix::core
