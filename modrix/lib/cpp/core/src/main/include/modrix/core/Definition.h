#pragma once

#include <cstdint>

#include "base/core/Object.h"
#include "base/core/SmartPtr.h"
#include "base/core/String.h"

namespace modrix::core {

class Model;
class ModuleDefinition;
class Type;

// The common part of every schema definition: modules, classes, types,
// members, enum values and parameters. The name is fixed at construction.
// Definitions are built on one thread at start-up and only read afterwards.
class Definition : public base::core::Object {
public:
    explicit Definition(const base::core::String& name);
    ~Definition() override;

    // Any thread. The schema name ("track_recorder", "managed_object_ID").
    virtual const base::core::String& getName() const;
    // Any thread. The module that defines this definition; null before the
    // definition has joined one.
    virtual ModuleDefinition* getModule() const = 0;
    // Any thread. The registry of that module, or null before the module has
    // been added to a model.
    virtual Model* getModel() const;

protected:
    base::core::String mName;
};

// A definition that stands for something with a type: a class (its class
// type), a member (its value type), an enum, a parameter.
class DefinitionWithType : public Definition {
public:
    using Definition::Definition;

    // Any thread. The type of the defined thing. Some kinds build a new type
    // object on every call, so the result is held.
    virtual base::core::SmartPtr<Type> getType() = 0;
    // Any thread. The numeric id under which a module and the registry index
    // a type definition (an enum's type id); 0 for none.
    virtual int32_t getTypeId() const { return 0; }
    // Start-up only. Called by the module's `addType`; records the module in
    // definitions that keep one.
    virtual void setModule(ModuleDefinition* module) {}
};

} // namespace modrix::core
