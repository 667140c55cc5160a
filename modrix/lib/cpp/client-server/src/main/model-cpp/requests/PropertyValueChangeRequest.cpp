#include "modrix/protocol/PropertyValueChangeRequest.h"

#include "base/core/Assertions.h"
#include "base/core/StringBuilder.h"
#include "modrix/core/ClassDefinition.h"
#include "modrix/core/Member.h"
#include "modrix/core/Property.h"
#include "modrix/core/PropertyDefinition.h"

namespace modrix::protocol {

void PropertyValueChangeRequest::applyToClientObject(ClientOrServer* client, core::ModelObject* object)
{
    core::ClassDefinition* classDefinition = object->getClassDefinition();
    auto* definition = dynamic_cast<core::PropertyDefinition*>(classDefinition->getMemberById(mPropertyId));
    base::core::SmartPtr<core::Member> member;
    if (definition) {
        member = definition->createMember(object);
    }
    if (auto* property = dynamic_cast<core::Property*>(member.get())) {
        applyToProperty(client, property);
        return;
    }
    // An operation shares the id space but is no property: as absent as an
    // id that names nothing.
    base::core::StringBuilder text("Unsupported operation: ");
    text << "No member with id " << static_cast<int>(mPropertyId) << " exists on the client for an object of type "
         << classDefinition->getQualifiedName() << ". Change request: " << toString();
    BASE_ASSERT_MSG(false, text.toString());
}

void PropertyValueChangeRequest::reportWrongKind(core::Property* property, const char* wantedKind)
{
    base::core::StringBuilder text;
    text << "Member " << property->getName() << " with id " << static_cast<int>(mPropertyId)
         << " of an object of type " << property->getOwner()->getClassDefinition()->getQualifiedName() << " is not "
         << wantedKind;
    reportUnsupported(text.toString());
}

} // namespace modrix::protocol
