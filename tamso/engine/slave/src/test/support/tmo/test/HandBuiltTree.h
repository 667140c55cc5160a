#pragma once

// Test support: a model tree built by hand as a read would build it, for
// tests that write it in both forms and read it back.

#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

#include "base/core/SmartPtr.h"
#include "modrix/core/ClassDefinition.h"
#include "modrix/core/ModelObject.h"
#include "modrix/core/RelationshipDefinition.h"
#include "tmo/test/RequiredTargets.h"

namespace tmo::test {

// The member `name` of the object's class as `Definition`; throws when the
// class has no such member of that kind, so a renamed member fails the test
// instead of crashing it.
template <class Definition>
Definition* memberNamed(modrix::core::ModelObject* object, const char* name)
{
    auto* found = dynamic_cast<Definition*>(object->getClassDefinition()->getMember(base::core::String(name)));
    if (!found) {
        throw std::logic_error("no such member: " + std::string(name));
    }
    return found;
}

// Stores `value` as a read would: fixed members, lists without reactions.
inline void putAsRead(modrix::core::ModelObject* owner, const char* name, modrix::core::ModelObject* value)
{
    memberNamed<modrix::core::RelationshipDefinition>(owner, name)->storeReadValue(owner, value);
}

// A new object of `c` with its required targets, kept alive in `keep`.
template <class T>
T* madeInto(modrix::core::ClassDefinition* c, uint32_t& nextId,
            std::vector<base::core::SmartPtr<modrix::core::ModelObject>>& keep)
{
    keep.push_back(makeWithRequiredTargets(c, nextId));
    return static_cast<T*>(keep.back().get());
}

} // namespace tmo::test
