#pragma once

// ModelObject: an element of a document tree.
//
// Aims: an object knows its class (a virtual answer, not a field), its 32-bit
// object id, and the strong relationship member of its parent that holds it;
// from these it finds its parent, its path and its root, walks its children
// and descendants, and reports relationship changes to the listeners of
// itself and its ancestors (the object managers of the tree).
//
// Invariants: a new object has count 0, object id 0 (none), no parent link
// and write index -1. While a strong relationship holds the object, its
// parent link names that relationship's member instance. Ids are assigned by
// whoever creates or reads the object, never by the framework.
//
// Order of one relationship change (done by the generated accessors):
// record (notifications of detached subtrees, then listener reports, at the
// owner and at every ancestor up to the root), then the store and the parent
// link, then `attachToModel` for an added object.
//
// Threads: all work on a managed tree runs on its object manager's thread.
// Nothing here locks, not even the process-wide listener registry.

#include <cstdint>
#include <functional>
#include <vector>

#include "base/core/SmartPtr.h"
#include "modrix/core/ModelElement.h"
#include "modrix/core/WeakRef.h"

namespace modrix::io {
class ObjectOutput;
}

namespace modrix::core {

class AttributeDefinition;
class Attribute;
class ClassDefinition;
class ClassType;
class Member;
class ModelChangeListener;
class ModelPath;
class OneToManyRelationship;
class OneToOneRelationship;
class Property;
class ReadOptions;
class WriteOptions;
class Relationship;

class ModelObject : public ModelElement {
public:
    // Bit 0 of a model class's traits: the class wants to hear when
    // descendants are attached below it or detached from below it.
    static constexpr uint8_t TRAIT_DESCENDANT_NOTIFICATIONS = 0x01;

    ModelObject() = default;
    ~ModelObject() override;

    // Any thread. Object's text, then "path = " and the path from the root.
    base::core::String toString() const override;

    // Any thread. True when `other` is this object.
    virtual bool isSameObject(const ModelObject* other) const;
    // Any thread. The class object of the object's class.
    virtual ClassDefinition* getClassDefinition() const = 0;
    // Owner's thread. The owner of the parent link, or null.
    virtual ModelObject* getParent() const;
    // Owner's thread. The shared root path for a root; otherwise the parent's
    // path and the holding member (with the index for a to-many one). The
    // flag is passed up and does not change the result.
    virtual base::core::SmartPtr<ModelPath> getPathFromRoot(bool numeric) const;
    virtual base::core::SmartPtr<ModelPath> getPathFromRoot() const;
    // Owner's thread. The class's invariant check on this object; throws
    // InvariantFailedException.
    virtual void checkInvariants();
    // Owner's thread, right after construction. A class that embeds its
    // relationship member instances binds them here.
    virtual void initRelationships();
    // Reader's thread. Called after the object and all its properties were
    // read.
    virtual void objectRead(ReadOptions& options);
    // Reader's thread, once per object a read made, after the whole
    // read has set every member of every object, children before their
    // parents. Engine classes act on their initial values here (values read
    // bypass the setters).
    virtual void afterRead(const ReadOptions& options);
    // Owner's thread. The object has become a descendant of `ancestor`, whose
    // class wants descendant notifications.
    virtual void attachedUnder(ModelObject& ancestor);
    // Owner's thread. The object stops being a descendant of such an
    // ancestor; `release`: dropped (true) or moved (false).
    virtual void detachedFrom(ModelObject& ancestor, bool release);
    // Any thread. Traits bit 0.
    virtual bool wantsDescendantNotifications() const;
    // Owner's thread. Stores the parent link (null to clear it).
    virtual void setParentLink(Relationship* link);

    // Owner's thread. Member instances by member id or name, null when the
    // class has no such member or it is of another kind; the list forms
    // append one instance per member of the class's list, in order.
    virtual base::core::SmartPtr<Property> getProperty(int32_t memberId);
    virtual base::core::SmartPtr<Property> getProperty(const base::core::String& name);
    virtual void getProperties(std::vector<base::core::SmartPtr<Property>>& properties);
    virtual base::core::SmartPtr<Attribute> getAttribute(int32_t memberId);
    virtual base::core::SmartPtr<Attribute> getAttribute(const base::core::String& name);
    virtual void getAttributes(std::vector<base::core::SmartPtr<Attribute>>& attributes);
    virtual base::core::SmartPtr<Member> getMember(int32_t memberId);
    virtual base::core::SmartPtr<Member> getMember(const base::core::String& name);
    virtual void getMembers(std::vector<base::core::SmartPtr<Member>>& members);
    virtual base::core::SmartPtr<Relationship> getRelationship(int32_t memberId);
    virtual base::core::SmartPtr<Relationship> getRelationship(const base::core::String& name);
    virtual void getRelationships(std::vector<base::core::SmartPtr<Relationship>>& relationships);

    // Any thread. The class definition's class type.
    virtual ClassType* getClassType() const;

    // Owner's thread. Registers `listener` for this object (twice means held
    // twice); the listener must be removed before the object dies.
    virtual void addChangeListener(ModelChangeListener* listener);
    // Owner's thread. Removes the first registration of `listener`, if any.
    virtual void removeChangeListener(ModelChangeListener* listener);

    // Owner's thread, called on the owner of the changed relationship before
    // the change. At this object and then every ancestor: descendant
    // notifications for what leaves (strong relationships, where the visited
    // class wants them), then the visited object's listeners in order.
    virtual void recordToOneChange(OneToOneRelationship& member, ModelObject* newValue, bool release);
    virtual void recordInsertion(OneToManyRelationship& member, ModelObject* inserted);
    virtual void recordRemoval(OneToManyRelationship& member, ModelObject* removed, uint64_t index, bool release);
    virtual void recordClear(OneToManyRelationship& member);
    // Owner's thread, after `child` was stored and linked: for this object and
    // every ancestor that wants descendant notifications, announces the
    // child's subtree as attached under it.
    virtual void attachToModel(ModelObject& child);

    // Owner's thread. `checkInvariants`, exceptions passed on.
    virtual void validate();
    // Owner's thread. False when an invariant fails; other exceptions pass.
    virtual bool invariantsHold();
    // Owner's thread. Hook before the object's document is deleted.
    virtual void willBeDeleted();

    // Owner's thread. Writes the tree rooted at this object with the options'
    // filter; the write indexes are back at -1 afterwards, also when the
    // output throws (the exception passes on).
    void write(modrix::io::ObjectOutput& output, const WriteOptions* options);
    // Owner's thread. A new held copy of the tree rooted here: transient
    // properties (the object ids) reset, references inside the tree pointing
    // between the copies. The source is unchanged.
    base::core::SmartPtr<ModelObject> clone();

    // Owner's thread. Appends the values of every strong relationship, in the
    // class's order and index order, skipping nulls. The flag is not used.
    void getChildren(std::vector<ModelObject*>& children, bool flag = false) const;
    // Owner's thread. Every descendant, pre-order; not this object.
    void foreachDescendants(const std::function<void(ModelObject&)>& function, bool flag = false) const;
    void getDescendants(std::vector<ModelObject*>& descendants, bool flag = false) const;

    // Owner's thread. Post-order notification walks: a child's subtree is
    // finished before the child's own hook runs.
    void notifyAttachedUnder(ModelObject& ancestor);
    void notifyDetachedFrom(ModelObject& ancestor, bool release);
    // When this class wants them: every child's subtree detached from this.
    void notifyChildrenDetached(bool release);
    // After a tree was built without the relationship operations (reading):
    // every object wanting notifications announces its subtrees, deepest first.
    void notifyTreeAttached();
    void notifySubtreeWillBeDeleted();

    // Owner's thread. The object id: 0 means none.
    uint32_t getObjectId() const noexcept { return mObjectId; }
    void setObjectId(uint32_t objectId) noexcept { mObjectId = objectId; }
    // Owner's thread. The member instance that holds this object, or null.
    Relationship* getParentLink() const noexcept { return mParentLink; }
    // Writer's thread. The index the running write gave this object, or the
    // one pinned on it; -1 otherwise, as outside a write. 32 bits wide, as on
    // the wire: trees of more than 32,767 objects are numbered without
    // wrapping.
    int32_t getWriteIndex() const noexcept;
    // Writer's thread. Pins an index (> 0) for the writes that follow: they
    // write this object as a reference with that index, not in full; -1
    // unpins.
    void setWriteIndex(int32_t writeIndex) noexcept { mWriteIndex = writeIndex; }
    // Any thread. The traits byte of the instantiated class, read without a
    // call.
    uint8_t getClassTraits() const noexcept { return mClassTraits; }

protected:
    // The constructor of the instantiated class sets its traits constant
    // (generated classes pass their own; nothing is inherited).
    void setClassTraits(uint8_t traits) noexcept { mClassTraits = traits; }

private:
    friend class WriteInfo;
    friend class WeakLink;

    template <class Visit>
    void walkUpRecording(bool strong, Visit visit);

    uint32_t mObjectId = 0;
    Relationship* mParentLink = nullptr;
    // -1 none, > 0 pinned, else -(index + 1) as a write numbered it: a write
    // that has ended leaves it behind, so `WriteInfo` checks it against its list.
    int32_t mWriteIndex = -1;
    uint8_t mClassTraits = 0;
    // The weak members naming this object, emptied when it dies.
    WeakLink* mWeakLinks = nullptr;
};

} // namespace modrix::core
