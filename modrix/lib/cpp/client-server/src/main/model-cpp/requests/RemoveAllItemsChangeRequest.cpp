/*
 * Empties a one-to-many relationship by having its definition clear the list of the relationship's
 * owner.
 */
#include "modrix/protocol/RemoveAllItemsChangeRequest.h"

#include "modrix/core/OneToManyRelationshipDefinition.h"
#include "modrix/core/Relationship.h"

namespace modrix::protocol {

void RemoveAllItemsChangeRequest::applyToRelationship(ClientOrServer*, core::OneToManyRelationship* relationship)
{
    definitionOf(relationship)->clear(relationship->getOwner());
}

} // namespace modrix::protocol
