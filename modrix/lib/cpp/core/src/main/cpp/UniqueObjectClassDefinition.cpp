#include "modrix/core/UniqueObjectClassDefinition.h"

#include "IllegalState.h"
#include "modrix/core/CoreModuleDefinition.h"
#include "modrix/core/Model.h"
#include "modrix/core/UUIDAttribute.h"
#include "modrix/core/UniqueModelObject.h"

#if __has_include("base/core/UUID.h")
#include "base/core/UUID.h"
#include "base/core/Value.h"
#define MODRIX_CORE_HAS_UUID 1
#endif

namespace modrix::core {

using base::core::SmartPtr;
using base::core::String;

UniqueObjectClassDefinition::~UniqueObjectClassDefinition() = default;

bool UniqueObjectClassDefinition::isAbstract() const
{
    return true;
}

void UniqueObjectClassDefinition::linkSuperclass()
{
    Model* model = getModel();
    setSuperclass(model ? model->getCoreModule()->getObjectClass() : nullptr);
}

void UniqueObjectClassDefinition::defineProperties()
{
    ObjectClassDefinition::defineProperties();
    mUUIDAttributeDefinition = new UUIDAttributeDefinition();
    addMember(mUUIDAttributeDefinition.get());
}

modrix::core::UUIDAttributeDefinition* UniqueObjectClassDefinition::getUUIDAttributeDefinition() const
{
    return mUUIDAttributeDefinition.get();
}

UniqueObjectClassDefinition::UUIDAttributeDefinition::UUIDAttributeDefinition()
    : modrix::core::UUIDAttributeDefinition(String("UUID"), 15, false)
{
}

ClassDefinition* UniqueObjectClassDefinition::UUIDAttributeDefinition::getDeclaringClass() const
{
    Model* model = getModel();
    return model ? model->getCoreModule()->getUniqueObjectClass() : nullptr;
}

SmartPtr<Member> UniqueObjectClassDefinition::UUIDAttributeDefinition::createMember(ModelObject* object)
{
    return SmartPtr<Member>(new UUIDAttribute(object, this));
}

SmartPtr<base::core::Object> UniqueObjectClassDefinition::UUIDAttributeDefinition::getValueObject(ModelObject* object)
{
#ifdef MODRIX_CORE_HAS_UUID
    return SmartPtr<base::core::Object>(
        new base::core::Value<base::core::UUID>(static_cast<UniqueModelObject*>(object)->getUUID()));
#else
    MODRIX_ILLEGAL_STATE("UUID values are not available in this build");
#endif
}

} // namespace modrix::core
