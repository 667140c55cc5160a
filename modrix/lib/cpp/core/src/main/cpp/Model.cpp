/*
 * Holds the modules of a model and finds their classes and types by qualified name or numeric id.
 * addModule fills all the indexes, and the lookups only read them. The class and type lists hold
 * plain pointers, which rely on the modules, kept alive by mModules, to go on owning their
 * definitions.
 */
#include "modrix/core/Model.h"

#include "DefinitionIndex.h"
#include "base/core/StringBuilder.h"
#include "modrix/core/ClassDefinition.h"
#include "modrix/core/CoreModuleDefinition.h"
#include "modrix/core/UnknownClassException.h"
#include "modrix/io/ClassIdentifier.h"

namespace modrix::core {

using base::core::SmartPtr;
using base::core::String;
using detail::findIn;
using detail::indexDefinition;

namespace {

// Joins the two parts with a dot, so module shop and class Order give shop.Order. Lookups by name
// expect this form.
String qualify(const String& moduleName, const String& name)
{
    base::core::StringBuilder text;
    text << moduleName << "." << name;
    return text.toString();
}

} // namespace

Model::Model() : mCoreModule(new CoreModuleDefinition())
{
    // The core module takes the same route as any other, which puts it first in the module list
    // and makes its definitions available from the start.
    addModule(mCoreModule.get());
}

Model::~Model() = default;

// Definitions are indexed once, at this moment. A class or type given to the module later is not
// found by the lookups, so the module should be complete before it is added.
void Model::addModule(ModuleDefinition* module)
{
    module->setModel(this);
    mModulesByName[module->getName()] = module;
    mModules.emplace_back(module);
    for (const SmartPtr<ClassDefinition>& classDefinition : module->getClasses()) {
        indexDefinition(mClassesByName, mClassesById, qualify(module->getName(), classDefinition->getName()),
                        classDefinition->getClassId(), classDefinition.get());
        mClasses.push_back(classDefinition.get());
    }
    for (const SmartPtr<DefinitionWithType>& type : module->getTypes()) {
        indexDefinition(mTypesByName, mTypesById, qualify(module->getName(), type->getName()), type->getTypeId(),
                        type.get());
        mTypes.push_back(type.get());
    }
}

ModuleDefinition* Model::getModule(const String& name) const
{
    return findIn(mModulesByName, name);
}

CoreModuleDefinition* Model::getCoreModule() const
{
    return mCoreModule.get();
}

ClassDefinition* Model::getClass(const modrix::io::ClassIdentifier& identifier) const
{
    // A non-zero id decides alone: if it is unknown the call throws, and the name is not tried.
    // With id 0 the qualified name is used. Callers that would rather get null for a missing class
    // use findClass.
    if (identifier.classId != 0) {
        ClassDefinition* found = findClass(identifier.classId);
        if (!found) {
            throw UnknownClassIDException(identifier.classId);
        }
        return found;
    }
    ClassDefinition* found = findClass(identifier.className);
    if (!found) {
        throw UnknownClassNameException(identifier.className);
    }
    return found;
}

ClassDefinition* Model::findClass(int32_t id) const
{
    return findIn(mClassesById, id);
}

ClassDefinition* Model::findClass(const String& qualifiedName) const
{
    return findIn(mClassesByName, qualifiedName);
}

// Counts distinct qualified names, as the size is that of the name index.
std::size_t Model::getClassCount() const
{
    return mClassesByName.size();
}

const std::vector<ClassDefinition*>& Model::getClasses() const
{
    return mClasses;
}

DefinitionWithType* Model::findType(int32_t id) const
{
    return findIn(mTypesById, id);
}

DefinitionWithType* Model::findType(const String& qualifiedName) const
{
    return findIn(mTypesByName, qualifiedName);
}

std::size_t Model::getTypeCount() const
{
    return mTypesByName.size();
}

const std::vector<DefinitionWithType*>& Model::getTypes() const
{
    return mTypes;
}

DefinitionWithType* Model::findDefinition(const String& qualifiedName) const
{
    // Classes and types have separate indexes, so the same qualified name can be in both. The
    // class then wins, and null means that neither has it.
    if (ClassDefinition* found = findClass(qualifiedName)) {
        return found;
    }
    return findType(qualifiedName);
}

std::size_t Model::getModuleCount() const
{
    return mModulesByName.size();
}

const std::vector<SmartPtr<ModuleDefinition>>& Model::getModules() const
{
    return mModules;
}

} // namespace modrix::core
