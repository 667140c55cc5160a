#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <vector>

#include "modrix/core/CodePointOrder.h"
#include "modrix/core/Definition.h"

namespace modrix::core {

class ClassDefinition;

// A named group of schema classes and types ("core", "tamso_core", ...).
//
// Life cycle of a schema module: its constructor creates every class and type
// definition and adds them with `addClass` and `addType`; `Model::addModule`
// indexes them under their qualified names and ids; then the module adds the
// modules it uses (`addRequiredModule`), runs `linkSuperclass` and then
// `defineProperties` on every class. Afterwards it is only read, from any
// thread. A later entry under an existing name or id replaces the map entry;
// the lists keep both.
class ModuleDefinition : public Definition {
public:
    explicit ModuleDefinition(const base::core::String& name);
    ~ModuleDefinition() override;

    // Any thread. The module itself.
    ModuleDefinition* getModule() const override;
    // Any thread. The registry that added the module; null before.
    Model* getModel() const override;

    // Any thread. The modules whose names short names may resolve into.
    virtual const std::vector<base::core::SmartPtr<ModuleDefinition>>& getRequiredModules() const;
    // Start-up only. Appends (held); no duplicate check.
    virtual void addRequiredModule(ModuleDefinition* module);
    // Any thread. The class of that id or short name, or null.
    virtual ClassDefinition* findClass(int32_t id) const;
    virtual ClassDefinition* findClass(const base::core::String& name) const;
    // Any thread. Number of distinct short class names.
    virtual std::size_t getClassCount() const;
    // Any thread. Every class in `addClass` order.
    virtual const std::vector<base::core::SmartPtr<ClassDefinition>>& getClasses() const;
    // Any thread. Every type in `addType` order.
    virtual const std::vector<base::core::SmartPtr<DefinitionWithType>>& getTypes() const;
    // Any thread. The type of that id or short name, or null.
    virtual DefinitionWithType* findType(int32_t id) const;
    virtual DefinitionWithType* findType(const base::core::String& name) const;
    // Any thread. Number of distinct short type names.
    virtual std::size_t getTypeCount() const;
    // Any thread. The class of that short name, else the type, else null.
    virtual DefinitionWithType* findDefinition(const base::core::String& name) const;
    // Any thread. A name in this module's scope: a qualified name through the
    // registry; a short name here, else in exactly one required module
    // (searched depth first); null when unknown or ambiguous.
    virtual DefinitionWithType* resolveName(const base::core::String& name) const;
    // Start-up only. Indexes the class by short name and non-zero id, appends
    // it (held) and gives it this module and its qualified name.
    virtual void addClass(ClassDefinition* classDefinition);
    // Start-up only. The same for a type definition.
    virtual void addType(DefinitionWithType* type);

    // Start-up only; called by `Model::addModule`.
    void setModel(Model* model) { mModel = model; }

private:
    void collectCandidates(const base::core::String& name, std::vector<DefinitionWithType*>& candidates,
                           std::vector<const ModuleDefinition*>& visited) const;

    Model* mModel = nullptr;
    std::vector<base::core::SmartPtr<ClassDefinition>> mClasses;
    std::map<base::core::String, ClassDefinition*, CodePointOrder> mClassesByName;
    std::map<int32_t, ClassDefinition*> mClassesById;
    std::vector<base::core::SmartPtr<DefinitionWithType>> mTypes;
    std::map<base::core::String, DefinitionWithType*, CodePointOrder> mTypesByName;
    std::map<int32_t, DefinitionWithType*> mTypesById;
    std::vector<base::core::SmartPtr<ModuleDefinition>> mRequiredModules;
};

} // namespace modrix::core
