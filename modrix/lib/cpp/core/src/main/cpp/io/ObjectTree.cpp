// Writing, reading and cloning whole object trees: which object is written
// when, how objects are numbered, how a reader finds each object's class and
// what it does with members it does not know, may not read or does not find.

#include <algorithm>
#include <cstdint>
#include <vector>

#include "base/core/FileSystem.h"
#include "base/core/InputStream.h"
#include "base/core/SmartPtr.h"
#include "base/core/TextEncoding.h"
#include "base/core/VectorInputStream.h"
#include "../IllegalState.h"
#include "CompactTreeReader.h"
#include "CompactTreeWriter.h"
#include "ObjectTreeRead.h"
#include "modrix/core/ClassDefinition.h"
#include "modrix/core/CloneInformation.h"
#include "modrix/core/CompactBinarySerializationFormat.h"
#include "modrix/core/Model.h"
#include "modrix/core/ModelObject.h"
#include "modrix/core/PropertyDefinition.h"
#include "modrix/core/RelationshipDefinition.h"
#include "modrix/core/ReadExceptions.h"
#include "modrix/core/ReadInfo.h"
#include "modrix/core/ReadOptions.h"
#include "modrix/core/UnknownClassException.h"
#include "modrix/core/WriteInfo.h"
#include "modrix/core/WriteOptions.h"
#include "modrix/io/ObjectInput.h"
#include "modrix/io/ObjectOutput.h"
#include "modrix/io/SerializationFormat.h"
#include "modrix/io/TypeIdentifier.h"

namespace modrix::core {

using base::core::SmartPtr;
namespace types = modrix::io::types;

namespace {

ClassDefinition* resolveClass(Model* model, const modrix::io::ClassIdentifier& identifier)
{
    if (model == nullptr) {
        MODRIX_ILLEGAL_STATE("A class without a model cannot read");
    }
    return model->getClass(identifier);
}

// The class of a nested or root object: `expected` or a subclass of it, and
// not abstract.
ClassDefinition* checkReadableClass(ClassDefinition* expected, ClassDefinition* found)
{
    if (!found->isSubclassOf(expected)) {
        throw UnexpectedObjectTypeException(expected, found);
    }
    if ((found->getClassTraits() & 0x01) != 0) {
        throw CannotReadAbstractObjectException(found);
    }
    return found;
}

PropertyDefinition* findProperty(ClassDefinition* classDefinition, const modrix::io::PropertyIdentifier& identifier)
{
    MemberDefinition* member = identifier.memberId != 0 ? classDefinition->getMemberById(identifier.memberId)
                                                        : classDefinition->getMember(identifier.name);
    return dynamic_cast<PropertyDefinition*>(member);
}

// The pending entry the identifier names, taken out of the list; null when the
// property is not pending. Inputs name properties mostly in list order, so
// the search starts after the previous find.
PropertyDefinition* takePending(std::vector<PropertyDefinition*>& pending, std::size_t& hint,
                                const modrix::io::PropertyIdentifier& identifier)
{
    const std::size_t size = pending.size();
    for (std::size_t n = 0; n < size; ++n) {
        const std::size_t i = (hint + n) % size;
        PropertyDefinition* property = pending[i];
        if (property == nullptr) {
            continue;
        }
        const bool same = identifier.memberId != 0 ? property->getMemberId() == identifier.memberId
                                                   : property->getName() == identifier.name;
        if (same) {
            pending[i] = nullptr;
            hint = i + 1;
            return property;
        }
    }
    return nullptr;
}

ModelObject* readObjectBody(ClassDefinition* classDefinition, modrix::io::ObjectInput& input, ReadOptions* options,
                            ReadInfo& info);
void skipObject(Model* model, modrix::io::ObjectInput& input, ReadOptions* options, ReadInfo& info, int32_t depth);

// A value of a member that was not found or not accepted.
void skipValue(Model* model, const modrix::io::TypeIdentifier* type, modrix::io::ObjectInput& input,
               ReadOptions* options, ReadInfo& info, int32_t depth)
{
    if (type == types::objectType) {
        skipObject(model, input, options, info, depth);
    } else if (type == types::objectListType) {
        input.readObjectListBegin();
        while (!input.isAtObjectListEnd()) {
            const modrix::io::TypeIdentifier* itemType = input.readObjectListItemTypeIdentifier();
            if (itemType == types::objectType) {
                skipObject(model, input, options, info, depth);
            } else {
                itemType->skipValue(input);
            }
        }
        input.readObjectListEnd();
    } else {
        type->skipValue(input);
    }
}

// A skipped object of a registered class is read in full and dropped, so that
// later references keep their numbers; one of an unregistered class id takes
// a null entry and its properties are skipped.
void skipObject(Model* model, modrix::io::ObjectInput& input, ReadOptions* options, ReadInfo& info, int32_t depth)
{
    if (depth >= ReadInfo::MAX_DEPTH) {
        throw modrix::io::SerializationException(base::core::String("Objects are nested too deeply"));
    }
    const modrix::io::ClassIdentifier identifier = input.readObjectBegin();
    ClassDefinition* classDefinition = nullptr;
    try {
        classDefinition = resolveClass(model, identifier);
    } catch (const UnknownClassIDException&) {
        info.appendPlaceholder();
        while (!input.isAtObjectEnd()) {
            input.readPropertyBegin();
            skipValue(model, input.readValueTypeIdentifier(), input, options, info, depth + 1);
            input.readPropertyEnd();
        }
        input.readObjectEnd();
        return;
    }
    if ((classDefinition->getClassTraits() & 0x01) != 0) {
        // Its instance could not be made: refused as for a root.
        throw CannotReadAbstractObjectException(classDefinition);
    }
    SmartPtr<ModelObject> dropped(readObjectBody(classDefinition, input, options, info));
}

ModelObject* readObjectBody(ClassDefinition* classDefinition, modrix::io::ObjectInput& input, ReadOptions* options,
                            ReadInfo& info)
{
    SmartPtr<ModelObject> object(classDefinition->newInstance());
    object->initRelationships();
    info.beginObject(object.get(), classDefinition);
    Model* model = classDefinition->getModel();
    std::size_t hint = 0;
    while (!input.isAtObjectEnd()) {
        const modrix::io::PropertyIdentifier identifier = input.readPropertyBegin();
        // Most properties are found among the pending ones; one named twice
        // (or no property at all) is looked up in the class.
        std::vector<PropertyDefinition*>& pending = info.getPendingProperties();
        PropertyDefinition* property = takePending(pending, hint, identifier);
        if (property != nullptr && !options->shouldRead(property)) {
            // Not read, so still pending: it is reset when the object ends.
            pending[hint - 1] = property;
            property = nullptr;
        } else if (property == nullptr) {
            property = findProperty(classDefinition, identifier);
        }
        const modrix::io::TypeIdentifier* type = input.readValueTypeIdentifier();
        if (property != nullptr && options->shouldRead(property)) {
            property->readValue(input, options, info, type, object.get());
        } else {
            skipValue(model, type, input, options, info, info.getDepth() + 1);
        }
        input.readPropertyEnd();
    }
    input.readObjectEnd();
    info.endObject(object.get(), options);
    object->objectRead(*options);
    info.objectFinished(object.get());
    // The object table holds it from here until the read ends.
    return object.get();
}

// How far ahead the passes after a read ask for the memory of the objects
// (or table slots) they come to next: every object of a large tree is a cache
// miss by then, and the passes would otherwise wait for each in turn.
constexpr std::size_t PREFETCH_AHEAD = 8;

// The positions of a read's objects in its table, found by address: open
// addressing in one flat array, twice as many slots as objects, so that the
// check below costs a few probes per value instead of node-based sets.
class ReadPositions {
public:
    explicit ReadPositions(const std::vector<SmartPtr<ModelObject>>& objects)
    {
        std::size_t slotCount = 16;
        while (slotCount < 2 * objects.size()) {
            slotCount *= 2;
        }
        mMask = slotCount - 1;
        mSlots.assign(slotCount, Slot{nullptr, 0});
        for (std::size_t i = 0; i < objects.size(); ++i) {
            if (i + PREFETCH_AHEAD < objects.size()) {
                prefetch(objects[i + PREFETCH_AHEAD].get());
            }
            if (const ModelObject* object = objects[i].get()) {
                std::size_t slot = hash(object);
                while (mSlots[slot].object != nullptr && mSlots[slot].object != object) {
                    slot = (slot + 1) & mMask;
                }
                mSlots[slot] = Slot{object, static_cast<uint32_t>(i)};
            }
        }
    }

    // Asks for the first slot `object` would be looked up in.
    void prefetch(const ModelObject* object) const noexcept { __builtin_prefetch(&mSlots[hash(object)]); }

    // The table position of `object`, or -1 when the read did not make it.
    int64_t find(const ModelObject* object) const noexcept
    {
        for (std::size_t slot = hash(object);; slot = (slot + 1) & mMask) {
            const Slot& entry = mSlots[slot];
            if (entry.object == object) {
                return entry.position;
            }
            if (entry.object == nullptr) {
                return -1;
            }
        }
    }

private:
    struct Slot {
        const ModelObject* object;
        uint32_t position;
    };

    std::size_t hash(const ModelObject* object) const noexcept
    {
        // Fibonacci hashing of the address; its low bits are alignment.
        const uint64_t bits = reinterpret_cast<uintptr_t>(object) * 0x9E3779B97F4A7C15ull;
        return static_cast<std::size_t>(bits >> 32) & mMask;
    }

    std::vector<Slot> mSlots;
    std::size_t mMask = 0;
};

// A class's relationships split by whether they are weak, in their order,
// worked out once per class and check instead of once per object.
class RelationshipsByWeakness {
public:
    struct Split {
        ClassDefinition* classDefinition;
        std::vector<RelationshipDefinition*> weak;
        std::vector<RelationshipDefinition*> other;
    };

    const Split& of(ClassDefinition* classDefinition)
    {
        if (mLast != nullptr && mLast->classDefinition == classDefinition) {
            return *mLast;
        }
        for (Split& split : mSplits) {
            if (split.classDefinition == classDefinition) {
                mLast = &split;
                return split;
            }
        }
        Split split{classDefinition, {}, {}};
        for (RelationshipDefinition* relationship : classDefinition->getRelationships()) {
            (relationship->isWeak() ? split.weak : split.other).push_back(relationship);
        }
        mSplits.push_back(std::move(split));
        // The vector may have moved every entry.
        mLast = &mSplits.back();
        return *mLast;
    }

private:
    std::vector<Split> mSplits;
    Split* mLast = nullptr;
};

// Whether the tree still holds every object of the table where the reader
// put it: the root first, each other object the value at its recorded place
// in a non-weak member of its class, owned by an object before it (so held
// in turn). Asks the members again, after every hook that ran during the
// read; any object without a record, or no longer in its place, answers no.
bool everyReadObjectInPlace(ModelObject* root, const std::vector<SmartPtr<ModelObject>>& objects,
                            const std::vector<detail::ReadPlacement>& placements)
{
    if (objects.empty() || objects[0].get() != root || placements.size() != objects.size()) {
        return false;
    }
    // Siblings follow each other: their owner's class and value count are
    // asked once for the run (nothing changes the tree while this looks).
    const ModelObject* knownOwner = nullptr;
    const RelationshipDefinition* knownRelationship = nullptr;
    uint64_t knownCount = 0;
    for (std::size_t n = 1; n < objects.size(); ++n) {
        const detail::ReadPlacement& placement = placements[n];
        ModelObject* owner = placement.owner;
        RelationshipDefinition* relationship = placement.relationship;
        if (owner == nullptr) {
            return false;
        }
        if (owner != knownOwner || relationship != knownRelationship) {
            if (relationship->isWeak()) {
                return false;
            }
            // The member must be one the check below would follow.
            const auto& relationships = owner->getClassDefinition()->getRelationships();
            if (std::find(relationships.begin(), relationships.end(), relationship) == relationships.end()) {
                return false;
            }
            knownOwner = owner;
            knownRelationship = relationship;
            knownCount = relationship->getValueCount(owner);
        }
        if (knownCount <= placement.index || relationship->getValueAt(owner, placement.index) != objects[n].get()) {
            return false;
        }
    }
    return true;
}

// When a read ends, the object table lets go of the objects it held and every
// object that nothing else holds is freed. A weak value holds nothing, so a
// weak member whose target is not held by the tree (an object carried in
// place in the weak member's own slot, or one inside a skipped member) would
// be left pointing at freed memory. Such values are emptied; weak values
// whose targets the tree holds, and targets outside the read, stay.
void dropWeakValuesToUnheldObjects(ModelObject* root, const ReadInfo& info,
                                   const std::vector<detail::ReadPlacement>& placements)
{
    const std::vector<SmartPtr<ModelObject>>& objects = info.getObjects();
    bool anyWeak = false;
    ClassDefinition* checked = nullptr;
    for (const SmartPtr<ModelObject>& object : objects) {
        if (!object || object->getClassDefinition() == checked) {
            continue;
        }
        checked = object->getClassDefinition();
        for (RelationshipDefinition* relationship : checked->getRelationships()) {
            anyWeak = anyWeak || relationship->isWeak();
        }
        if (anyWeak) {
            break;
        }
    }
    if (!anyWeak) {
        return;
    }
    // The common case, cheaply: every object read is held, so no weak value
    // can lose its target.
    if (everyReadObjectInPlace(root, objects, placements)) {
        return;
    }
    const ReadPositions positions(objects);
    RelationshipsByWeakness relationships;
    // Held after the read: the root (the caller's) and what it reaches over
    // strong and shared values among the objects read; by table position.
    std::vector<uint8_t> held(objects.size(), 0);
    if (const int64_t rootPosition = positions.find(root); rootPosition >= 0) {
        held[static_cast<std::size_t>(rootPosition)] = 1;
    }
    std::vector<ModelObject*> work{root};
    // One object's values, gathered first so that their table slots are
    // asked for together.
    std::vector<ModelObject*> values;
    while (!work.empty()) {
        ModelObject* object = work.back();
        work.pop_back();
        values.clear();
        for (RelationshipDefinition* relationship : relationships.of(object->getClassDefinition()).other) {
            const uint64_t count = relationship->getValueCount(object);
            for (uint64_t i = 0; i < count; ++i) {
                if (ModelObject* value = relationship->getValueAt(object, i)) {
                    positions.prefetch(value);
                    values.push_back(value);
                }
            }
        }
        for (ModelObject* value : values) {
            const int64_t position = positions.find(value);
            if (position >= 0 && held[static_cast<std::size_t>(position)] == 0) {
                held[static_cast<std::size_t>(position)] = 1;
                __builtin_prefetch(value);
                work.push_back(value);
            }
        }
    }
    for (std::size_t n = 0; n < objects.size(); ++n) {
        if (const std::size_t ahead = n + PREFETCH_AHEAD; ahead < objects.size() && held[ahead] != 0) {
            __builtin_prefetch(objects[ahead].get());
        }
        ModelObject* object = objects[n].get();
        if (object == nullptr || held[n] == 0) {
            continue; // freed with the table: its own weak values no longer matter
        }
        for (RelationshipDefinition* relationship : relationships.of(object->getClassDefinition()).weak) {
            const uint64_t count = relationship->getValueCount(object);
            for (uint64_t i = 0; i < count; ++i) {
                ModelObject* value = relationship->getValueAt(object, i);
                if (value == nullptr) {
                    continue;
                }
                const int64_t position = positions.find(value);
                if (position >= 0 && held[static_cast<std::size_t>(position)] == 0) {
                    relationship->dropReadValue(object, i);
                }
            }
        }
    }
}

} // namespace

namespace detail {

ClassDefinition* resolveReadClass(Model* model, const modrix::io::ClassIdentifier& identifier)
{
    return resolveClass(model, identifier);
}

ClassDefinition* checkReadableClass(ClassDefinition* expected, ClassDefinition* found)
{
    return modrix::core::checkReadableClass(expected, found);
}

PropertyDefinition* findReadProperty(ClassDefinition* classDefinition, const modrix::io::PropertyIdentifier& identifier)
{
    return findProperty(classDefinition, identifier);
}

PropertyDefinition* takePendingProperty(std::vector<PropertyDefinition*>& pending, std::size_t& hint,
                                        const modrix::io::PropertyIdentifier& identifier)
{
    return takePending(pending, hint, identifier);
}

void skipReadValue(Model* model, const modrix::io::TypeIdentifier* type, modrix::io::ObjectInput& input,
                   ReadOptions* options, ReadInfo& info, int32_t depth)
{
    skipValue(model, type, input, options, info, depth);
}

} // namespace detail

void ClassDefinition::writeObject(ModelObject* object, const WriteOptions* options, modrix::io::ObjectOutput& output,
                                  WriteInfo& info)
{
    if (detail::writeCompactTree(this, object, options, output, info)) {
        return;
    }
    info.number(object);
    output.writeObjectBegin(static_cast<uint32_t>(getClassId()), getQualifiedName());
    for (PropertyDefinition* property : getProperties()) {
        if (options->shouldWrite(object, property)) {
            property->writeProperty(object, options, output, info);
        }
    }
    output.writeObjectEnd();
}

SmartPtr<ModelObject> ClassDefinition::readObject(modrix::io::ObjectInput& input, ReadOptions* options)
{
    ReadInfo info;
    SmartPtr<ModelObject> root;
    std::vector<detail::ReadPlacement> placements;
    if (detail::canReadCompactTree(input, options)) {
        root = detail::readCompactTree(this, input, options, info, placements);
    } else {
        const modrix::io::ClassIdentifier identifier = input.readObjectBegin();
        ClassDefinition* found = checkReadableClass(this, resolveClass(getModel(), identifier));
        root = readObjectBody(found, input, options, info);
    }
    dropWeakValuesToUnheldObjects(root.get(), info, placements);
    // Every member of every object is set: the objects act on their initial
    // values before the tree announces itself.
    const std::vector<ModelObject*>& finished = info.getFinishedObjects();
    for (std::size_t i = 0; i < finished.size(); ++i) {
        if (i + PREFETCH_AHEAD < finished.size()) {
            __builtin_prefetch(finished[i + PREFETCH_AHEAD]);
        }
        finished[i]->afterRead(*options);
    }
    root->notifyTreeAttached();
    return root;
}

ModelObject* ClassDefinition::readNestedObject(modrix::io::ObjectInput& input, ReadOptions* options, ReadInfo& info)
{
    const modrix::io::ClassIdentifier identifier = input.readObjectBegin();
    ClassDefinition* found = checkReadableClass(this, resolveClass(getModel(), identifier));
    return readObjectBody(found, input, options, info);
}

SmartPtr<ModelObject> ClassDefinition::readObjectFromData(const std::vector<uint8_t>& data, ReadOptions* options)
{
    SmartPtr<CompactBinarySerializationFormat> format(new CompactBinarySerializationFormat(getModel(), options));
    return readObjectFromStream(data, format.get(), options);
}

SmartPtr<ModelObject> ClassDefinition::readObjectFromStream(const std::vector<uint8_t>& data,
                                                            modrix::io::SerializationFormat* format,
                                                            ReadOptions* options)
{
    SmartPtr<base::core::InputStream> stream(new base::core::VectorInputStream(&data, &base::core::TextEncoding::UTF8));
    SmartPtr<modrix::io::ObjectInput> input = format->createObjectInput(stream.get());
    return readObject(*input, options);
}

SmartPtr<ModelObject> ClassDefinition::readObjectFromFile(base::core::FileSystem* fileSystem,
                                                          const base::core::String& path,
                                                          modrix::io::SerializationFormat* format,
                                                          ReadOptions* options)
{
    SmartPtr<base::core::InputStream> stream = fileSystem->createInputStream(path, format->getTextEncoding());
    SmartPtr<modrix::io::ObjectInput> input = format->createObjectInput(stream.get());
    SmartPtr<ModelObject> root;
    try {
        root = readObject(*input, options);
    } catch (...) {
        stream->close();
        throw;
    }
    stream->close();
    return root;
}

SmartPtr<ModelObject> ClassDefinition::clone(ModelObject* source)
{
    SmartPtr<CloneInformation> information(new CloneInformation());
    return copyObject(source, *information, source);
}

SmartPtr<ModelObject> ClassDefinition::copyObject(ModelObject* source, CloneInformation& information,
                                                  ModelObject* cloneRoot)
{
    SmartPtr<ModelObject> copy(newInstance());
    copy->initRelationships();
    information.record(copy.get(), source);
    for (PropertyDefinition* property : getProperties()) {
        if (property->isTransient()) {
            property->resetToDefault(copy.get());
        } else {
            property->copyValue(copy.get(), source, &information, cloneRoot);
        }
    }
    return copy;
}

void ModelObject::write(modrix::io::ObjectOutput& output, const WriteOptions* options)
{
    WriteInfo info(this);
    getClassDefinition()->writeObject(this, options, output, info);
}

SmartPtr<ModelObject> ModelObject::clone()
{
    return getClassDefinition()->clone(this);
}

void PropertyDefinition::writeProperty(ModelObject* object, const WriteOptions* options,
                                       modrix::io::ObjectOutput& output, WriteInfo& info)
{
    output.writePropertyBegin(getSerializedName(), getSerializedMemberId());
    writeValue(object, options, output, info);
    output.writePropertyEnd();
}

void PropertyDefinition::copyValue(ModelObject*, ModelObject*, CloneInformation*, ModelObject*)
{
    MODRIX_ILLEGAL_STATE("The property " << getName() << " cannot be copied");
}

} // namespace modrix::core
