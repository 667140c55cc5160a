/*
 * Base behaviour of objects in an ownership tree: looking up members through the class definition,
 * building paths, reporting changes and walking subtrees. A change is reported at the object
 * holding the member and climbs the parent links to the root, so a listener hears of changes in
 * the subtree below its object. Listeners live outside the objects in one locked map, beside an
 * atomic count that lets callers skip the lock when nobody listens. The record methods read a
 * member's present value, so they must run before the change is stored. Weak links form a list
 * threaded through their target, whose destructor empties them.
 */
#include "modrix/core/ModelObject.h"

#include <algorithm>
#include <atomic>
#include <map>
#include <mutex>

#include "base/core/StringBuilder.h"
#include "io/Prefetch.h"
#include "modrix/core/Attribute.h"
#include "modrix/core/AttributeDefinition.h"
#include "modrix/core/ClassDefinition.h"
#include "modrix/core/InvariantFailedException.h"
#include "modrix/core/ModelChangeListener.h"
#include "modrix/core/ModelPath.h"
#include "modrix/core/OneToManyRelationshipDefinition.h"
#include "modrix/core/Relationship.h"
#include "modrix/core/RelationshipDefinition.h"

namespace modrix::core {

using base::core::SmartPtr;
using base::core::String;

namespace {

using ListenerRegistry = std::map<const ModelObject*, std::vector<ModelChangeListener*>>;

// The process-wide change-listener registry. Locked: listeners are added on
// the event threads, but objects (protocol messages among them) die on every
// thread, and each death looks itself up here.
ListenerRegistry& listenerRegistry()
{
    // Allocated and never deleted, so an object that dies during static destruction can still look
    // itself up.
    static ListenerRegistry* const registry = new ListenerRegistry();
    return *registry;
}

// Guards the registry and is kept for ever for the same reason.
std::mutex& registryMutex()
{
    static std::mutex* const mutex = new std::mutex();
    return *mutex;
}

// Objects with an entry; lets the common case (no listeners at all) skip
// the lock.
std::atomic<std::size_t> registeredObjects{0};

// Makes sure the registry exists once the statics of this unit are initialised, even if no
// listener has been added yet.
[[maybe_unused]] ListenerRegistry& madeRegistry = listenerRegistry();

// The listeners of `object`, copied so that a listener may add or remove
// listeners while it is being told; empty when there are none.
std::vector<ModelChangeListener*> listenersOf(const ModelObject* object)
{
    // A count of zero answers without the mutex. Otherwise the lock is taken, which also waits for
    // an addChangeListener that has raised the count but not yet appended its listener.
    if (registeredObjects.load(std::memory_order_acquire) == 0) {
        return {};
    }
    std::lock_guard<std::mutex> lock(registryMutex());
    ListenerRegistry& registry = listenerRegistry();
    auto it = registry.find(object);
    return it == registry.end() ? std::vector<ModelChangeListener*>() : it->second;
}

// Tests a trait bit of the class, so the cost of descendant notifications falls only on objects
// whose class asks for them.
bool wantsNotifications(const ModelObject& object)
{
    return (object.getClassTraits() & ModelObject::TRAIT_DESCENDANT_NOTIFICATIONS) != 0;
}

// Creates a member bound to `object` from a definition that was looked up. A null definition and
// one of another kind both fail the dynamic_cast and give null, so asking for an attribute by the
// name of a relationship yields null and not a member of the wrong type.
template <class Result, class Definition>
SmartPtr<Result> memberAs(ModelObject* object, MemberDefinition* definition)
{
    auto* typed = dynamic_cast<Definition*>(definition);
    if (!typed) {
        return nullptr;
    }
    SmartPtr<Member> member = typed->createMember(object);
    // The static_cast relies on a Definition creating members of type Result; nothing checks that
    // at run time. `member` keeps its reference until the returned pointer has taken one.
    return SmartPtr<Result>(static_cast<Result*>(member.get()));
}

} // namespace

// Puts the link at the front of the target's list in constant time. The link must not be attached
// already, because its old neighbours would go on pointing at it. A null target leaves the link as
// it is.
void WeakLink::attach(ModelObject* target, void* pointer) noexcept
{
    if (!target) {
        return;
    }
    mTarget = target;
    mPointer = pointer;
    mPrevious = nullptr;
    mNext = target->mWeakLinks;
    if (mNext) {
        mNext->mPrevious = this;
    }
    target->mWeakLinks = this;
}

// Unlinks in constant time, without searching the list. A link with no predecessor is the head, so
// the target's own pointer moves instead. Clearing the fields makes a second call, or one after
// the target has died, return at the first test.
void WeakLink::detach() noexcept
{
    if (!mTarget) {
        return;
    }
    if (mPrevious) {
        mPrevious->mNext = mNext;
    } else {
        mTarget->mWeakLinks = mNext;
    }
    if (mNext) {
        mNext->mPrevious = mPrevious;
    }
    mTarget = nullptr;
    mPointer = nullptr;
    mPrevious = nullptr;
    mNext = nullptr;
}

ModelObject::~ModelObject()
{
    // The links are emptied directly and not through detach: the whole list goes, so neighbours
    // need no repair. Each link then has a null target, and a later detach on it does nothing.
    while (WeakLink* link = mWeakLinks) {
        mWeakLinks = link->mNext;
        link->mTarget = nullptr;
        link->mPointer = nullptr;
        link->mPrevious = nullptr;
        link->mNext = nullptr;
    }
    // A listener left behind would be told about whatever object is made at
    // this address next.
    if (registeredObjects.load(std::memory_order_acquire) != 0) {
        std::lock_guard<std::mutex> lock(registryMutex());
        // erase returns 0 when this object had no entry; the count may only drop together with an
        // entry, or the fast path in listenersOf would hide the listeners of other objects.
        if (listenerRegistry().erase(this) != 0) {
            registeredObjects.fetch_sub(1, std::memory_order_release);
        }
    }
}

String ModelObject::toString() const
{
    base::core::StringBuilder text;
    text << Object::toString() << "path = " << getPathFromRoot()->toText(false);
    return text.toString();
}

bool ModelObject::isSameObject(const ModelObject* other) const
{
    return other == this;
}

// The parent is the owner of the relationship that holds this object; an object without a parent
// link is a root.
ModelObject* ModelObject::getParent() const
{
    return mParentLink ? mParentLink->getOwner() : nullptr;
}

// Recurses up to the root and adds one step per level on the way back. For example, the object at
// position 2 of a to-many relationship `items` on the root gets an IndexedMemberPath, whose text
// is `items#2`. `numeric` is just passed up and does not alter the steps.
SmartPtr<ModelPath> ModelObject::getPathFromRoot(bool numeric) const
{
    if (!mParentLink) {
        return SmartPtr<ModelPath>(RootPath::instance());
    }
    RelationshipDefinition* definition = mParentLink->getRelationshipDefinition();
    SmartPtr<ModelPath> parentPath = getParent()->getPathFromRoot(numeric);
    if (dynamic_cast<OneToManyRelationshipDefinition*>(definition)) {
        // The index is the position at this moment. Inserting or removing an earlier element makes
        // a path built before refer to another element.
        uint64_t index = mParentLink->indexOf(const_cast<ModelObject*>(this));
        return SmartPtr<ModelPath>(new IndexedMemberPath(parentPath.get(), definition, index));
    }
    return SmartPtr<ModelPath>(new MemberPath(parentPath.get(), definition));
}

SmartPtr<ModelPath> ModelObject::getPathFromRoot() const
{
    return getPathFromRoot(false);
}

void ModelObject::checkInvariants()
{
    getClassDefinition()->checkInvariants(this);
}

void ModelObject::initRelationships() {}

void ModelObject::objectRead(ReadOptions& options) {}

void ModelObject::afterRead(const ReadOptions& options) {}

// notifyAttachedUnder calls this on each object of the attached subtree, children before their
// parent. The default does nothing.
void ModelObject::attachedUnder(ModelObject& ancestor) {}

void ModelObject::detachedFrom(ModelObject& ancestor, bool release) {}

bool ModelObject::wantsDescendantNotifications() const
{
    return wantsNotifications(*this);
}

// Stores the pointer and nothing else. Whoever puts the object into a relationship or takes it out
// must keep the link in step, because getParent, paths and change reports all climb by it.
void ModelObject::setParentLink(Relationship* link)
{
    mParentLink = link;
}

SmartPtr<Property> ModelObject::getProperty(int32_t memberId)
{
    return memberAs<Property, PropertyDefinition>(this, getClassDefinition()->getMemberById(memberId));
}

SmartPtr<Property> ModelObject::getProperty(const String& name)
{
    return memberAs<Property, PropertyDefinition>(this, getClassDefinition()->getMember(name));
}

// Appends to the vector without clearing it, with a member created for each definition; the other
// list getters here do the same.
void ModelObject::getProperties(std::vector<SmartPtr<Property>>& properties)
{
    for (PropertyDefinition* definition : getClassDefinition()->getProperties()) {
        properties.push_back(memberAs<Property, PropertyDefinition>(this, definition));
    }
}

SmartPtr<Attribute> ModelObject::getAttribute(int32_t memberId)
{
    return memberAs<Attribute, AttributeDefinition>(this, getClassDefinition()->getMemberById(memberId));
}

SmartPtr<Attribute> ModelObject::getAttribute(const String& name)
{
    return memberAs<Attribute, AttributeDefinition>(this, getClassDefinition()->getMember(name));
}

void ModelObject::getAttributes(std::vector<SmartPtr<Attribute>>& attributes)
{
    for (AttributeDefinition* definition : getClassDefinition()->getAttributes()) {
        attributes.push_back(memberAs<Attribute, AttributeDefinition>(this, definition));
    }
}

SmartPtr<Member> ModelObject::getMember(int32_t memberId)
{
    return memberAs<Member, MemberDefinition>(this, getClassDefinition()->getMemberById(memberId));
}

SmartPtr<Member> ModelObject::getMember(const String& name)
{
    return memberAs<Member, MemberDefinition>(this, getClassDefinition()->getMember(name));
}

void ModelObject::getMembers(std::vector<SmartPtr<Member>>& members)
{
    for (const SmartPtr<MemberDefinition>& definition : getClassDefinition()->getMembers()) {
        members.push_back(definition->createMember(this));
    }
}

SmartPtr<Relationship> ModelObject::getRelationship(int32_t memberId)
{
    return memberAs<Relationship, RelationshipDefinition>(this, getClassDefinition()->getMemberById(memberId));
}

SmartPtr<Relationship> ModelObject::getRelationship(const String& name)
{
    return memberAs<Relationship, RelationshipDefinition>(this, getClassDefinition()->getMember(name));
}

void ModelObject::getRelationships(std::vector<SmartPtr<Relationship>>& relationships)
{
    for (RelationshipDefinition* definition : getClassDefinition()->getRelationships()) {
        relationships.push_back(memberAs<Relationship, RelationshipDefinition>(this, definition));
    }
}

ClassType* ModelObject::getClassType() const
{
    return getClassDefinition()->getClassType();
}

// The registry keeps a bare pointer, so a listener must be removed before it dies. Duplicates are
// not filtered: a listener added twice is told twice and needs two removals.
void ModelObject::addChangeListener(ModelChangeListener* listener)
{
    std::lock_guard<std::mutex> lock(registryMutex());
    auto [entry, added] = listenerRegistry().try_emplace(this);
    // The count is of objects, not listeners, so just the first listener of an object raises it.
    if (added) {
        registeredObjects.fetch_add(1, std::memory_order_release);
    }
    entry->second.push_back(listener);
}

// Takes out one registration of the listener. An object without listeners, or a listener that was
// not added to it, is left alone.
void ModelObject::removeChangeListener(ModelChangeListener* listener)
{
    std::lock_guard<std::mutex> lock(registryMutex());
    ListenerRegistry& registry = listenerRegistry();
    auto entry = registry.find(this);
    if (entry == registry.end()) {
        return;
    }
    std::vector<ModelChangeListener*>& listeners = entry->second;
    auto found = std::find(listeners.begin(), listeners.end(), listener);
    if (found == listeners.end()) {
        return;
    }
    listeners.erase(found);
    // An empty list is dropped with its entry, so that the count can return to zero and open the
    // lock-free path again.
    if (listeners.empty()) {
        registry.erase(entry);
        registeredObjects.fetch_sub(1, std::memory_order_release);
    }
}

// Visits this object and then each ancestor up to the root. The flag given to `visit` needs both a
// strong relationship and a class that asks for notifications, since a change to a weak reference
// moves nothing in the tree. The listeners are a copy and the registry is unlocked by the time
// `visit` runs, so a listener can register or unregister others from inside its callback.
template <class Visit>
void ModelObject::walkUpRecording(bool strong, Visit visit)
{
    for (ModelObject* visited = this; visited; visited = visited->getParent()) {
        visit(*visited, strong && wantsNotifications(*visited), listenersOf(visited));
    }
}

// At each level the subtree of the leaving value is told first, then the listeners of that level.
// The arrival of newValue is not announced to its subtree here; attachToModel does that for a
// child.
void ModelObject::recordToOneChange(OneToOneRelationship& member, ModelObject* newValue, bool release)
{
    bool strong = member.getRelationshipDefinition()->isStrong();
    walkUpRecording(strong, [&](ModelObject& visited, bool notify, const std::vector<ModelChangeListener*>& listeners) {
        if (notify) {
            if (ModelObject* current = member.getValue()) {
                current->notifyDetachedFrom(visited, release);
            }
        }
        for (ModelChangeListener* listener : listeners) {
            listener->recordToOneChange(member, newValue, release);
        }
    });
}

// Tells listeners only. No object leaves on an insertion, so the notify flag is ignored.
void ModelObject::recordInsertion(OneToManyRelationship& member, ModelObject* inserted)
{
    bool strong = member.getRelationshipDefinition()->isStrong();
    walkUpRecording(strong, [&](ModelObject&, bool, const std::vector<ModelChangeListener*>& listeners) {
        for (ModelChangeListener* listener : listeners) {
            listener->recordInsertion(member, inserted);
        }
    });
}

void ModelObject::recordRemoval(OneToManyRelationship& member, ModelObject* removed, uint64_t index, bool release)
{
    bool strong = member.getRelationshipDefinition()->isStrong();
    walkUpRecording(strong, [&](ModelObject& visited, bool notify, const std::vector<ModelChangeListener*>& listeners) {
        // `removed` can be null for an empty element; the listeners still hear of the removal, but
        // there is no subtree to tell.
        if (notify && removed) {
            removed->notifyDetachedFrom(visited, release);
        }
        for (ModelChangeListener* listener : listeners) {
            listener->recordRemoval(member, removed, index, release);
        }
    });
}

void ModelObject::recordClear(OneToManyRelationship& member)
{
    bool strong = member.getRelationshipDefinition()->isStrong();
    walkUpRecording(strong, [&](ModelObject& visited, bool notify, const std::vector<ModelChangeListener*>& listeners) {
        if (notify) {
            // The elements are still in place, so they can be read by position. Clearing counts as
            // giving them up for good, hence `release` is true for each of them.
            uint64_t count = member.getValueCount();
            for (uint64_t i = 0; i < count; ++i) {
                if (ModelObject* element = member.getValueAt(i)) {
                    element->notifyDetachedFrom(visited, true);
                }
            }
        }
        for (ModelChangeListener* listener : listeners) {
            listener->recordClear(member);
        }
    });
}

// Announces the subtree of `child` to this object and to the ancestors above it, nearest first.
// The climb begins at this object, so the child's own parent link is not consulted.
void ModelObject::attachToModel(ModelObject& child)
{
    for (ModelObject* visited = this; visited; visited = visited->getParent()) {
        if (wantsNotifications(*visited)) {
            child.notifyAttachedUnder(*visited);
        }
    }
}

void ModelObject::validate()
{
    checkInvariants();
}

// Turns just an InvariantFailedException into false; other exceptions from the check reach the
// caller.
bool ModelObject::invariantsHold()
{
    try {
        checkInvariants();
        return true;
    } catch (InvariantFailedException&) {
        return false;
    }
}

void ModelObject::willBeDeleted() {}

// Children are the values of strong relationships, appended in the order of those relationships.
// Weak references are left out, which keeps the walks built on this method inside the ownership
// tree.
void ModelObject::getChildren(std::vector<ModelObject*>& children, bool flag) const
{
    // The relationship definitions take a mutable object even for listing, hence the cast.
    auto* self = const_cast<ModelObject*>(this);
    for (RelationshipDefinition* relationship : getClassDefinition()->getStrongRelationships()) {
        relationship->listValues(self, children, flag);
    }
}

void ModelObject::foreachDescendants(const std::function<void(ModelObject&)>& function, bool flag) const
{
    // Walked without recursion, in the order of the recursive definition: an
    // object's children are listed when the walk comes to it (after
    // `function` has seen it), and each child's subtree is walked before its
    // next sibling is seen. One list serves the whole walk, where listing
    // each object's children into a vector of its own allocated once per
    // object of the tree (registering a project's objects and announcing its
    // nodes walk every one).
    struct Frame {
        std::size_t first;
        std::size_t next;
        std::size_t end;
    };
    // Suppose this object holds B and C, and B holds D. The list starts as B, C with frame {0, 0,
    // 2}. B is seen, D is appended and frame {2, 2, 3} pushed; D is seen and gets the empty frame
    // {3, 3, 3}. Popping both cuts the list back to B, C, and C comes next. This object itself is
    // not passed to `function`.
    std::vector<ModelObject*> children;
    std::vector<Frame> frames;
    getChildren(children, flag);
    frames.push_back(Frame{0, 0, children.size()});
    while (!frames.empty()) {
        Frame& top = frames.back();
        if (top.next == top.end) {
            // The entries of the top frame are the tail of the list, so cutting there leaves
            // exactly those of the frames below.
            children.resize(top.first);
            frames.pop_back();
            continue;
        }
        // The position is advanced and the child copied out now, because listing its children can
        // move the storage of `children` and push_back can move the frame that `top` refers to.
        ModelObject* child = children[top.next++];
        function(*child);
        const std::size_t first = children.size();
        child->getChildren(children, flag);
        frames.push_back(Frame{first, first, children.size()});
    }
}

void ModelObject::getDescendants(std::vector<ModelObject*>& descendants, bool flag) const
{
    foreachDescendants([&descendants](ModelObject& descendant) { descendants.push_back(&descendant); }, flag);
}

// Children come first, so the whole subtree below has been told of the ancestor before this
// object's own hook runs. The list is made beforehand, so a hook that alters a relationship does
// not disturb the loop.
void ModelObject::notifyAttachedUnder(ModelObject& ancestor)
{
    std::vector<ModelObject*> children;
    getChildren(children);
    for (ModelObject* child : children) {
        child->notifyAttachedUnder(ancestor);
    }
    attachedUnder(ancestor);
}

// Same order as for attaching: descendants hear of the lost ancestor before the object above them
// does.
void ModelObject::notifyDetachedFrom(ModelObject& ancestor, bool release)
{
    std::vector<ModelObject*> children;
    getChildren(children);
    for (ModelObject* child : children) {
        child->notifyDetachedFrom(ancestor, release);
    }
    detachedFrom(ancestor, release);
}

// Tells the subtrees below that they leave this object, and names no ancestor further up. The
// class trait is tested once, before anything is listed.
void ModelObject::notifyChildrenDetached(bool release)
{
    if (!wantsNotifications(*this)) {
        return;
    }
    std::vector<ModelObject*> children;
    getChildren(children);
    for (ModelObject* child : children) {
        child->notifyDetachedFrom(*this, release);
    }
}

void ModelObject::notifyTreeAttached()
{
    // Walked without recursion, in the order of the recursive definition: an
    // object's children (as getChildren lists them) are listed when the walk
    // comes to it, their subtrees are announced in turn, then, when its class
    // asks for it, the object announces each child's subtree as attached below
    // it. Most classes ask for nothing, so the walk is mostly the listing: the
    // objects a little further on are asked for meanwhile (after a large read
    // each is a cache miss).
    constexpr std::size_t ahead = 8;
    constexpr std::size_t fetchedBytes = 256;
    struct Frame {
        ModelObject* object;
        // Its children: the entries of `children` from `first` on.
        std::size_t first;
        std::size_t next;
    };
    std::vector<ModelObject*> children;
    std::vector<Frame> frames;
    // Opens a frame for an object: appends its children to the shared list and asks for the first
    // few of them in memory. The frame stores no end, because the children of the top frame run to
    // the end of the list.
    const auto enter = [&children, &frames](ModelObject* object) {
        const std::size_t first = children.size();
        // getChildren's listing, without its per-relationship callback.
        for (RelationshipDefinition* relationship : object->getClassDefinition()->getStrongRelationships()) {
            const uint64_t count = relationship->getValueCount(object);
            for (uint64_t i = 0; i < count; ++i) {
                if (ModelObject* value = relationship->getValueAt(object, i)) {
                    children.push_back(value);
                }
            }
        }
        frames.push_back(Frame{object, first, first});
        for (std::size_t i = first; i < children.size() && i < first + ahead; ++i) {
            detail::prefetchFirstBytes(children[i], fetchedBytes);
        }
    };
    enter(this);
    while (!frames.empty()) {
        Frame& frame = frames.back();
        // The entries past this frame's belong to no open frame any more.
        if (frame.next < children.size()) {
            ModelObject* child = children[frame.next++];
            // enter has already fetched entries first to first + 7. Once the child at `first` is
            // taken, `next` is first + 1 and `later` is first + 8, the first entry not asked for
            // yet, so each step fetches one more.
            if (const std::size_t later = frame.next + ahead - 1; later < children.size()) {
                detail::prefetchFirstBytes(children[later], fetchedBytes);
            }
            // enter pushes a frame and may move the vector, which leaves `frame` dangling; the
            // loop therefore starts over at once.
            enter(child);
            continue;
        }
        ModelObject* object = frame.object;
        const std::size_t first = frame.first;
        // Reached when the subtrees of all children are finished, so inner ancestors announce
        // before outer ones. With A over B over C, C first hears of B, then C hears of A, and then
        // B hears of A, provided the classes of A and B ask for it.
        if (wantsNotifications(*object)) {
            for (std::size_t i = first; i < children.size(); ++i) {
                children[i]->notifyAttachedUnder(*object);
            }
        }
        // Makes the remaining children of the parent the tail of the list again, which the test
        // against children.size() depends on.
        children.resize(first);
        frames.pop_back();
    }
}

// Announces from the bottom up: willBeDeleted runs on the descendants before it runs on the object
// itself. Nothing is deleted here.
void ModelObject::notifySubtreeWillBeDeleted()
{
    std::vector<ModelObject*> children;
    getChildren(children);
    for (ModelObject* child : children) {
        child->notifySubtreeWillBeDeleted();
    }
    willBeDeleted();
}

} // namespace modrix::core
