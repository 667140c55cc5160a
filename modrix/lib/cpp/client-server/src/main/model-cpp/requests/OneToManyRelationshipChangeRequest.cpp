#include "modrix/protocol/OneToManyRelationshipChangeRequest.h"

#include "base/core/StringBuilder.h"
#include "modrix/core/ClassDefinition.h"
#include "modrix/core/Member.h"
#include "modrix/core/OneToManyRelationshipDefinition.h"
#include "modrix/core/Relationship.h"

namespace modrix::protocol {

void OneToManyRelationshipChangeRequest::applyToClientObject(ClientOrServer* client, core::ModelObject* object)
{
    core::ClassDefinition* classDefinition = object->getClassDefinition();
    core::MemberDefinition* member = classDefinition->getMemberById(mRelationshipId);
    auto* definition = dynamic_cast<core::OneToManyRelationshipDefinition*>(member);
    base::core::SmartPtr<core::Member> instance;
    if (definition) {
        instance = definition->createMember(object);
    }
    if (auto* relationship = dynamic_cast<core::OneToManyRelationship*>(instance.get())) {
        applyToRelationship(client, relationship);
        return;
    }
    base::core::StringBuilder text;
    if (member) {
        text << "Member " << member->getName() << " with id " << static_cast<int>(mRelationshipId)
             << " of an object of type " << classDefinition->getQualifiedName()
             << " is not a one-to-many relationship";
    } else {
        text << "No member with id " << static_cast<int>(mRelationshipId)
             << " exists on the client for an object of type " << classDefinition->getQualifiedName();
    }
    reportUnsupported(text.toString());
}

core::OneToManyRelationshipDefinition* OneToManyRelationshipChangeRequest::definitionOf(
    core::OneToManyRelationship* relationship)
{
    return static_cast<core::OneToManyRelationshipDefinition*>(relationship->getDefinition());
}

} // namespace modrix::protocol
