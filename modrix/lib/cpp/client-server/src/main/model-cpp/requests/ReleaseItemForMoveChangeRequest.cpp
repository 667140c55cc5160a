/*
 * Releases the object held by a movable one-to-one relationship of the property's owner, so that
 * it can be moved.
 */
#include "modrix/protocol/ReleaseItemForMoveChangeRequest.h"

#include "modrix/core/OneToOneRelationshipDefinition.h"
#include "modrix/core/Property.h"

namespace modrix::protocol {

void ReleaseItemForMoveChangeRequest::applyToProperty(ClientOrServer*, core::Property* property)
{
    // The cast also fails for a one-to-one relationship that is not movable.
    auto* definition = dynamic_cast<core::MovableOneToOneRelationshipDefinition*>(property->getDefinition());
    if (!definition) {
        reportWrongKind(property, "a movable one-to-one relationship");
        return;
    }
    definition->releaseForMove(property->getOwner());
}

} // namespace modrix::protocol
