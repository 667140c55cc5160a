/*
 * Defines the abstract model class whose objects carry a UUID, placed directly below the core
 * module's object class. Its nested attribute definition adapts the generic UUID operations to the
 * getter and setter of UniqueModelObject, so the value itself lives in the object.
 */
#include "modrix/core/UniqueObjectClassDefinition.h"

#include "IllegalState.h"
#include "modrix/core/CoreModuleDefinition.h"
#include "modrix/core/Model.h"
#include "modrix/core/UUIDAttribute.h"
#include "modrix/core/UniqueModelObject.h"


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
    // Without a model there is no core module to ask, and the superclass is set to null.
    setSuperclass(model ? model->getCoreModule()->getObjectClass() : nullptr);
}

void UniqueObjectClassDefinition::defineProperties()
{
    ObjectClassDefinition::defineProperties();
    // Created only after the inherited properties are defined; until then
    // getUUIDAttributeDefinition has no definition to return.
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

base::core::UUID UniqueObjectClassDefinition::UUIDAttributeDefinition::getValue(ModelObject* object)
{
    // The cast is unchecked: the object must be a UniqueModelObject, which holds as long as the
    // attribute is used only on instances of its declaring class.
    return static_cast<UniqueModelObject*>(object)->getUUID();
}

void UniqueObjectClassDefinition::UUIDAttributeDefinition::storeValue(ModelObject* object,
                                                                      const base::core::UUID& value)
{
    static_cast<UniqueModelObject*>(object)->setUUID(value);
}

} // namespace modrix::core
