/*
 * Keeps the runtime description of a model class: its members, place in the class hierarchy,
 * module and invariants. addMember feeds one owning list, lookup maps by name and id, and lists
 * sorted by member kind, which the lookups and checks then read. setModule must run before the
 * qualified name is used, and setSuperclass links both directions of the hierarchy. Creation of
 * instances is refused here, with false as the matching answer to hasDefaultConstructor.
 */
#include "modrix/core/ClassDefinition.h"

#include "DefinitionIndex.h"
#include "IllegalState.h"
#include "base/core/Assertions.h"
#include "modrix/core/AttributeDefinition.h"
#include "modrix/core/ClassInvariant.h"
#include "modrix/core/InvariantFailedException.h"
#include "modrix/core/ModelObject.h"
#include "modrix/core/ModuleDefinition.h"
#include "modrix/core/OperationDefinition.h"
#include "modrix/core/OwnershipKind.h"
#include "modrix/core/RelationshipDefinition.h"

namespace modrix::core {

using base::core::SmartPtr;
using base::core::String;
using detail::findIn;
using detail::indexDefinition;

// The class type is created together with the definition and points back to it, so getType returns
// the same type object each time.
ClassDefinition::ClassDefinition(const String& name, int32_t classId)
    : DefinitionWithType(name), mClassId(classId), mClassType(new ClassType(this))
{
    mMembers.reserve(64);
}

ClassDefinition::~ClassDefinition() = default;

ModuleDefinition* ClassDefinition::getModule() const
{
    return mModule;
}

SmartPtr<Type> ClassDefinition::getType()
{
    return SmartPtr<Type>(mClassType.get());
}

bool ClassDefinition::isAbstract() const
{
    return false;
}

bool ClassDefinition::hasDefaultConstructor() const
{
    return false;
}

SmartPtr<ModelObject> ClassDefinition::newDefaultInstance()
{
    MODRIX_ILLEGAL_STATE(mQualifiedName << " does not have a default constructor");
}

ModelObject* ClassDefinition::newInstance()
{
    MODRIX_ILLEGAL_STATE("Cannot allocate an instance of a class that is abstract");
}

void ClassDefinition::addInvariant(String expressionText)
{
    BASE_ASSERT_MSG(false, "Not implemented");
}

// Bit 0x01 marks an abstract class; ClassType::isInstantiable tests that bit.
uint8_t ClassDefinition::getClassTraits() const
{
    return isAbstract() ? 0x01 : 0x00;
}

// Only mMembers is built as an owning list here; the other lists and the maps get the plain
// pointer. A later member with the same name or non-zero id takes over the map entry, while the
// earlier one stays in the lists.
void ClassDefinition::addMember(MemberDefinition* member)
{
    member->setOwnerClass(this);
    mMembers.emplace_back(member);
    indexDefinition(mMembersByName, mMembersById, member->getName(), member->getMemberId(), member);
    // A member is sorted by its dynamic type: a strong relationship lands in mProperties,
    // mRelationships and mStrongRelationships, an attribute in mProperties and mAttributes, and an
    // operation in mOperations alone.
    if (auto* property = dynamic_cast<PropertyDefinition*>(member)) {
        mProperties.push_back(property);
        if (auto* attribute = dynamic_cast<AttributeDefinition*>(property)) {
            mAttributes.push_back(attribute);
        } else if (auto* relationship = dynamic_cast<RelationshipDefinition*>(property)) {
            mRelationships.push_back(relationship);
            // Ownership is read once, at this point, so the relationship must already know its
            // kind when it is added.
            if (relationship->getOwnershipKind() == OwnershipKind::strong()) {
                mStrongRelationships.push_back(relationship);
            }
        }
    } else if (auto* operation = dynamic_cast<OperationDefinition*>(member)) {
        mOperations.push_back(operation);
    }
}

MemberDefinition* ClassDefinition::getMember(const String& name) const
{
    return findIn(mMembersByName, name);
}

// Null means either that no member has this name or that the member is not a property;
// dynamic_cast passes a null lookup result through. The attribute and relationship lookups work
// the same way.
PropertyDefinition* ClassDefinition::getProperty(const String& name) const
{
    return dynamic_cast<PropertyDefinition*>(getMember(name));
}

AttributeDefinition* ClassDefinition::getAttribute(const String& name) const
{
    return dynamic_cast<AttributeDefinition*>(getMember(name));
}

RelationshipDefinition* ClassDefinition::getRelationship(const String& name) const
{
    return dynamic_cast<RelationshipDefinition*>(getMember(name));
}

// Members with id 0 are not entered in the id map, so looking up 0 gives null.
MemberDefinition* ClassDefinition::getMemberById(int32_t memberId) const
{
    return findIn(mMembersById, memberId);
}

// The qualified name is built here and stored, for example "core.object" for the class "object" in
// the module "core". The module must be non-null.
void ClassDefinition::setModule(ModuleDefinition* module)
{
    mModule = module;
    base::core::StringBuilder text;
    text << module->getName() << "." << mName;
    mQualifiedName = text.toString();
}

// A null superclass is accepted and leaves a root class. Repeating the call with the same
// superclass would list this class among its subclasses twice.
void ClassDefinition::setSuperclass(ClassDefinition* superclass)
{
    mSuperclass = superclass;
    if (superclass) {
        superclass->mSubclasses.push_back(this);
    }
}

// A class counts as a subclass of itself, because the walk starts at this. A null argument gives
// false, since the loop ends before null is compared.
bool ClassDefinition::isSubclassOf(const ClassDefinition* other) const noexcept
{
    for (const ClassDefinition* c = this; c; c = c->mSuperclass) {
        if (c == other) {
            return true;
        }
    }
    return false;
}

// Properties are checked before the class's own invariants, and the first invariant that does not
// hold throws, so later ones are not evaluated. The superclass chain is not walked here.
void ClassDefinition::checkInvariants(ModelObject* object)
{
    for (PropertyDefinition* property : mProperties) {
        property->checkInvariants(object);
    }
    for (const SmartPtr<ClassInvariant>& invariant : mInvariants) {
        if (!invariant->holds(*object)) {
            throw InvariantFailedException(object, invariant.get());
        }
    }
}

void ClassDefinition::appendInvariant(ClassInvariant* invariant)
{
    mInvariants.emplace_back(invariant);
}

} // namespace modrix::core
