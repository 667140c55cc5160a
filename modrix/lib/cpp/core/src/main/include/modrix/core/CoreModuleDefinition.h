#pragma once

#include "modrix/core/ModuleDefinition.h"

namespace modrix::core {

class ObjectClassDefinition;
class UniqueObjectClassDefinition;

// The built-in module "core" that every Model starts with: the abstract class
// "object" (class id 10, member "managed_object_ID" 14) and its subclass
// "unique_object" (class id 11, members "managed_object_ID" 14 and "UUID" 15).
// Fully linked and defined by its constructor.
class CoreModuleDefinition final : public ModuleDefinition {
public:
    CoreModuleDefinition();
    ~CoreModuleDefinition() override;

    // Any thread.
    virtual ObjectClassDefinition* getObjectClass() const;
    virtual UniqueObjectClassDefinition* getUniqueObjectClass() const;

private:
    base::core::SmartPtr<ObjectClassDefinition> mObjectClass;
    base::core::SmartPtr<UniqueObjectClassDefinition> mUniqueObjectClass;
};

} // namespace modrix::core
