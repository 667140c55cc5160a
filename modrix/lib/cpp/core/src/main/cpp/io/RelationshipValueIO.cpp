// How relationship values travel and are copied: reading a null, an object,
// a reference or an external reference (a list of them for to-many), writing
// each value once in full and afterwards as a reference, and copying while
// cloning.

#include "../IllegalState.h"
#include "ObjectTreeRead.h"
#include "PropertyOwner.h"
#include "base/core/Assertions.h"
#include "base/core/StringBuilder.h"
#include "modrix/core/ClassDefinition.h"
#include "modrix/core/CloneInformation.h"
#include "modrix/core/ModelObject.h"
#include "modrix/core/ReadExceptions.h"
#include "modrix/core/ReadInfo.h"
#include "modrix/core/ReadOptions.h"
#include "modrix/core/Relationship.h"
#include "modrix/core/RelationshipDefinition.h"
#include "modrix/core/RelationshipReadExceptions.h"
#include "modrix/core/WriteInfo.h"
#include "modrix/core/WriteOptions.h"
#include "modrix/io/ObjectInput.h"
#include "modrix/io/ObjectOutput.h"
#include "modrix/io/TypeIdentifier.h"

namespace modrix::core {

using base::core::SmartPtr;
using base::core::String;
using detail::ownerClassName;
using base::core::StringBuilder;
using modrix::io::ObjectInput;
using modrix::io::TypeIdentifier;
namespace types = modrix::io::types;

namespace detail {

void checkReadTarget(RelationshipDefinition* relationship, ModelObject* value)
{
    ClassDefinition* target = relationship->getTargetClass();
    ClassDefinition* found = value->getClassDefinition();
    if (!found->isSubclassOf(target)) {
        throw UnexpectedObjectTypeException(target, found);
    }
}

// A strong value must become a child of `owner` alone: an object that some
// other member already holds strongly, or that is `owner` or one of its
// ancestors, would turn the tree into a graph (two parents, or a cycle that
// walks over children never leave). Only references can lead there, and only
// in bytes no writer of this system produces.
void checkNewReadChild(RelationshipDefinition* relationship, ModelObject* owner, ModelObject* value)
{
    if (value == nullptr || !relationship->isStrong()) {
        return;
    }
    bool refused = value->getParentLink() != nullptr;
    for (ModelObject* ancestor = owner; !refused && ancestor != nullptr; ancestor = ancestor->getParent()) {
        refused = ancestor == value;
    }
    if (refused) {
        throw modrix::io::SerializationException(
            (StringBuilder() << "An object cannot be held by " << relationship->getName() << " in class "
                             << ownerClassName(relationship) << ": it is already part of the tree there")
                .toString());
    }
}

// A value held by a counted (strong or shared) relationship must not be open
// in the read: the object being read or one that contains it. Holding it
// would close a reference cycle that nothing ever frees, and that walks over
// the values (a batch applying its requests, a list converting its items)
// would follow without end. Valid trees never lead there: their writers
// write references only to objects already written.
void checkNoReadCycle(RelationshipDefinition* relationship, const ReadInfo& info, ModelObject* value)
{
    if (value != nullptr && !relationship->isWeak() && info.isOpen(value)) {
        throw modrix::io::SerializationException(
            (StringBuilder() << "An object cannot hold itself or an object that contains it, in relationship "
                             << relationship->getName() << " in class " << ownerClassName(relationship) << ".")
                .toString());
    }
}

} // namespace detail

namespace {

using detail::checkReadTarget;
using detail::checkNewReadChild;
using detail::checkNoReadCycle;

// One value by its identifier; null for a null value. Objects read here are
// held by the read information until the read ends.
ModelObject* readOne(RelationshipDefinition* relationship, ObjectInput& input, ReadOptions* options, ReadInfo& info,
                     const TypeIdentifier* type)
{
    if (type == types::nullObjectType) {
        return nullptr;
    }
    if (type == types::objectType) {
        return relationship->getTargetClass()->readNestedObject(input, options, info);
    }
    ModelObject* value = nullptr;
    if (type == types::externalObjectReferenceType) {
        value = options->resolveExternalReference(relationship, input.readExternalObjectReference());
        if (value == nullptr) {
            // A resolver that answers nothing has not resolved the text.
            throw modrix::io::SerializationException(String("An external reference resolved to nothing"));
        }
    } else {
        const uint32_t reference = type->readAsObjectReference(input);
        value = info.findObject(reference);
        if (value == nullptr) {
            throw BadObjectReferenceException(relationship, reference);
        }
    }
    checkReadTarget(relationship, value);
    return value;
}

bool isAncestorOfCloneRoot(ModelObject* value, ModelObject* cloneRoot)
{
    for (ModelObject* ancestor = cloneRoot->getParent(); ancestor != nullptr; ancestor = ancestor->getParent()) {
        if (ancestor == value) {
            return true;
        }
    }
    return false;
}

} // namespace

const TypeIdentifier* RelationshipDefinition::getTypeIdentifier() const
{
    if (isOneToOne()) {
        BASE_ASSERT_MSG(false, "Unsupported operation");
        return nullptr;
    }
    return types::objectListType;
}

void RelationshipDefinition::readValue(ObjectInput& input, ReadOptions* options, ReadInfo& info,
                                       const TypeIdentifier* type, ModelObject* owner)
{
    if (isOneToOne()) {
        ModelObject* value = readOne(this, input, options, info, type);
        if (value == nullptr) {
            if (getMinimumCount() != 0) {
                throw NullValueNotAllowedException(this);
            }
            return;
        }
        checkNoReadCycle(this, info, value);
        checkNewReadChild(this, owner, value);
        storeReadValue(owner, value);
        return;
    }
    uint64_t count = 0;
    if (type == types::objectListType) {
        input.readObjectListBegin();
        while (!input.isAtObjectListEnd()) {
            const TypeIdentifier* itemType = input.readObjectListItemTypeIdentifier();
            ModelObject* value = readOne(this, input, options, info, itemType);
            checkNoReadCycle(this, info, value);
            checkNewReadChild(this, owner, value);
            storeReadValue(owner, value);
            ++count;
        }
        input.readObjectListEnd();
    } else if (ModelObject* value = readOne(this, input, options, info, type)) {
        checkNoReadCycle(this, info, value);
        checkNewReadChild(this, owner, value);
        storeReadValue(owner, value);
        count = 1;
    }
    if (count < getMinimumCount() || (hasMaximumCount() && count > getMaximumCount())) {
        throw InvalidNumberOfObjectsInOneToManyRelationshipException(this, static_cast<uint32_t>(count));
    }
}

void RelationshipDefinition::writeValue(ModelObject* owner, const WriteOptions* options,
                                        modrix::io::ObjectOutput& output, WriteInfo& info)
{
    const bool list = !isOneToOne();
    if (list) {
        output.writeObjectListBegin();
    }
    const uint64_t count = list ? getValueCount(owner) : 1;
    for (uint64_t i = 0; i < count; ++i) {
        ModelObject* value = getValueAt(owner, i);
        if (value == nullptr) {
            output.writeNull();
        } else if (const int32_t index = info.writeIndexOf(value); index != -1) {
            output.writeObjectReference(static_cast<uint32_t>(index));
        } else {
            value->getClassDefinition()->writeObject(value, options, output, info);
        }
    }
    if (list) {
        output.writeObjectListEnd();
    }
}

void RelationshipDefinition::copyValue(ModelObject* target, ModelObject* source, CloneInformation* cloneInformation,
                                       ModelObject* cloneRoot)
{
    const bool list = !isOneToOne();
    const uint64_t count = list ? getValueCount(source) : 1;
    for (uint64_t i = 0; i < count; ++i) {
        ModelObject* value = getValueAt(source, i);
        if (value == nullptr) {
            if (list) {
                storeReadValue(target, nullptr);
            }
            continue;
        }
        if (isStrong()) {
            SmartPtr<ModelObject> copy =
                value->getClassDefinition()->copyObject(value, *cloneInformation, cloneRoot);
            storeReadValue(target, copy.get());
            continue;
        }
        if (ModelObject* copy = cloneInformation->findCopy(value)) {
            storeReadValue(target, copy);
        } else if (isAncestorOfCloneRoot(value, cloneRoot)) {
            continue;
        } else if (isWeak()) {
            // A copy that only a weak member named would be freed at once:
            // the copy names the object outside the tree itself.
            storeReadValue(target, value);
        } else {
            SmartPtr<ModelObject> copy =
                value->getClassDefinition()->copyObject(value, *cloneInformation, cloneRoot);
            storeReadValue(target, copy.get());
        }
    }
}

void RelationshipDefinition::storeReadValue(ModelObject*, ModelObject*)
{
    MODRIX_ILLEGAL_STATE("The relationship " << getName() << " cannot store values read");
}

void RelationshipDefinition::dropReadValue(ModelObject*, uint64_t)
{
    MODRIX_ILLEGAL_STATE("The relationship " << getName() << " cannot drop values read");
}

BadObjectReferenceException::BadObjectReferenceException(RelationshipDefinition* relationship, uint32_t reference)
    : PropertyException((StringBuilder() << "Bad object reference " << String(std::to_string(reference))
                                         << " for relationship " << relationship->getName() << " in class "
                                         << ownerClassName(relationship) << ".")
                            .toString(),
                        relationship),
      mReference(reference)
{
}

NullValueNotAllowedException::NullValueNotAllowedException(RelationshipDefinition* relationship)
    : SerializationException((StringBuilder() << "Null value is not allowed for relationship "
                                              << relationship->getName() << " in class " << ownerClassName(relationship)
                                              << ".")
                                 .toString()),
      mRelationship(relationship)
{
}

InvalidNumberOfObjectsInOneToManyRelationshipException::InvalidNumberOfObjectsInOneToManyRelationshipException(
    RelationshipDefinition* relationship, uint32_t count)
    : SerializationException((StringBuilder() << "Invalid number of objects (" << String(std::to_string(count))
                                              << ") found in one to many relationship " << relationship->getName()
                                              << " in class " << ownerClassName(relationship) << ".")
                                 .toString()),
      mRelationship(relationship), mCount(count)
{
}

} // namespace modrix::core
