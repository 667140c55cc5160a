#include "modrix/core/CoreModuleDefinition.h"

#include "modrix/core/UniqueObjectClassDefinition.h"

namespace modrix::core {

using base::core::String;

CoreModuleDefinition::CoreModuleDefinition()
    : ModuleDefinition(String("core")),
      mObjectClass(new ObjectClassDefinition(String("object"), 10)),
      mUniqueObjectClass(new UniqueObjectClassDefinition(String("unique_object"), 11))
{
    addClass(mObjectClass.get());
    addClass(mUniqueObjectClass.get());
    mObjectClass->linkSuperclass();
    mObjectClass->defineProperties();
    // The registry is not there yet, so unique_object is linked by hand
    // rather than through its own linkSuperclass.
    mUniqueObjectClass->setSuperclass(mObjectClass.get());
    mUniqueObjectClass->defineProperties();
}

CoreModuleDefinition::~CoreModuleDefinition() = default;

ObjectClassDefinition* CoreModuleDefinition::getObjectClass() const
{
    return mObjectClass.get();
}

UniqueObjectClassDefinition* CoreModuleDefinition::getUniqueObjectClass() const
{
    return mUniqueObjectClass.get();
}

} // namespace modrix::core
