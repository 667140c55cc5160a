#include "modrix/protocol/SetPointerValueChangeRequest.h"

#include "base/core/StringBuilder.h"
#include "modrix/core/ClassDefinition.h"
#include "modrix/core/OneToOneRelationshipDefinition.h"
#include "modrix/core/Property.h"
#include "modrix/core/Relationship.h"
#include "modrix/protocol/ClientOrServer.h"

namespace modrix::protocol {

namespace {

// Whether `object` is `owner` or one of its ancestors: holding it below the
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

void SetPointerValueChangeRequest::applyToProperty(ClientOrServer* client, core::Property* property)
{
    auto* definition = dynamic_cast<core::OneToOneRelationshipDefinition*>(property->getDefinition());
    if (!definition) {
        reportWrongKind(property, "a one-to-one relationship");
        return;
    }
    base::core::SmartPtr<core::ModelObject> value = getNewValue(client, property);
    if (value) {
        base::core::StringBuilder problem;
        core::Relationship* heldBy = value->getParentLink();
        if (!value->getClassDefinition()->isSubclassOf(definition->getTargetClass())) {
            problem << "An object of type " << value->getClassDefinition()->getQualifiedName()
                    << " cannot be the value of the " << definition->getName() << " relationship";
        } else if (definition->isStrong() && heldBy && heldBy != static_cast<core::Member*>(property)) {
            // A second owner would leave the object in two places of the tree.
            problem << "The object with id " << static_cast<int>(value->getObjectId())
                    << " is still held by another owner and cannot be the value of the " << definition->getName()
                    << " relationship";
        } else if (definition->isStrong() && isOwnerOrAncestor(value.get(), property->getOwner())) {
            problem << "The object with id " << static_cast<int>(value->getObjectId()) << " cannot be the value of the "
                    << definition->getName() << " relationship below itself";
        } else if (definition->isWeak() && client->getObjectById(value->getObjectId()) != value.get()) {
            // A weak member holds nothing: a target that only this request
            // holds (one sent as object data) would be freed right after.
            problem << "An object that is not part of the tree cannot be the value of the weak "
                    << definition->getName() << " relationship";
        }
        if (problem.length() > 0) {
            reportUnsupported(problem.toString());
            return;
        }
    }
    definition->applyValue(property->getOwner(), value.get());
}

} // namespace modrix::protocol
