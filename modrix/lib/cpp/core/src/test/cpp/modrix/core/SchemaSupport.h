#pragma once

// What the hand-written test schemas share, where generated schema code
// would share it through its base classes: registering a module, binding the
// embedded relationship members, and the tree links of strong values.

#include <initializer_list>
#include <vector>

#include "base/core/SmartPtr.h"
#include "modrix/core/CoreModuleDefinition.h"
#include "modrix/core/Member.h"
#include "modrix/core/Model.h"
#include "modrix/core/ModelObject.h"
#include "modrix/core/ModuleDefinition.h"
#include "modrix/core/ObjectClassDefinition.h"
#include "modrix/core/Relationship.h"

namespace modrix::core::test {

// Hands a new module to `model` (which keeps it), makes it require the core
// module, then links every class to its superclass before any class defines
// its properties.
inline void registerModule(Model& model, ModuleDefinition* module)
{
    model.addModule(module);
    module->addRequiredModule(model.getCoreModule());
    for (const base::core::SmartPtr<ClassDefinition>& c : module->getClasses()) {
        static_cast<ObjectClassDefinition*>(c.get())->linkSuperclass();
    }
    for (const base::core::SmartPtr<ClassDefinition>& c : module->getClasses()) {
        static_cast<ObjectClassDefinition*>(c.get())->defineProperties();
    }
}

// One embedded member of an object and the definition it stands for.
struct MemberBinding {
    Member* member;
    MemberDefinition* definition;
};

// Binds each embedded member to its owner and definition and takes the count
// the owner's own storage holds on it (it is never freed through the count).
inline void bindMembers(ModelObject* owner, std::initializer_list<MemberBinding> bindings)
{
    for (const MemberBinding& binding : bindings) {
        binding.member->bind(owner, binding.definition);
        binding.member->incrementRefCount();
    }
}

// What a dying generated owner does with a strong list: cuts the parent link
// of every (non-null) value, then releases the values last to first.
template <class T>
void releaseAll(std::vector<base::core::SmartPtr<T>>& values)
{
    for (base::core::SmartPtr<T>& value : values) {
        if (value) {
            value->setParentLink(nullptr);
        }
    }
    while (!values.empty()) {
        values.pop_back();
    }
}

// Appends `child` to a strong to-many list and links it to the member
// (no records: these trees are not managed). Returns `child`.
template <class T>
T* appendChild(std::vector<base::core::SmartPtr<T>>& values, Relationship& member, T* child)
{
    values.emplace_back(child);
    child->setParentLink(&member);
    return child;
}

// Puts `child` (or null) into a strong to-one slot, unlinking the value it
// replaces (no records: these trees are not managed).
template <class T>
void replaceOwned(base::core::SmartPtr<T>& slot, Relationship& member, T* child)
{
    if (slot) {
        slot->setParentLink(nullptr);
    }
    slot = child;
    if (child) {
        child->setParentLink(&member);
    }
}

} // namespace modrix::core::test
