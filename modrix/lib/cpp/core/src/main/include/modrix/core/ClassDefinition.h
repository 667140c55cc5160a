#pragma once

#include <cstdint>
#include <map>
#include <vector>

#include "modrix/core/ClassType.h"
#include "modrix/core/CodePointOrder.h"
#include "modrix/core/Definition.h"
#include "modrix/core/MemberDefinition.h"

namespace base::core {
class FileSystem;
}

namespace modrix::io {
class ObjectInput;
class ObjectOutput;
class SerializationFormat;
} // namespace modrix::io

namespace modrix::core {

class AttributeDefinition;
class ClassInvariant;
class CloneInformation;
class ReadInfo;
class ReadOptions;
class WriteInfo;
class WriteOptions;
class ModelObject;
class OperationDefinition;
class PropertyDefinition;
class RelationshipDefinition;

// One schema class: name, class id, superclass and subclasses, members by
// name and by id, invariants, and the factory of its instances.
//
// Life cycle: created by its module's constructor (name and id), added to
// the module (module and qualified name set), indexed by the registry,
// linked to its superclass, then given its members by `defineProperties`
// (ObjectClassDefinition). From then on it is read-only, usable from any
// thread, and lives as long as its module.
//
// Every class holds its own definitions of all its members, inherited ones
// included, the object-id attribute first. Member lists keep `addMember`
// order; the maps keep the last member added under a name or id.
class ClassDefinition : public DefinitionWithType {
public:
    // The class id 0 names the class in streams by its qualified name only.
    ClassDefinition(const base::core::String& name, int32_t classId);
    ~ClassDefinition() override;

    // Any thread. The module field; null before `setModule`.
    ModuleDefinition* getModule() const override;
    // Any thread. The class type of this class.
    base::core::SmartPtr<Type> getType() override;

    // Any thread. Constant per class-definition class.
    virtual bool isAbstract() const;
    // Any thread. True only where `newDefaultInstance` is offered.
    virtual bool hasDefaultConstructor() const;
    // Any thread. A new held instance; without an override it stops the
    // process ("... does not have a default constructor").
    virtual base::core::SmartPtr<ModelObject> newDefaultInstance();
    // Any thread. A new instance with count 0, object id 0 and write index
    // -1, for readers and cloning. Abstract classes stop the process
    // ("Cannot allocate an instance of a class that is abstract").
    virtual ModelObject* newInstance();
    // Not implemented: reports a failed assertion and adds nothing.
    virtual void addInvariant(base::core::String expressionText);
    // Any thread. The class-level flags; bit 0 equals `isAbstract`.
    virtual uint8_t getClassTraits() const;

    // Start-up only. Makes this class the member's owner, appends it (held)
    // and indexes it by name and non-zero id; sorts properties, attributes,
    // relationships (strong ones also apart) and operations into their lists.
    void addMember(MemberDefinition* member);
    // Any thread. The member of that name, or null; the typed forms answer
    // null when the member is of another kind.
    MemberDefinition* getMember(const base::core::String& name) const;
    PropertyDefinition* getProperty(const base::core::String& name) const;
    AttributeDefinition* getAttribute(const base::core::String& name) const;
    RelationshipDefinition* getRelationship(const base::core::String& name) const;
    // Any thread. The member of that id, or null (id 0 finds nothing).
    MemberDefinition* getMemberById(int32_t memberId) const;

    // Start-up only; called by the module's `addClass`. Also sets the
    // qualified name: module name, ".", class name.
    void setModule(ModuleDefinition* module) override;
    // Start-up only; called by `linkSuperclass`. Records `superclass` and
    // appends this class to its subclass list.
    void setSuperclass(ClassDefinition* superclass);

    // Any thread.
    int32_t getClassId() const noexcept { return mClassId; }
    const base::core::String& getQualifiedName() const noexcept { return mQualifiedName; }
    ClassDefinition* getSuperclass() const noexcept { return mSuperclass; }
    ClassType* getClassType() const noexcept { return mClassType.get(); }
    const std::vector<ClassDefinition*>& getSubclasses() const noexcept { return mSubclasses; }
    // True when `other` is this class or one of its superclasses.
    bool isSubclassOf(const ClassDefinition* other) const noexcept;

    const std::vector<base::core::SmartPtr<MemberDefinition>>& getMembers() const noexcept { return mMembers; }
    const std::vector<PropertyDefinition*>& getProperties() const noexcept { return mProperties; }
    const std::vector<AttributeDefinition*>& getAttributes() const noexcept { return mAttributes; }
    const std::vector<RelationshipDefinition*>& getRelationships() const noexcept { return mRelationships; }
    // The relationships whose values are the object's children.
    const std::vector<RelationshipDefinition*>& getStrongRelationships() const noexcept
    {
        return mStrongRelationships;
    }
    const std::vector<OperationDefinition*>& getOperations() const noexcept { return mOperations; }
    const std::vector<base::core::SmartPtr<ClassInvariant>>& getInvariants() const noexcept { return mInvariants; }

    // Owner's thread of `object`. Runs every property's check, then every
    // invariant; throws InvariantFailedException for one that does not hold.
    void checkInvariants(ModelObject* object);

    // Writer's thread. Numbers `object` in `info`, then writes it: the class
    // marker and every property the options accept, in property order.
    void writeObject(ModelObject* object, const WriteOptions* options, modrix::io::ObjectOutput& output,
                     WriteInfo& info);
    // Reader's thread. A new held tree whose root is of this class or a
    // subclass. Throws SerializationException (UnexpectedObjectType,
    // CannotReadAbstractObject, MissingProperty, the Model's unknown-class
    // exceptions, conversion errors) and the stream's exceptions; the partly
    // read tree is released.
    base::core::SmartPtr<ModelObject> readObject(modrix::io::ObjectInput& input, ReadOptions* options);
    // Reader's thread. `readObjectFromStream` in compact binary form with this
    // class's model.
    base::core::SmartPtr<ModelObject> readObjectFromData(const std::vector<uint8_t>& data, ReadOptions* options);
    // Reader's thread. Reads the bytes in the format's form; truncated data
    // raises the stream's exception to the caller.
    base::core::SmartPtr<ModelObject> readObjectFromStream(const std::vector<uint8_t>& data,
                                                           modrix::io::SerializationFormat* format,
                                                           ReadOptions* options);
    // Reader's thread. Reads the file (a file-system path) in the format's
    // form and text encoding, then closes it, also when reading fails.
    base::core::SmartPtr<ModelObject> readObjectFromFile(base::core::FileSystem* fileSystem,
                                                         const base::core::String& path,
                                                         modrix::io::SerializationFormat* format,
                                                         ReadOptions* options);
    // Reader's thread, for relationship definitions: reads a nested object
    // whose class must be this class or a subclass, one level deeper. The
    // object is held by `info` until the read ends.
    ModelObject* readNestedObject(modrix::io::ObjectInput& input, ReadOptions* options, ReadInfo& info);
    // Cloning thread. A new held copy of `source` (of this class) and of what
    // it owns.
    base::core::SmartPtr<ModelObject> clone(ModelObject* source);
    // Cloning thread, for relationship definitions: copies `source` (of this
    // class) into a new held object, recorded in `information`.
    base::core::SmartPtr<ModelObject> copyObject(ModelObject* source, CloneInformation& information,
                                                 ModelObject* cloneRoot);

protected:
    // For framework subclasses that bring invariants of their own.
    void appendInvariant(ClassInvariant* invariant);

private:
    base::core::String mQualifiedName;
    int32_t mClassId;
    ClassDefinition* mSuperclass = nullptr;
    std::vector<ClassDefinition*> mSubclasses;
    std::vector<base::core::SmartPtr<MemberDefinition>> mMembers;
    std::map<base::core::String, MemberDefinition*, CodePointOrder> mMembersByName;
    std::map<int32_t, MemberDefinition*> mMembersById;
    std::vector<PropertyDefinition*> mProperties;
    std::vector<AttributeDefinition*> mAttributes;
    std::vector<RelationshipDefinition*> mRelationships;
    std::vector<RelationshipDefinition*> mStrongRelationships;
    std::vector<OperationDefinition*> mOperations;
    std::vector<base::core::SmartPtr<ClassInvariant>> mInvariants;
    ModuleDefinition* mModule = nullptr;
    base::core::SmartPtr<ClassType> mClassType;
};

} // namespace modrix::core
