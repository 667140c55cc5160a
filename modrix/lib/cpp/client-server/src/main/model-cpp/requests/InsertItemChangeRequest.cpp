#include "modrix/protocol/InsertItemChangeRequest.h"

#include "base/core/StringBuilder.h"
#include "modrix/core/ClassDefinition.h"
#include "modrix/core/OneToManyRelationshipDefinition.h"
#include "modrix/core/Relationship.h"

namespace modrix::protocol {

namespace {

// Whether `object` is `owner` or one of its ancestors: placing it below the
// owner would make the tree contain itself.
bool isOwnerOrAncestor(const core::ModelObject* object, const core::ModelObject* owner)
{
    for (const core::ModelObject* level = owner; level; level = level->getParent()) {
        if (level == object) {
            return true;
        }
    }
    return false;
}

} // namespace

void InsertItemChangeRequest::applyToRelationship(ClientOrServer* client, core::OneToManyRelationship* relationship)
{
    base::core::SmartPtr<core::ModelObject> item = getObjectToInsert(client, relationship);
    core::OneToManyRelationshipDefinition* definition = definitionOf(relationship);
    core::ModelObject* owner = relationship->getOwner();
    const uint64_t count = definition->getValueCount(owner);
    base::core::StringBuilder problem;
    if (mInsertIndex < 0 || static_cast<uint64_t>(mInsertIndex) > count) {
        problem << "Insert index " << static_cast<int>(mInsertIndex) << " is outside the " << definition->getName()
                << " relationship of " << count << " items of an object of type "
                << owner->getClassDefinition()->getQualifiedName();
    } else if (!item->getClassDefinition()->isSubclassOf(definition->getTargetClass())) {
        problem << "An object of type " << item->getClassDefinition()->getQualifiedName()
                << " cannot be an item of the " << definition->getName() << " relationship";
    } else if (definition->isStrong() && item->getParentLink()) {
        // A second owner would leave the object in two places of the tree.
        problem << "The object with id " << static_cast<int>(item->getObjectId())
                << " is still held by another owner and cannot be inserted into the " << definition->getName()
                << " relationship";
    } else if (definition->isStrong() && isOwnerOrAncestor(item.get(), owner)) {
        problem << "The object with id " << static_cast<int>(item->getObjectId())
                << " cannot be inserted into the " << definition->getName() << " relationship below itself";
    } else {
        definition->insert(owner, item.get(), static_cast<uint64_t>(mInsertIndex));
        return;
    }
    reportUnsupported(problem.toString());
}

} // namespace modrix::protocol
