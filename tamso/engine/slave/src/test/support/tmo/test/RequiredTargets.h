#pragma once

// Test support: the smallest object of a schema class the reader accepts.
// Every required one-to-one member is given a fresh object of its target
// class (the first concrete class below an abstract target), recursively,
// with every attribute at its default and consecutive object ids. A weak
// member's fresh target is kept alive for the rest of the process; it is in
// no tree, so the caller points the member at an object of its own tree.

#include <cstdint>
#include <stdexcept>
#include <string>

#include "base/core/SmartPtr.h"
#include "modrix/core/ClassDefinition.h"
#include "modrix/core/ModelObject.h"
#include "base/core/String.h"

namespace tmo::test {

// `nextId` is the first object id to give and afterwards the next free one.
base::core::SmartPtr<modrix::core::ModelObject> makeWithRequiredTargets(modrix::core::ClassDefinition* c,
                                                                         uint32_t& nextId);

// The member `name` of `object`'s class as the definition kind the caller
// expects; a missing or differently kinded member is a fault of the test.
template <class Definition>
Definition* member(modrix::core::ModelObject* object, const char* name)
{
    auto* found = dynamic_cast<Definition*>(object->getClassDefinition()->getMember(base::core::String(name)));
    if (!found) {
        throw std::logic_error(std::string("no member ") + name);
    }
    return found;
}

} // namespace tmo::test
