/*
 * Members are light handles that pair a definition with the object that owns them. An attribute
 * handle keeps no value: reads, writes and listeners go to the definition, with the owner passed
 * along. Several handles may therefore stand for one member, so compare them with equals or
 * isSameMember and not by address.
 */
#include "modrix/core/Member.h"

#include "IllegalState.h"
#include "base/core/StringBuilder.h"
#include "modrix/core/Attribute.h"
#include "modrix/core/AttributeDefinition.h"
#include "modrix/core/MemberDefinition.h"
#include "modrix/core/ModelObject.h"
#include "modrix/core/ModelPath.h"
#include "modrix/core/Property.h"
#include "modrix/core/PropertyDefinition.h"
#include "modrix/core/Type.h"

namespace modrix::core {

using base::core::SmartPtr;
using base::core::String;

bool Member::equals(ModelElement* other)
{
    if (other == this) {
        return true;
    }
    auto* otherMember = dynamic_cast<Member*>(other);
    // The owner must be the very same object, while definitions go through the looser
    // MemberDefinition::isSameMember, which also accepts definitions from a base class or
    // subclass.
    return otherMember && otherMember->getOwner() == getOwner() &&
           getDefinition()->isSameMember(otherMember->getDefinition());
}

MemberDefinition* Member::getDefinition() const
{
    return mDefinition;
}

ModelObject* Member::getOwner() const
{
    return mOwner;
}

SmartPtr<ModelPath> Member::getPathFromRoot(bool numeric)
{
    // The path grows from the root downwards: the owner supplies its own path and this member is
    // added as the last step.
    SmartPtr<ModelPath> ownerPath = mOwner->getPathFromRoot(numeric);
    return SmartPtr<ModelPath>(new MemberPath(ownerPath.get(), mDefinition));
}

SmartPtr<ModelPath> Member::getPathFromRoot()
{
    return getPathFromRoot(false);
}

void Member::checkInvariants() {}

String Member::getName() const
{
    return mDefinition->getName();
}

PropertyDefinition* Property::getPropertyDefinition() const
{
    // The cast is unchecked, so a Property must be created with a PropertyDefinition. Attribute
    // relies on an AttributeDefinition in the same way.
    return static_cast<PropertyDefinition*>(mDefinition);
}

bool Property::isTransient() const
{
    return getPropertyDefinition()->isTransient();
}

bool Property::hasDefaultValue() const
{
    return getPropertyDefinition()->hasDefaultValue();
}

bool Property::isDefaultValue() const
{
    return getPropertyDefinition()->isDefaultValue(mOwner);
}

SmartPtr<Type> Property::getType() const
{
    return getPropertyDefinition()->getType();
}

AttributeDefinition* Attribute::getAttributeDefinition() const
{
    return static_cast<AttributeDefinition*>(mDefinition);
}

String Attribute::toString() const
{
    // Held in a local pointer until the text is built, since the object may be freshly boxed with
    // no other owner, as with Int32AttributeDefinition::getValueObject.
    SmartPtr<base::core::Object> value = getValueObject();
    base::core::StringBuilder text;
    // Applying typeid to the object itself names its actual subclass and not Attribute.
    text << detail::dynamicClassName(typeid(*this)) << "[value=" << value.get() << "]";
    return text.toString();
}

SmartPtr<base::core::Object> Attribute::getValueObject() const
{
    return getAttributeDefinition()->getValueObject(mOwner);
}

// Stricter than equals: the definitions must be the same object, not just definitions of the same
// member.
bool Attribute::isSameMember(base::core::Object* other) const
{
    auto* attribute = dynamic_cast<Attribute*>(other);
    return attribute && attribute->mDefinition == mDefinition && attribute->mOwner == mOwner;
}

void Attribute::addListener(base::core::Object* listener)
{
    getAttributeDefinition()->addListener(mOwner, listener);
}

void Attribute::removeListener(base::core::Object* listener)
{
    getAttributeDefinition()->removeListener(mOwner, listener);
}

// Asked without an owner, so the answer belongs to the definition and is the same for each object
// that has the attribute.
bool Attribute::isBuiltIn() const
{
    return getAttributeDefinition()->isBuiltIn();
}

bool Attribute::traitFlag1() const
{
    return getAttributeDefinition()->traitFlag1();
}

void Attribute::setValueObject(base::core::Object* value)
{
    getAttributeDefinition()->setValueObject(mOwner, value);
}

} // namespace modrix::core
