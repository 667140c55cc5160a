#pragma once

// How the hand-written value classes reach their payload: through the member
// definitions that their class object holds, so that this code relies only on
// the framework's typed definition operations and the member ids of the
// schema, not on how the generated base lays out its fields.

#include <cstdint>

#include "base/core/Assertions.h"
#include "base/core/SmartPtr.h"
#include "base/core/StringBuilder.h"
#include "modrix/core/ClassDefinition.h"
#include "modrix/core/ModelObject.h"
#include "modrix/protocol/ProtocolModel.h"

namespace modrix::protocol::detail {

// Any thread. The definition of member `memberId` of the object's class, as
// the framework kind `Definition`. A class object without that member, or
// with one of another kind, means that schema and code disagree: the process
// stops.
template <class Definition>
Definition& valueMember(const core::ModelObject& object, int32_t memberId)
{
    core::ClassDefinition* classDefinition = object.getClassDefinition();
    auto* definition = dynamic_cast<Definition*>(classDefinition->getMemberById(memberId));
    if (!definition) {
        base::core::StringBuilder text;
        text << "Member " << memberId << " of " << classDefinition->getQualifiedName()
             << " is missing or of the wrong kind";
        base::core::abortWithPrefixedMessage("Illegal state: ", text.toString(), __FILE__, __LINE__);
    }
    return *definition;
}

// Any thread. A new, empty value holding one reference, its relationship
// members bound. A value's class object lives in the protocol model, which
// is built here if nothing has needed it yet.
template <class Value>
base::core::SmartPtr<Value> newValue()
{
    ProtocolModel::getInstance();
    base::core::SmartPtr<Value> value(new Value());
    value->initRelationships();
    return value;
}

} // namespace modrix::protocol::detail
