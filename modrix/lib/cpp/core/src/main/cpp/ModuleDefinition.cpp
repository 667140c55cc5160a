/*
 * Holds the classes and types of one module and resolves names across the modules it requires. An
 * added definition is indexed by id and name, kept by a counted reference in a list, and told its
 * module. A plain name is sought in this module first and then outward through the requirements,
 * while a name with a dot is left to the model and needs one to be set.
 */
#include "modrix/core/ModuleDefinition.h"

#include <algorithm>

#include "DefinitionIndex.h"

#include "modrix/core/ClassDefinition.h"
#include "modrix/core/Model.h"

namespace modrix::core {

using base::core::SmartPtr;
using base::core::String;
using detail::findIn;
using detail::indexDefinition;

namespace {

// One dot at any position is enough.
bool isQualified(const String& name)
{
    for (int i = 0; i < name.length(); ++i) {
        if (name.charAt(i) == U'.') {
            return true;
        }
    }
    return false;
}

} // namespace

ModuleDefinition::ModuleDefinition(const String& name) : Definition(name) {}

ModuleDefinition::~ModuleDefinition()
{
    // Teardown order: used modules, type indexes and types, class indexes
    // and classes.
    mRequiredModules.clear();
    // The lists hold the counted references, so the indexes are emptied before the definitions
    // they lead to can go.
    mTypesById.clear();
    mTypesByName.clear();
    mTypes.clear();
    mClassesById.clear();
    mClassesByName.clear();
    mClasses.clear();
    mModel = nullptr;
}

// A module is its own module; the cast is there because the result is not const.
ModuleDefinition* ModuleDefinition::getModule() const
{
    return const_cast<ModuleDefinition*>(this);
}

Model* ModuleDefinition::getModel() const
{
    return mModel;
}

const std::vector<SmartPtr<ModuleDefinition>>& ModuleDefinition::getRequiredModules() const
{
    return mRequiredModules;
}

// Takes a reference. A module added twice does no harm to name lookup, because collectCandidates
// searches each module once.
void ModuleDefinition::addRequiredModule(ModuleDefinition* module)
{
    mRequiredModules.emplace_back(module);
}

ClassDefinition* ModuleDefinition::findClass(int32_t id) const
{
    return findIn(mClassesById, id);
}

ClassDefinition* ModuleDefinition::findClass(const String& name) const
{
    return findIn(mClassesByName, name);
}

// Counts the entries of the name index, not those of mClasses.
std::size_t ModuleDefinition::getClassCount() const
{
    return mClassesByName.size();
}

const std::vector<SmartPtr<ClassDefinition>>& ModuleDefinition::getClasses() const
{
    return mClasses;
}

const std::vector<SmartPtr<DefinitionWithType>>& ModuleDefinition::getTypes() const
{
    return mTypes;
}

DefinitionWithType* ModuleDefinition::findType(int32_t id) const
{
    return findIn(mTypesById, id);
}

DefinitionWithType* ModuleDefinition::findType(const String& name) const
{
    return findIn(mTypesByName, name);
}

std::size_t ModuleDefinition::getTypeCount() const
{
    return mTypesByName.size();
}

// Classes are tried first, so a class hides a type of the same name.
DefinitionWithType* ModuleDefinition::findDefinition(const String& name) const
{
    if (ClassDefinition* found = findClass(name)) {
        return found;
    }
    return findType(name);
}

// Gives null for a name that is unknown or ambiguous, and for a qualified name while no model is
// set. A definition in this module wins over those of required modules.
DefinitionWithType* ModuleDefinition::resolveName(const String& name) const
{
    if (isQualified(name)) {
        if (!mModel) {
            return nullptr;
        }
        return mModel->findDefinition(name);
    }
    if (DefinitionWithType* own = findDefinition(name)) {
        return own;
    }
    std::vector<DefinitionWithType*> candidates;
    // Starting with this module in the list keeps a circle of requirements from leading back to
    // it.
    std::vector<const ModuleDefinition*> visited{this};
    collectCandidates(name, candidates, visited);
    // If two required modules both offer the name there are two candidates and the answer is null,
    // so the result does not depend on the order of the requirements.
    return candidates.size() == 1 ? candidates.front() : nullptr;
}

void ModuleDefinition::collectCandidates(const String& name, std::vector<DefinitionWithType*>& candidates,
                                         std::vector<const ModuleDefinition*>& visited) const
{
    for (const SmartPtr<ModuleDefinition>& required : mRequiredModules) {
        // Each module is searched once, so a module reached twice neither
        // counts twice nor, in a circle of requirements, recurses for ever.
        if (std::find(visited.begin(), visited.end(), required.get()) != visited.end()) {
            continue;
        }
        visited.push_back(required.get());
        // A hit ends this branch: a module's own definition hides those of the modules it requires
        // in turn.
        if (DefinitionWithType* found = required->findDefinition(name)) {
            candidates.push_back(found);
        } else {
            required->collectCandidates(name, candidates, visited);
        }
    }
}

void ModuleDefinition::addClass(ClassDefinition* classDefinition)
{
    indexDefinition(mClassesByName, mClassesById, classDefinition->getName(), classDefinition->getClassId(),
                    classDefinition);
    mClasses.emplace_back(classDefinition);
    // From here on the class can find its module, and through it the model.
    classDefinition->setModule(this);
}

void ModuleDefinition::addType(DefinitionWithType* type)
{
    indexDefinition(mTypesByName, mTypesById, type->getName(), type->getTypeId(), type);
    mTypes.emplace_back(type);
    type->setModule(this);
}

} // namespace modrix::core
