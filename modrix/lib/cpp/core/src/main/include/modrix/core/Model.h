#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <vector>

#include "base/core/Object.h"
#include "base/core/SmartPtr.h"
#include "base/core/String.h"
#include "modrix/core/CodePointOrder.h"

namespace modrix::io {
struct ClassIdentifier;
}

namespace modrix::core {

class ClassDefinition;
class CoreModuleDefinition;
class DefinitionWithType;
class ModuleDefinition;

// The registry of schema modules, classes and types by qualified name
// ("tamso_core.track_recorder") and numeric id.
//
// A fresh Model holds the module "core" with core.object (10) and
// core.unique_object (11). The application registers every schema module
// with `addModule` on one thread at start-up, dependencies first; classes and
// types are indexed at that moment (later additions to a module are not
// seen). A later entry under an existing key replaces the earlier one. After
// start-up the registry is only read and may be used from any thread; no
// operation locks.
class Model : public base::core::Object {
public:
    Model();
    ~Model() override;

    // Start-up only. Makes this the module's model, indexes the module by
    // name and its classes and types by qualified name and non-zero id.
    virtual void addModule(ModuleDefinition* module);
    // Any thread. The module of that name, or null.
    virtual ModuleDefinition* getModule(const base::core::String& name) const;
    // Any thread. The built-in module "core".
    virtual CoreModuleDefinition* getCoreModule() const;
    // Any thread. By class id when it is not 0 (the name is then ignored),
    // else by qualified name. Throws UnknownClassIDException or
    // UnknownClassNameException when there is no such class.
    virtual ClassDefinition* getClass(const modrix::io::ClassIdentifier& identifier) const;
    // Any thread. The class or null.
    virtual ClassDefinition* findClass(int32_t id) const;
    virtual ClassDefinition* findClass(const base::core::String& qualifiedName) const;
    // Any thread. Number of distinct qualified class names.
    virtual std::size_t getClassCount() const;
    // Any thread. All classes in registration order.
    virtual const std::vector<ClassDefinition*>& getClasses() const;
    // Any thread. The type or null.
    virtual DefinitionWithType* findType(int32_t id) const;
    virtual DefinitionWithType* findType(const base::core::String& qualifiedName) const;
    // Any thread. Number of distinct qualified type names.
    virtual std::size_t getTypeCount() const;
    // Any thread. All types in registration order.
    virtual const std::vector<DefinitionWithType*>& getTypes() const;
    // Any thread. The class of that qualified name, else the type, else null.
    virtual DefinitionWithType* findDefinition(const base::core::String& qualifiedName) const;
    // Any thread. Number of distinct module names.
    virtual std::size_t getModuleCount() const;
    // Any thread. All modules in registration order, "core" first.
    virtual const std::vector<base::core::SmartPtr<ModuleDefinition>>& getModules() const;

private:
    base::core::SmartPtr<CoreModuleDefinition> mCoreModule;
    std::vector<base::core::SmartPtr<ModuleDefinition>> mModules;
    std::vector<ClassDefinition*> mClasses;
    std::map<base::core::String, ModuleDefinition*, CodePointOrder> mModulesByName;
    std::map<base::core::String, ClassDefinition*, CodePointOrder> mClassesByName;
    std::map<int32_t, ClassDefinition*> mClassesById;
    std::vector<DefinitionWithType*> mTypes;
    std::map<base::core::String, DefinitionWithType*, CodePointOrder> mTypesByName;
    std::map<int32_t, DefinitionWithType*> mTypesById;
};

} // namespace modrix::core
