/*
 * Removes one item, given by index, from a one-to-many relationship, after checking the index
 * against the current item count.
 */
#include "modrix/protocol/RemoveItemChangeRequest.h"

#include "base/core/StringBuilder.h"
#include "modrix/core/ClassDefinition.h"
#include "modrix/core/OneToManyRelationshipDefinition.h"
#include "modrix/core/Relationship.h"

namespace modrix::protocol {

void RemoveItemChangeRequest::applyToRelationship(ClientOrServer*, core::OneToManyRelationship* relationship)
{
    core::OneToManyRelationshipDefinition* definition = definitionOf(relationship);
    core::ModelObject* owner = relationship->getOwner();
    const uint64_t count = definition->getValueCount(owner);
    // With 3 items, 0 to 2 pass while -1 and 3 are refused; an empty relationship refuses every
    // index. A refusal is reported and leaves the list unchanged.
    if (mIndexToRemove < 0 || static_cast<uint64_t>(mIndexToRemove) >= count) {
        base::core::StringBuilder problem;
        problem << "Index " << static_cast<int>(mIndexToRemove) << " to remove is outside the "
                << definition->getName() << " relationship of " << count << " items of an object of type "
                << owner->getClassDefinition()->getQualifiedName();
        reportUnsupported(problem.toString());
        return;
    }
    const auto index = static_cast<uint64_t>(mIndexToRemove);
    // Held across the removal: a list that is not strong may hold the last
    // reference.
    base::core::SmartPtr<core::ModelObject> item(definition->getValueAt(owner, index));
    // The definition gets both the item and its index, and isDelete() is passed on to it.
    definition->remove(owner, item.get(), index, isDelete());
}

} // namespace modrix::protocol
