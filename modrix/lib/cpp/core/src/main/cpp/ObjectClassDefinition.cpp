/*
 * Defines the abstract class at the top of the hierarchy, which links no superclass and adds one
 * property, the object id. The id attribute stores nothing itself: it reads and writes the id held
 * by the object, so generic member code can handle it like other attributes.
 */
#include "modrix/core/ObjectClassDefinition.h"

#include "modrix/core/CoreModuleDefinition.h"
#include "modrix/core/Int32Attribute.h"
#include "modrix/core/Model.h"
#include "modrix/core/ModelObject.h"

namespace modrix::core {

using base::core::SmartPtr;
using base::core::String;

ObjectClassDefinition::~ObjectClassDefinition() = default;

bool ObjectClassDefinition::isAbstract() const
{
    return true;
}

void ObjectClassDefinition::linkSuperclass() {}

void ObjectClassDefinition::defineProperties()
{
    mIdAttributeDefinition = new IDAttributeDefinition();
    addMember(mIdAttributeDefinition.get());
}

Int32AttributeDefinition* ObjectClassDefinition::getIdAttributeDefinition() const
{
    return mIdAttributeDefinition.get();
}

ObjectClassDefinition::IDAttributeDefinition::IDAttributeDefinition()
    : Int32AttributeDefinition(String("managed_object_ID"), 14, true)
{
}

// Found through the model and not stored, so it is null while the definition has no model.
ClassDefinition* ObjectClassDefinition::IDAttributeDefinition::getDeclaringClass() const
{
    Model* model = getModel();
    return model ? model->getCoreModule()->getObjectClass() : nullptr;
}

SmartPtr<Member> ObjectClassDefinition::IDAttributeDefinition::createMember(ModelObject* object)
{
    return SmartPtr<Member>(new Int32Attribute(object, this));
}

// The object keeps the id unsigned while the attribute is signed. Id 4294967295 reads as -1, and
// storeValue turns -1 back into 4294967295.
int32_t ObjectClassDefinition::IDAttributeDefinition::getValue(ModelObject* object)
{
    return static_cast<int32_t>(object->getObjectId());
}

void ObjectClassDefinition::IDAttributeDefinition::storeValue(ModelObject* object, int32_t value)
{
    object->setObjectId(static_cast<uint32_t>(value));
}

} // namespace modrix::core
